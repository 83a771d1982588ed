/*
 * Reads an XML document from a byte source as a pull scanner that yields one start, end or text
 * event per call, with the element's local name, attributes and namespace index. Sniff looks once
 * at the head of the source to pick UTF-8, UTF-16 or ISO-8859-1. ReadDecoded turns raw bytes into
 * UTF-8, and Refill moves the unread tail to the front of FBuffer, appends decoded bytes and
 * checks them up to FEnd as whole allowed characters. NextSlow dispatches on the byte at FPos to
 * TextRun, StartTag, EndTag, Instruction or Special; each returns sMore when its token is not yet
 * whole, and the scan refills and parses that token again from the same FPos. Open element names
 * share one byte array indexed by depth, namespace declarations form a stack popped at each
 * element end, and every error throws EXmlError through Fail with a line number.
 */
#include "stock/lists/uXmlScan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace stock {

namespace {

// The message for a token past kMaxTokenBytes; the static_assert keeps the number written in the
// text equal to the constant.
constexpr char kLongToken[] = "a tag or comment of more than 1048576 bytes";
static_assert(TXmlScan::kMaxTokenBytes == 1048576);

// Up to this many attributes, each is checked against those before it.
constexpr std::size_t kFewAttributes = 16;

using namespace xmlscan;

// Bytes as unsigned, so values from 0x80 up compare and index as 0x80..0xFF rather than as
// negatives.
inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The lengths are compared first, so the byte compare never reads past the shorter view.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && xmlscan::SameBytes(a.data(), b.data(), a.size());
}

// Advances while the byte's class has any bit of `cls`, stopping at `end`, so the result is never
// past `end`.
const char* Skip(const char* p, const char* end, unsigned char cls) {
    while (p < end && (Class(*p) & cls))
        ++p;
    return p;
}

// The end of the last whole character of [p, end), each one that XML
// allows, in UTF-8; `bad` is set at the first that is not.
const char* WholeCharacters(const char* p, const char* end, const char*& bad) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    while (p < end) {
        // Eight characters from space to '~' at once.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // A byte below 0x20 borrows in w - 0x20..20 and keeps its high bit after & ~w, and a
            // byte from 0x80 up sets it through w itself. For 0x0A: 0x0A - 0x20 = 0xEA, & 0xF5 =
            // 0xE0, so the word is rejected; for 0x41: 0x21 & 0xBE = 0x20, so it passes. Any hit
            // sends the word to the byte-at-a-time checks below.
            if (((w | ((w - 0x20 * kOnes) & ~w)) & kHigh) != 0)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = Byte(*p);
        if (c < 0x80) {
            // Below 0x20, XML allows only tab, line feed and carriage return.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return bad = p, p;
            ++p;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte. E0 needs A0..BF, so E0
        // 80 80 (an overlong form) is bad; ED caps it at 9F to keep out surrogates, F4 at 8F to
        // stay at or below U+10FFFF; C0, C1 and F5 up are never leads.
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong form
            high = c == 0xED ? 0x9F : 0xBF;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;  // up to U+10FFFF
        } else {
            return bad = p, p;
        }
        // A character may be cut by the end of the block, so only the bytes present are checked.
        const std::ptrdiff_t have = std::min(length, end - p);
        for (std::ptrdiff_t i = 1; i < have; ++i) {
            const unsigned char b = Byte(p[i]);
            if (i == 1 ? b < low || b > high : (b & 0xC0) != 0x80)
                return bad = p, p;
        }
        // A whole-so-far but cut character returns without `bad`; its bytes stay past FEnd and are
        // checked again once Refill has appended the rest.
        if (have < length)
            return p;
        // Three bytes are present here, so p[2] can be read; EF BF BE and EF BF BF encode U+FFFE
        // and U+FFFF, which XML does not allow.
        if (c == 0xEF && Byte(p[1]) == 0xBF && Byte(p[2]) >= 0xBE)  // U+FFFE, U+FFFF
            return bad = p, p;
        p += length;
    }
    return p;
}

// Whether a name with characters past ASCII is one XML allows (its
// ASCII characters are told by kClass).
bool NameAllowed(std::string_view name) {
    // Decodes by lead-byte masks without checking continuation bytes, relying on the bytes having
    // passed WholeCharacters. For "é", C3 A9: c = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which
    // falls in the start range 0xD8..0xF6.
    bool first = true;
    for (std::size_t i = 0; i < name.size(); first = false) {
        std::uint32_t c = Byte(name[i]);
        std::size_t length = 1;
        if (c >= 0xF0)
            c &= 0x07, length = 4;
        else if (c >= 0xE0)
            c &= 0x0F, length = 3;
        else if (c >= 0xC0)
            c &= 0x1F, length = 2;
        for (std::size_t k = 1; k < length && i + k < name.size(); ++k)
            c = (c << 6) | (Byte(name[i + k]) & 0x3F);
        i += length;
        // ASCII after the first position was already accepted by the cName scan, so only a first
        // ASCII character is checked here.
        if (c < 0x80) {
            if (first && !(kClass[c] & cNameStart))
                return false;
            continue;
        }
        const bool start = (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
                           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
                           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
                           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
                           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
        // A character outside the start ranges is still allowed after the first when it is U+00B7,
        // a combining mark in 0x300..0x36F, or U+203F or U+2040.
        if (!start && (first || !(c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040)))
            return false;
    }
    return true;
}

// The end of the name at `p`; `wide` set when it has a byte past ASCII.
const char* SkipName(const char* p, const char* end, unsigned char& wide) {
    // `wide` ORs every byte, so it reaches 0x80 exactly when the name holds a byte past ASCII, and
    // callers run NameAllowed only then.
    for (; p < end && (Class(*p) & cName); ++p)
        wide |= Byte(*p);
    return p;
}

// The characters XML allows; a numeric reference to any other is rejected.
bool XmlCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Encodes one code point as one to four UTF-8 bytes; for example 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Ignores ASCII case by setting bit 0x20 in both bytes, which is enough for the encoding names and
// "xml" compared here.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// "<?xml version="1.0" encoding="..." standalone="..."?>", its parts in that
// order, the last two optional.
struct TXmlDeclaration {
    // kBad is the default, so every early `return d` reports a malformed declaration; kMore means
    // the bytes ran out first. Encoding views the input and has null data when none is given.
    enum { kOk, kMore, kBad } Status = kBad;
    const char* End = nullptr;
    std::string_view Encoding;
};

// `p` is at "<?xml", so q starts past those five bytes. Each pseudo-attribute needs white space
// before it, and a closing quote or "?>" missing before `end` gives kMore rather than kBad.
TXmlDeclaration ParseXmlDeclaration(const char* p, const char* end) {
    TXmlDeclaration d;
    const char* q = p + 5;
    std::string_view values[3];
    int next = 0;
    static constexpr std::string_view kNames[3] = {"version", "encoding", "standalone"};
    for (;;) {
        const char* spaced = q;
        q = Skip(q, end, cSpace);
        if (end - q < 2)
            return d.Status = TXmlDeclaration::kMore, d;
        if (q[0] == '?' && q[1] == '>') {
            d.End = q + 2;
            break;
        }
        if (q == spaced)
            return d;
        const char* name = q;
        while (q < end && *q >= 'a' && *q <= 'z')
            ++q;
        const std::string_view n(name, std::size_t(q - name));
        // `next` only moves forward, so names must come in the order of kNames and none twice:
        // "encoding" then "version" leaves `next` at 3 and fails.
        while (next < 3 && kNames[next] != n)
            ++next;
        // A name after the first is refused while no version value has been read.
        if (next == 3 || (next > 0 && values[0].data() == nullptr))
            return d;
        q = Skip(q, end, cSpace);
        if (q < end && *q != '=')
            return d;
        q = Skip(q + 1, end, cSpace);
        if (q >= end)
            return d.Status = TXmlDeclaration::kMore, d;
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            return d;
        // A value may hold any byte but its own quote; with no closing quote yet, more bytes could
        // still complete it.
        const char* close = static_cast<const char*>(std::memchr(q + 1, quote, std::size_t(end - q - 1)));
        if (!close)
            return d.Status = TXmlDeclaration::kMore, d;
        values[next++] = std::string_view(q + 1, std::size_t(close - q - 1));
        q = close + 1;
    }
    const std::string_view version = values[0], encoding = values[1], standalone = values[2];
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto plain = [&](std::string_view v) {
        return std::all_of(v.begin(), v.end(),
                           [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'; });
    };
    // Values are limited to letters, digits, '.', '_' and '-', and an encoding name must be
    // non-empty and start with a letter.
    if (!plain(version) || (encoding.data() && (encoding.empty() || !letter(encoding[0]) || !plain(encoding))))
        return d;
    if (standalone.data() && standalone != "yes" && standalone != "no")
        return d;
    d.Status = TXmlDeclaration::kOk;
    d.Encoding = encoding;
    return d;
}

}  // namespace

// At least one byte per block, since a source read that returns 0 is taken as the end of the
// source.
TXmlScan::TXmlScan(TSource source, std::vector<std::string> namespaces, std::size_t blockBytes)
    : FSource(std::move(source)), FNamespaces(std::move(namespaces)), FBlockBytes(std::max<std::size_t>(blockBytes, 1)) {}

// Counts the line ends from the buffer start up to `at` (FPos when null) and adds FLinesBefore,
// the lines Refill already dropped, to give a 1-based line of the whole document. The check of `p`
// covers a buffer that has no storage yet.
void TXmlScan::Fail(const char* what, const char* at) const {
    qint64 lines = FLinesBefore;
    const char* p = FBuffer.data();
    at = at ? at : FPos;
    while (p && p < at && (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(at - p)))))
        ++lines, ++p;
    throw EXmlError{QStringLiteral("%1 at line %2").arg(QLatin1String(what)).arg(lines + 1)};
}

// The head of the source tells its encoding: a byte order mark, UTF-16's
// '<' without one, or the XML declaration's name of it.
void TXmlScan::Sniff() {
    // Reads whole blocks until the newest holds a '>', the source ends, or kMaxTokenBytes are
    // buffered, so an XML declaration is normally whole for ParseXmlDeclaration. The bytes stay in
    // FRaw and are later decoded and scanned as usual.
    FStarted = true;
    FRawBlock.resize(FBlockBytes);
    while (!FSourceEnded && FRaw.size() < kMaxTokenBytes) {
        const std::size_t n = FSource(FRawBlock.data(), FRawBlock.size());
        FSourceEnded = n == 0;
        FRaw.append(FRawBlock.data(), n);
        // Only the n bytes just appended are searched; earlier ones were searched on the previous
        // pass.
        if (std::memchr(FRaw.data() + FRaw.size() - n, '>', n))
            break;
    }
    const auto starts = [&](std::string_view bytes) { return std::string_view(FRaw).starts_with(bytes); };
    // A UTF-8 byte order mark is dropped and the encoding is left as it was.
    if (starts("\xEF\xBB\xBF")) {
        FRaw.erase(0, 3);
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        FEncoding = FRaw[0] == '\xFF' ? kUtf16Le : kUtf16Be;
        FRaw.erase(0, 2);
    } else if (starts(std::string_view("<\0", 2)) || starts(std::string_view("\0<", 2))) {
        FEncoding = FRaw[0] == '<' ? kUtf16Le : kUtf16Be;
    } else if (starts("<?xml")) {
        const TXmlDeclaration d = ParseXmlDeclaration(FRaw.data(), FRaw.data() + FRaw.size());
        if (d.Status == TXmlDeclaration::kOk && SameLetters(d.Encoding, "ISO-8859-1"))
            FEncoding = kLatin1;
    }
}

std::size_t TXmlScan::ReadDecoded(char* to, std::size_t room) {
    if (!FStarted)
        Sniff();
    // Once FRaw is drained, UTF-8 needs no change, so the source writes straight into the
    // destination.
    if (FEncoding == kUtf8 && FRaw.empty())
        return FSourceEnded ? 0 : FSource(to, room);
    for (;;) {
        std::size_t out = 0, used = 0;
        const std::size_t have = FRaw.size();
        const auto* raw = reinterpret_cast<const unsigned char*>(FRaw.data());
        if (FEncoding == kUtf8) {
            // UTF-8 is copied as is; Refill validates it with WholeCharacters.
            used = out = std::min(room, have);
            std::memcpy(to, raw, out);
        } else if (FEncoding == kLatin1) {
            // Each byte becomes one or two UTF-8 bytes, so the loop keeps room for two; 0xE9
            // becomes C3 A9.
            for (; used < have && out + 2 <= room; ++used) {
                const unsigned char c = raw[used];
                if (c < 0x80) {
                    to[out++] = char(c);
                } else {
                    to[out++] = char(0xC0 | (c >> 6));
                    to[out++] = char(0x80 | (c & 0x3F));
                }
            }
        } else {
            const bool little = FEncoding == kUtf16Le;
            const auto unit = [&](std::size_t at) {
                return little ? std::uint32_t(raw[at] | (raw[at + 1] << 8)) : std::uint32_t((raw[at] << 8) | raw[at + 1]);
            };
            std::string utf8;
            // Four bytes of room are kept for the longest UTF-8 form of one character.
            while (used + 2 <= have && out + 4 <= room) {
                std::uint32_t c = unit(used);
                if (c >= 0xDC00 && c <= 0xDFFF)
                    Fail("a low surrogate without its high one");
                if (c >= 0xD800 && c <= 0xDBFF) {
                    // A high surrogate whose partner has not arrived stops the loop; it stays in
                    // FRaw until the next block.
                    if (used + 4 > have)
                        break;
                    const std::uint32_t low = unit(used + 2);
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("a high surrogate without its low one");
                    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    used += 2;
                }
                used += 2;
                utf8.clear();
                AppendUtf8(utf8, c);
                std::memcpy(to + out, utf8.data(), utf8.size());
                out += utf8.size();
            }
        }
        // Consumed raw bytes are dropped; an odd byte or half pair left over waits for the next
        // read.
        FRaw.erase(0, used);
        if (out > 0)
            return out;
        // With nothing produced and the source done, leftover raw bytes are a character the source
        // cut short; otherwise another block is read and the loop decodes again.
        if (FSourceEnded) {
            if (!FRaw.empty())
                Fail("a character cut off at the end");
            return 0;
        }
        const std::size_t n = FSource(FRawBlock.data(), FRawBlock.size());
        FSourceEnded = n == 0;
        FRaw.append(FRawBlock.data(), n);
    }
}

bool TXmlScan::Refill() {
    if (FAtEnd)
        return false;
    char* base = FBuffer.data();
    // The lines before FPos are about to be discarded, so they are added to FLinesBefore for Fail.
    for (const char* p = base; p && p < FPos && (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(FPos - p))));
         ++p)
        ++FLinesBefore;
    // `keep` is every unread byte, `checked` the part WholeCharacters already passed; unread bytes
    // belong to one unfinished token, and more checked bytes than kMaxTokenBytes fail before
    // reading on.
    const std::size_t keep = std::size_t(FFill - FPos), checked = std::size_t(FEnd - FPos);
    if (checked > kMaxTokenBytes)
        Fail(kLongToken);
    // The unread tail moves to the start of the buffer so the token under way stays contiguous.
    if (keep > 0)
        std::memmove(base, FPos, keep);
    // Room for a character of UTF-16 or ISO-8859-1 as UTF-8 at least.
    const std::size_t room = std::max<std::size_t>(FBlockBytes, 4);
    // Growing may move the storage, so `base` is fetched again and FPos, FEnd and FFill are
    // rebuilt from it below.
    if (FBuffer.size() < keep + room) {
        FBuffer.resize(keep + room);
        base = FBuffer.data();
    }
    FPos = base;
    FEnd = base + checked;
    FFill = base + keep;
    const std::size_t n = ReadDecoded(FFill, room);
    if (n == 0) {
        FAtEnd = true;
        // At the end of the source, bytes between FEnd and FFill are a UTF-8 sequence that never
        // finished.
        if (FEnd != FFill)
            Fail("a character cut off at the end", FEnd);
        return false;
    }
    FFill += n;
    const char* bad = nullptr;
    // Only bytes from the old FEnd on are checked; a cut character stays past the new FEnd.
    FEnd = const_cast<char*>(WholeCharacters(FEnd, FFill, bad));
    if (bad)
        Fail("a character XML does not allow, or bytes that are no UTF-8", bad);
    return true;
}

TXmlScan::TEvent TXmlScan::Finish() {
    if (FDepth > 0)
        Fail("the document ends inside an element");
    if (!FRootSeen)
        Fail("no element found");
    return eDone;
}

TXmlScan::TEvent TXmlScan::NextSlow() {
    // An empty-element tag returned eStart without Open, so its end comes on the next call at
    // FDepth + 1, and Undeclare drops any declarations that tag made.
    if (FPendingEnd) {
        FPendingEnd = false;
        FEventDepth = FDepth + 1;
        Undeclare(FDepth + 1);
        return eEnd;
    }
    for (;;) {
        const char* p = FPos;
        const char* const end = FEnd;
        if (p == end) {
            // Finish runs only when no more bytes arrive and none are left unread.
            if (!Refill() && FPos == FEnd)
                return Finish();
            continue;
        }
        const bool markup = *p == '<';
        TStep step = sMore;
        if (!markup)
            step = TextRun();
        else if (FEnd - p < 2)
            step = sMore;
        else if (p[1] == '/')
            step = EndTag(p);
        else if (p[1] == '?')
            step = Instruction(p);
        else if (p[1] == '!')
            step = Special(p);
        else
            step = StartTag(p);
        // However the blocks fell: a longer one could be whole in a block.
        if (markup && step != sMore && std::size_t(FPos - p) > kMaxTokenBytes)
            Fail(kLongToken, p);
        // After any event or skipped token an XML declaration can no longer appear.
        if (step == sEvent) {
            FDeclarationAllowed = false;
            return FEvent;
        }
        // On sMore the handler has left FPos at the token's start, so after a Refill the same
        // token is parsed again from the top; in markup, no more bytes means the tag never closes.
        if (step == sSkipped)
            FDeclarationAllowed = false;
        else if (!Refill() && markup)
            Fail("the document ends inside a tag");
    }
}

TXmlScan::TStep TXmlScan::TextRun() {
    const char* p = FPos;
    const char* const end = FEnd;
    // Outside the document element only white space may appear; it is consumed and nothing is
    // reported.
    if (FDepth == 0) {
        p = Skip(p, end, cSpace);
        if (p < end && *p != '<')
            Fail(FRootSeen ? "text after the document element" : "text before the document element", p);
        FPos = const_cast<char*>(p);
        return sSkipped;
    }
    // Fast path: a run of plain bytes ending at '<' or at the buffer's end is reported as a view
    // into FBuffer without copying, so one text may arrive as several eText events.
    const char* q = p;
    while (q < end && !(Class(*q) & cTextStop))
        ++q;
    FEvent = eText;
    if (q == end || *q == '<') {
        FText = std::string_view(p, std::size_t(q - p));
        FPos = const_cast<char*>(q);
        return sEvent;
    }
    // Otherwise the text is built in FTextBuffer, starting with the plain bytes already passed.
    FTextBuffer.assign(p, q);
    while (q < end && *q != '<') {
        const char c = *q;
        if (c == '&') {
            const char* after = Reference(q, end, FTextBuffer);
            // A reference cut by the buffer's end stops the run; its '&' stays at FPos and is read
            // whole after a refill.
            if (!after) {
                if (FAtEnd)
                    Fail("a reference cut off at the end", q);
                break;
            }
            q = after;
        } else if (c == '\r') {
            // A carriage return last in the buffer waits for the next byte, so "\r\n" split across
            // blocks still gives one line feed.
            if (q + 1 == end && !FAtEnd)
                break;
            FTextBuffer += '\n';
            q += q + 1 < end && q[1] == '\n' ? 2 : 1;
        } else if (c == ']') {
            // "]]>" ends a CDATA section, and none is open.
            if (q + 1 < end && q[1] != ']') {
            } else if (q + 2 < end) {
                // "]]>" fails, "]x" passes; "]]" at the buffer's end waits unless the source has
                // ended.
                if (q[2] == '>')
                    Fail("\"]]>\" in a text", q);
            } else if (!FAtEnd) {
                break;
            }
            FTextBuffer += ']';
            ++q;
        } else {
            const char* run = q;
            while (q < end && !(Class(*q) & cTextStop))
                ++q;
            FTextBuffer.append(run, q);
        }
    }
    FPos = const_cast<char*>(q);
    // Nothing decoded means the text stopped at a cut reference or line end, so more bytes are
    // needed.
    if (FTextBuffer.empty())
        return sMore;
    FText = FTextBuffer;
    return sEvent;
}

// Appends the referenced character to `out` and returns the byte after ';', or null when the bytes
// end before the reference does. "&#65;", "&#x41;" and "&#X41;" each give 'A'.
const char* TXmlScan::Reference(const char* p, const char* end, std::string& out) const {
    const char* q = p + 1;
    if (q == end)
        return nullptr;
    if (*q == '#') {
        if (++q == end)
            return nullptr;
        const bool hex = *q == 'x';
        q += hex ? 1 : 0;
        const char* digits = q;
        std::uint32_t c = 0;
        for (; q < end; ++q) {
            const char d = *q;
            std::uint32_t v = 0;
            if (d >= '0' && d <= '9')
                v = std::uint32_t(d - '0');
            else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                v = std::uint32_t((d | 0x20) - 'a' + 10);
            else
                break;
            // The value is clamped at 0x110000, so a long digit string never overflows and stays
            // outside the range XmlCharacter allows.
            c = std::min<std::uint32_t>(c * (hex ? 16 : 10) + v, 0x110000);
        }
        if (q == end)
            return nullptr;
        // "&#;" and "&#x;" have no digits and fail.
        if (*q != ';' || q == digits)
            Fail("a malformed character reference", p);
        if (!XmlCharacter(c))
            Fail("a reference to a character XML does not allow", p);
        AppendUtf8(out, c);
        return q + 1;
    }
    if (!(Class(*q) & cNameStart))
        Fail("a '&' that starts no reference", p);
    const char* name = q;
    q = Skip(q, end, cName);
    if (q == end)
        return nullptr;
    if (*q != ';')
        Fail("a '&' that starts no reference", p);
    const std::string_view n(name, std::size_t(q - name));
    // Only the five predefined entities are known; any other name fails.
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kEntities)
        if (n == entity) {
            out += c;
            return q + 1;
        }
    Fail("an undefined entity", p);
}

TXmlScan::TStep TXmlScan::StartTag(const char* p) {
    const char* const end = FEnd;
    const char* q = p + 1;
    // NextSlow gave at least two bytes, so p[1] can be read.
    if (!(Class(*q) & cNameStart))
        Fail("a '<' that starts no tag", p);
    const char* colon = nullptr;
    unsigned char wide = 0;
    // The first colon splits the name into prefix and local part.
    for (; q < end && (Class(*q) & cName); ++q) {
        wide |= Byte(*q);
        if (*q == ':' && !colon)
            colon = q;
    }
    // A name reaching the buffer's end returns sMore with nothing changed yet.
    if (q == end)
        return sMore;
    const std::string_view qname(p + 1, std::size_t(q - p - 1));
    FAttributes.clear();
    bool empty = false;
    if (*q == '>') {
        ++q;  // as most are: no attributes
    } else if (*q == '/' && q + 1 < end && q[1] == '>') {
        q += 2;
        empty = true;
    } else {
        q = ReadAttributes(q, empty, wide);
        if (!q)
            return sMore;
    }
    // Names are checked past ASCII only when some byte of the element's or an attribute's name had
    // its high bit set, collected through `wide`.
    if (wide >= 0x80 && (!NameAllowed(qname) || std::any_of(FAttributes.begin(), FAttributes.end(), [](const TAttribute& a) {
                             return !NameAllowed(a.Name);
                         })))
        Fail("a name of characters XML does not allow in one", p);
    if (FDepth == 0 && FRootSeen)
        Fail("an element after the document element", p);
    const int depth = FDepth + 1;
    if (depth > kMaxDepth)
        Fail("elements nested more than 256 deep", p);
    FRootSeen = true;
    // Declare runs before the name is resolved, so an element's own xmlns declarations apply to
    // it.
    if (!FAttributes.empty())
        Declare(p, depth);
    if (!colon) {
        FLocal = qname;
        FNs = FDefaultNs;
    } else {
        // A prefix not declared, or declared with a URI not in FNamespaces, gives -1.
        FLocal = qname.substr(std::size_t(colon - qname.data()) + 1);
        FNs = NamespaceOf(std::string_view(qname.data(), std::size_t(colon - qname.data())));
    }
    FEventDepth = depth;
    // An empty element is not pushed onto the open names; FPendingEnd makes the next call report
    // its end.
    if (empty) {
        FPendingEnd = true;
    } else {
        Open(qname);
    }
    FPos = const_cast<char*>(q);
    FEvent = eStart;
    return sEvent;
}

// Returns the byte after the tag or null when the tag is not whole; StartTag then returns sMore
// and, after a refill, parses the tag again, FAttributes and FAttrText being cleared at each
// start.
const char* TXmlScan::ReadAttributes(const char* q, bool& empty, unsigned char& wide) {
    const char* const end = FEnd;
    FAttrText.clear();
    for (;;) {
        const char* spaced = q;
        q = Skip(q, end, cSpace);
        if (q == end)
            return nullptr;
        if (*q == '>')
            return q + 1;
        if (*q == '/') {
            if (q + 1 == end)
                return nullptr;
            if (q[1] != '>')
                Fail("a malformed tag", q);
            empty = true;
            return q + 2;
        }
        // Each attribute needs white space before its name.
        if (q == spaced || !(Class(*q) & cNameStart))
            Fail("a malformed tag", q);
        TAttribute a;
        const char* attrName = q;
        q = SkipName(q, end, wide);
        a.Name = std::string_view(attrName, std::size_t(q - attrName));
        q = Skip(q, end, cSpace);
        if (q == end)
            return nullptr;
        if (*q != '=')
            Fail("an attribute without a value", q);
        q = Skip(q + 1, end, cSpace);
        if (q == end)
            return nullptr;
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            Fail("an attribute's value without quotes", q);
        const char* value = ++q;
        // Most values are short and plain: up to the quote, or to a character to decode.
        const char* s = value;
        while (s < end && *s != quote && !(Class(*s) & cValueStop))
            ++s;
        // If the scan stopped at a byte to decode, memchr still finds the closing quote; without
        // one the value is not whole yet.
        const char* close = s < end && *s == quote ? s
                                                   : static_cast<const char*>(std::memchr(s, quote, std::size_t(end - s)));
        if (!close)
            return nullptr;
        a.Value = std::string_view(value, std::size_t(close - value));
        // Decoded values go into FAttrText at an offset, not a pointer, since the string may
        // reallocate as later values are added. "a&amp;b" keeps Value "a&amp;b" and decodes to
        // "a&b".
        if (s < close) {
            // References decoded, white space as spaces (a line end as one).
            a.Decoded = true;
            a.DecodedAt = std::uint32_t(FAttrText.size());
            FAttrText.append(value, s);
            while (s < close) {
                const char c = *s;
                if (c == '<')
                    Fail("a '<' in an attribute's value", s);
                if (c == '&') {
                    // The reference is read with `close` as its end, so one not finished by ';'
                    // before the quote fails.
                    s = Reference(s, close, FAttrText);
                    if (!s)
                        Fail("a '&' that starts no reference", close);
                    continue;
                }
                // Any other byte that stopped the scan becomes one space; "\r\n" counts once
                // below.
                if (Class(c) & cValueStop)
                    FAttrText += ' ';
                else
                    FAttrText += c;
                s += c == '\r' && s + 1 < close && s[1] == '\n' ? 2 : 1;
            }
            a.DecodedSize = std::uint32_t(FAttrText.size() - a.DecodedAt);
        }
        // No name twice (a tag of many is sorted once it ends).
        if (FAttributes.size() < kFewAttributes)
            for (const TAttribute& b : FAttributes)
                if (SameBytes(b.Name, a.Name))
                    Fail("an attribute given twice", attrName);
        FAttributes.push_back(a);
        q = close + 1;
    }
}

// The namespace declarations among the attributes of the element at
// `depth`, after a check for a name twice among many.
void TXmlScan::Declare(const char* p, int depth) {
    // Sorting puts equal names next to each other, so one adjacent_find finds any name given
    // twice.
    if (FAttributes.size() > kFewAttributes) {
        std::vector<std::string_view> names;
        for (const TAttribute& b : FAttributes)
            names.push_back(b.Name);
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
            Fail("an attribute given twice", p);
    }
    for (const TAttribute& a : FAttributes) {
        // Only "xmlns" and names starting "xmlns:" declare; "xmlnsfoo" is an ordinary attribute.
        if (!a.Name.starts_with("xmlns") || (a.Name.size() > 5 && a.Name[5] != ':'))
            continue;
        const std::string_view uri = Value(a);
        const auto known = std::find(FNamespaces.begin(), FNamespaces.end(), uri);
        // The namespace is the URI's index in FNamespaces, or -1 for a URI not listed.
        const int ns = known == FNamespaces.end() ? -1 : int(known - FNamespaces.begin());
        // The prefix is what follows "xmlns:", empty for a plain "xmlns", which also sets the
        // default namespace.
        FDeclarations.push_back({depth, std::string(a.Name.substr(std::min<std::size_t>(a.Name.size(), 6))), ns});
        if (FDeclarations.back().Prefix.empty())
            FDefaultNs = ns;
        // A new declaration can change what a prefix means, so the one-entry cache of NamespaceOf
        // is dropped.
        FCacheValid = false;
    }
}

TXmlScan::TStep TXmlScan::EndTag(const char* p) {
    const char* const end = FEnd;
    const char* q = p + 2;
    if (q == end)
        return sMore;
    if (!(Class(*q) & cNameStart))
        Fail("a malformed end tag", p);
    const char* name = q;
    while (q < end && (Class(*q) & cName))
        ++q;
    const std::string_view qname(name, std::size_t(q - name));
    // White space may come between the name and '>'.
    if (q < end && *q != '>')
        q = Skip(q, end, cSpace);
    if (q == end)
        return sMore;
    if (*q != '>')
        Fail("a malformed end tag", q);
    // The name must equal the one Open stored for the current depth, whose length is FOpenUsed
    // minus that depth's start offset.
    if (FDepth == 0 || FOpenUsed - FOpenStarts[std::size_t(FDepth)] != qname.size() ||
        !SameBytes(qname.data(), FOpenNames.data() + FOpenStarts[std::size_t(FDepth)], qname.size()))
        Fail("an end tag that matches no start tag", p);
    // Popping the name only moves FOpenUsed back to where this depth's bytes began.
    FOpenUsed = FOpenStarts[std::size_t(FDepth)];
    FEventDepth = FDepth;
    Undeclare(FDepth--);
    FPos = const_cast<char*>(q + 1);
    FEvent = eEnd;
    return sEvent;
}

void TXmlScan::Open(std::string_view name) {
    if (FOpenUsed + name.size() > FOpenNames.size())
        FOpenNames.resize(std::max({FOpenNames.size() * 2, FOpenUsed + name.size(), std::size_t(256)}));
    char* to = FOpenNames.data() + FOpenUsed;
    for (const char c : name)
        *to++ = c;
    FOpenStarts[std::size_t(++FDepth)] = std::uint32_t(FOpenUsed);
    FOpenUsed += name.size();
}

void TXmlScan::Undeclared(int depth) {
    // Declarations are pushed in depth order, so the ones made at `depth` are at the back.
    while (!FDeclarations.empty() && FDeclarations.back().Depth == depth)
        FDeclarations.pop_back();
    FCacheValid = false;
    FDefaultNs = -1;
    // The default namespace falls back to the innermost unprefixed declaration still in force, or
    // -1.
    for (auto d = FDeclarations.rbegin(); d != FDeclarations.rend(); ++d)
        if (d->Prefix.empty()) {
            FDefaultNs = d->Ns;
            break;
        }
}

int TXmlScan::NamespaceOf(std::string_view prefix) {
    // One cached prefix serves the common case of many elements with the same prefix; Declare and
    // Undeclared clear it.
    if (FCacheValid && SameBytes(prefix, FCachePrefix))
        return FCacheNs;
    int ns = -1;
    // The search runs from the innermost declaration, so inner ones shadow outer ones for the same
    // prefix.
    for (auto d = FDeclarations.rbegin(); d != FDeclarations.rend(); ++d)
        if (SameBytes(d->Prefix, prefix)) {
            ns = d->Ns;
            break;
        }
    FCachePrefix.assign(prefix);
    FCacheNs = ns;
    FCacheValid = true;
    return ns;
}

TXmlScan::TStep TXmlScan::Instruction(const char* p) {
    const char* const end = FEnd;
    const char* close = nullptr;
    // The whole instruction must be in the buffer up to "?>" before any of it is checked; a '?' as
    // the last byte waits for more.
    for (const char* q = p + 2; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '?', std::size_t(end - q)));
        if (!q || q + 1 == end)
            break;
        if (q[1] == '>') {
            close = q;
            break;
        }
    }
    if (!close)
        return sMore;
    const char* q = p + 2;
    if (!(Class(*q) & cNameStart))
        Fail("a malformed processing instruction", p);
    const char* target = q;
    unsigned char wide = 0;
    q = SkipName(q, close, wide);
    const std::string_view name(target, std::size_t(q - target));
    if (wide >= 0x80 && !NameAllowed(name))
        Fail("a name of characters XML does not allow in one", p);
    // Any case of "xml" as a target is refused except the exact lowercase declaration at the
    // document's start.
    if (SameLetters(name, "xml")) {
        if (name != "xml" || !FDeclarationAllowed)
            Fail("an XML declaration not at the start", p);
        const TXmlDeclaration d = ParseXmlDeclaration(p, end);
        if (d.Status != TXmlDeclaration::kOk)
            Fail("a malformed XML declaration", p);
        CheckEncoding(d.Encoding);
        // The declaration is parsed again for its parts, and its own end replaces the "?>" found,
        // though both point at the same bytes.
        close = d.End - 2;
    } else if (q != close && !(Class(*q) & cSpace)) {
        Fail("a malformed processing instruction", q);
    }
    FPos = const_cast<char*>(close + 2);
    return sSkipped;
}

// The encoding a declaration names is the one the document is read in.
void TXmlScan::CheckEncoding(std::string_view declared) const {
    // A UTF-8 document may declare UTF-8, US-ASCII or nothing; UTF-16 may declare UTF-16, the byte
    // order in use, or nothing.
    bool right = false;
    switch (FEncoding) {
    case kUtf8:
        right = declared.empty() || SameLetters(declared, "UTF-8") || SameLetters(declared, "US-ASCII");
        break;
    case kLatin1:
        // Sniff chose ISO-8859-1 only because the declaration named it.
        right = true;  // told by the declaration
        break;
    case kUtf16Le:
    case kUtf16Be:
        right = declared.empty() || SameLetters(declared, "UTF-16") ||
                SameLetters(declared, FEncoding == kUtf16Le ? "UTF-16LE" : "UTF-16BE");
        break;
    }
    if (!right)
        Fail("an encoding it is not in, or that this reader does not know, in the XML declaration");
}

TXmlScan::TStep TXmlScan::Special(const char* p) {
    const char* const end = FEnd;
    // Whether the bytes start with `literal`: -1 when too few to tell.
    const auto starts = [&](std::string_view literal) {
        const std::size_t n = std::min(literal.size(), std::size_t(end - p));
        if (std::memcmp(p, literal.data(), n) != 0)
            return 0;
        return n == literal.size() ? 1 : -1;
    };
    int comment = starts("<!--"), cdata = 0, doctype = 0;
    if (comment == 1) {
        // A comment ends at its first "--", which must be followed by '>': "<!-- a - b -->"
        // passes, "<!-- a -- b -->" fails.
        for (const char* q = p + 4;; ++q) {
            q = static_cast<const char*>(std::memchr(q, '-', std::size_t(end - q)));
            if (!q || end - q < 3)
                return sMore;
            if (q[1] == '-') {
                if (q[2] != '>')
                    Fail("\"--\" in a comment", q);
                FPos = const_cast<char*>(q + 3);
                return sSkipped;
            }
        }
    }
    if ((cdata = starts("<![CDATA[")) == 1) {
        if (FDepth == 0)
            Fail("a CDATA section outside the document element", p);
        const char* q = p + 9;
        for (;; ++q) {
            q = static_cast<const char*>(std::memchr(q, ']', std::size_t(end - q)));
            // The section needs its "]]>" in the buffer before any text is reported.
            if (!q || end - q < 3)
                return sMore;
            if (q[1] == ']' && q[2] == '>')
                break;
        }
        // The text is taken as it stands, with no references decoded.
        const std::string_view text(p + 9, std::size_t(q - p - 9));
        FPos = const_cast<char*>(q + 3);
        if (text.empty())
            return sSkipped;
        // With no carriage return the text is a view into FBuffer; otherwise each "\r\n" or lone
        // '\r' becomes one line feed in FTextBuffer.
        if (text.find('\r') == std::string_view::npos) {
            FText = text;
        } else {
            FTextBuffer.clear();
            for (std::size_t i = 0; i < text.size(); ++i) {
                FTextBuffer += text[i] == '\r' ? '\n' : text[i];
                i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
            }
            FText = FTextBuffer;
        }
        FEvent = eText;
        return sEvent;
    }
    if ((doctype = starts("<!DOCTYPE")) == 1)
        Fail("a document type declaration", p);
    // Bytes that could still become a comment, a CDATA section or "<!DOCTYPE" wait for more before
    // anything fails.
    if (comment < 0 || cdata < 0 || doctype < 0)
        return sMore;
    Fail("a malformed declaration", p);
}

}  // namespace stock
