#include "platform/Ansi.h"

#include "platform/OrderedWork.h"

#include <QStringDecoder>
#include <QStringEncoder>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <vector>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace platform {

namespace {

constexpr const char* kDefaultCodePage = "GBK";

// GBK through Qt's converter costs more than the rest of a stock list
// check. These tables hold what that converter gives for each single
// byte, two-byte pair and BMP code unit, asked of it once, a row of 256 at
// a time when first needed (a list uses few rows). Anything they do not
// cover (invalid bytes, surrogates, characters that do not round-trip)
// goes to the converter itself, so the result is always the converter's.
class TGbkTables {
public:
    static TGbkTables& Get() {
        static TGbkTables tables;
        return tables;
    }

    // Into `out`, in its room where it is the only holder of its text;
    // false when the bytes hold anything the tables do not cover.
    bool Decode(QByteArrayView bytes, QString& out) {
        if (!FUsable)
            return false;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype n = bytes.size();
        // Each byte gives at most one code unit, so a part's text fits where
        // its bytes start; the parts are moved together afterwards.
        if (!out.isDetached())
            out = QString();
        out.resize(0);  // nothing of the old text is kept, should it grow
        out.resize(n);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        const std::vector<qsizetype> starts = PartStarts(in, n);
        std::vector<qsizetype> lengths(starts.size() - 1);
        auto decodePart = [&](std::size_t k) {
            lengths[k] = DecodeInto(in + starts[k], starts[k + 1] - starts[k], o + starts[k]);
        };
        if (lengths.size() == 1)
            decodePart(0);
        else
            ForEachPart(lengths.size(), decodePart);
        qsizetype size = 0;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            if (lengths[k] < 0)
                return false;
            if (size != starts[k])
                std::memmove(o + size, o + starts[k], std::size_t(lengths[k]) * sizeof(char16_t));
            size += lengths[k];
        }
        out.truncate(size);
        return true;
    }

    bool Usable() const { return FUsable; }

    std::optional<QByteArray> Encode(QStringView text) {
        QByteArray out;
        if (!AppendTo(text, out))
            return std::nullopt;
        return out;
    }

    // False, `out` as it was, when the tables do not cover the text.
    bool AppendTo(QStringView text, QByteArray& out) {
        if (!FUsable)
            return false;
        const qsizetype start = out.size();
        out.resize(start + text.size() * 2);
        char* const begin = out.data();
        char* const end = AppendTo(text, begin + start);
        out.truncate((end ? end : begin + start) - begin);
        return end != nullptr;
    }

    // The text's bytes written at `out`, which has room for two a code
    // unit; their end, or nullptr when the tables do not cover the text.
    char* AppendTo(QStringView text, char* out) {
        if (!FUsable)
            return nullptr;
        auto* o = reinterpret_cast<unsigned char*>(out);
        const char16_t* in = text.utf16();
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n;) {
            const qsizetype run = NarrowAscii(in + i, n - i, o);
            i += run;
            o += run;
            if (i == n)
                break;
            do {
                const char16_t u = in[i++];
                const quint16 e = EncodeRow(u >> 8)[u & 0xFF];
                if (e == kNoBytes)
                    return nullptr;
                if (e < 0x100) {
                    *o++ = static_cast<unsigned char>(e);
                } else {
                    *o++ = static_cast<unsigned char>(e >> 8);
                    *o++ = static_cast<unsigned char>(e);
                }
            } while (i < n && in[i] >= 0x80);
        }
        return reinterpret_cast<char*>(o);
    }

private:
    static constexpr char16_t kNone = 0xFFFF;
    // Large texts are decoded in parts side by side.
    static constexpr qsizetype kPartBytes = 1 << 20;
    static constexpr int kMaxParts = 8;

    // Where the parts start, and the end. A part starts after a line feed:
    // 0x0A is never the second byte of a pair, so each part decodes alone.
    static std::vector<qsizetype> PartStarts(const unsigned char* in, qsizetype n) {
        const int parts = int(std::clamp<qsizetype>(n / kPartBytes, 1, WorkerCount(kMaxParts)));
        std::vector<qsizetype> starts{0};
        for (int k = 1; k < parts; ++k) {
            const qsizetype from = std::max(starts.back(), n / parts * k);
            const void* lf = std::memchr(in + from, '\n', std::size_t(n - from));
            if (!lf)
                break;
            starts.push_back(static_cast<const unsigned char*>(lf) - in + 1);
        }
        starts.push_back(n);
        return starts;
    }

    // The code units of n bytes, written to out; -1 for bytes the tables do not cover.
    qsizetype DecodeInto(const unsigned char* in, qsizetype n, char16_t* o) {
        char16_t* const begin = o;
        for (qsizetype i = 0; i < n;) {
            // Lists are mostly ASCII, which is ASCII in GBK too.
            const qsizetype run = WidenAscii(in + i, n - i, o);
            i += run;
            o += run;
            if (i == n)
                break;
            // Chinese text comes in runs: the next ASCII is looked for after one.
            do {
                const unsigned char b = in[i];
                char16_t c = FSingle[b];
                if (c != kNone) {
                    *o++ = c;
                    ++i;
                    continue;
                }
                if (i + 1 == n || (c = PairRow(b)[in[i + 1]]) == kNone)
                    return -1;
                *o++ = c;
                i += 2;
            } while (i < n && in[i] >= 0x80);
        }
        return o - begin;
    }
    static constexpr quint16 kNoBytes = 0xFFFF;  // FF FF is no GBK pair
    using TPairRow = std::array<char16_t, 256>;
    using TEncodeRow = std::array<quint16, 256>;

    // Copies the ASCII that starts at in, up to n units, and returns how
    // many; may write more of the n (the caller writes over it or drops it).
    static qsizetype WidenAscii(const unsigned char* in, qsizetype n, char16_t* out) {
        qsizetype i = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
            const unsigned high = unsigned(_mm_movemask_epi8(v));
            if (high)
                return i + std::countr_zero(high);
            i += 16;
        }
#endif
        for (; i < n && in[i] < 0x80; ++i)
            out[i] = in[i];
        return i;
    }

    static qsizetype NarrowAscii(const char16_t* in, qsizetype n, unsigned char* out) {
        qsizetype i = 0;
#ifdef __SSE2__
        const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
            const __m128i aOk = _mm_cmpeq_epi16(_mm_and_si128(a, notAscii), zero);
            const __m128i bOk = _mm_cmpeq_epi16(_mm_and_si128(b, notAscii), zero);
            const unsigned ok = unsigned(_mm_movemask_epi8(aOk)) | unsigned(_mm_movemask_epi8(bOk)) << 16;
            if (ok != 0xFFFFFFFFu)
                return i + std::countr_zero(~ok) / 2;
            i += 16;
        }
#endif
        for (; i < n && in[i] < 0x80; ++i)
            out[i] = static_cast<unsigned char>(in[i]);
        return i;
    }

    TGbkTables()
        : FDecoder(kDefaultCodePage, QStringConverter::Flag::Stateless),
          FEncoder(kDefaultCodePage, QStringConverter::Flag::Stateless) {
        FUsable = FDecoder.isValid() && FEncoder.isValid();
        if (!FUsable)
            return;
        std::array<char, 256> bytes;
        std::array<QByteArrayView, 256> singles;
        for (int b = 0; b < 256; ++b) {
            bytes[b] = char(b);
            singles[b] = QByteArrayView(&bytes[b], 1);
        }
        DecodeEach(singles, FSingle.data());
        // Decode and Encode copy ASCII as it is; a converter that does not
        // is left to do all the work.
        const TEncodeRow& low = EncodeRow(0);
        for (char16_t u = 0; u < 0x80; ++u)
            FUsable = FUsable && FSingle[u] == u && low[u] == u;
    }

    // The one code unit Qt gives for these bytes, or kNone.
    char16_t DecodeOne(QByteArrayView bytes) {
        QChar buf[8];
        const qsizetype n = FDecoder.appendToBuffer(buf, bytes) - buf;
        if (n != 1 || buf[0] == QChar::ReplacementCharacter)
            return kNone;
        return buf[0].unicode();
    }

    // The bytes Qt gives for one code unit (a pair, the lead byte first), or kNoBytes.
    quint16 EncodeOne(char16_t u) {
        char buf[16];
        return EncodedAs(buf, FEncoder.appendToBuffer(buf, QStringView(&u, 1)) - buf);
    }

    static quint16 EncodedAs(const char* bytes, qsizetype n) {
        if (n == 1)
            return quint8(bytes[0]);
        if (n == 2 && bytes[0] != 0)
            return quint16(quint8(bytes[0]) << 8 | quint8(bytes[1]));
        return kNoBytes;
    }

    // A row of the tables asks the converter once rather than 256 times (at
    // the start of a check, a few dozen rows cost more than a list's text):
    // each item is followed by a line feed, which stands for itself in the
    // code page, is never a part of another character and so ends whatever
    // an item left open. An item that holds one is asked alone, and all are
    // where the answer does not hold as many line feeds as items.

    // DecodeOne for each of `items`, into `out`.
    void DecodeEach(std::span<const QByteArrayView> items, char16_t* out) {
        QByteArray joined;
        std::vector<std::size_t> asked;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (std::find(items[k].begin(), items[k].end(), '\n') != items[k].end()) {
                out[k] = DecodeOne(items[k]);
                continue;
            }
            joined.append(items[k]).append('\n');
            asked.push_back(k);
        }
        std::vector<QChar> text(std::size_t(FDecoder.requiredSpace(joined.size())) + 1);
        const QChar* const end = FDecoder.appendToBuffer(text.data(), joined);
        if (std::count(static_cast<const QChar*>(text.data()), end, QChar(u'\n')) != qsizetype(asked.size())) {
            for (const std::size_t k : asked)
                out[k] = DecodeOne(items[k]);
            return;
        }
        const QChar* p = text.data();
        for (const std::size_t k : asked) {
            const QChar* lf = std::find(p, end, QChar(u'\n'));
            out[k] = lf - p == 1 && *p != QChar::ReplacementCharacter ? p->unicode() : kNone;
            p = lf + 1;
        }
    }

    // EncodeOne for each of `units` (none a surrogate), into `out`.
    void EncodeEach(std::span<const char16_t> units, quint16* out) {
        std::u16string joined;
        std::vector<std::size_t> asked;
        for (std::size_t k = 0; k < units.size(); ++k) {
            if (units[k] == u'\n') {
                out[k] = EncodeOne(units[k]);
                continue;
            }
            joined.push_back(units[k]);
            joined.push_back(u'\n');
            asked.push_back(k);
        }
        const QStringView text(joined.data(), qsizetype(joined.size()));
        std::vector<char> bytes(std::size_t(FEncoder.requiredSpace(text.size())) + 1);
        const char* const end = FEncoder.appendToBuffer(bytes.data(), text);
        if (std::count(static_cast<const char*>(bytes.data()), end, '\n') != qsizetype(asked.size())) {
            for (const std::size_t k : asked)
                out[k] = EncodeOne(units[k]);
            return;
        }
        const char* p = bytes.data();
        for (const std::size_t k : asked) {
            const char* lf = std::find(p, end, '\n');
            out[k] = EncodedAs(p, lf - p);
            p = lf + 1;
        }
    }

    const TPairRow& PairRow(unsigned char lead) {
        if (!FPairReady[lead].load(std::memory_order_acquire))
            BuildPairRow(lead);
        return FPair[lead];
    }

    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void BuildPairRow(unsigned char lead) {
        std::lock_guard lock(FBuildMutex);
        if (!FPairReady[lead].load(std::memory_order_relaxed)) {
            TPairRow& row = FPair[lead];
            row.fill(kNone);
            // A byte that stands alone never starts a pair.
            if (FSingle[lead] == kNone) {
                std::array<char, 512> pairs;
                std::array<QByteArrayView, 256> items;
                for (int trail = 0; trail < 256; ++trail) {
                    pairs[2 * trail] = char(lead);
                    pairs[2 * trail + 1] = char(trail);
                    items[trail] = QByteArrayView(&pairs[2 * trail], 2);
                }
                DecodeEach(items, row.data());
            }
            FPairReady[lead].store(true, std::memory_order_release);
        }
    }

    const TEncodeRow& EncodeRow(unsigned high) {
        if (!FEncodeReady[high].load(std::memory_order_acquire))
            FillEncodeRow(high);
        return FEncode[high];
    }

    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void FillEncodeRow(unsigned high) {
        std::lock_guard lock(FBuildMutex);
        if (!FEncodeReady[high].load(std::memory_order_relaxed)) {
            FEncode[high] = BuildEncodeRow(high);
            FEncodeReady[high].store(true, std::memory_order_release);
        }
    }

    // Only characters whose bytes decode back to them: '?' for the
    // unmappable and one-way mappings stay with the converter.
    TEncodeRow BuildEncodeRow(unsigned high) {
        TEncodeRow row;
        row.fill(kNoBytes);
        std::vector<char16_t> units;
        for (unsigned low = 0; low < 256; ++low)
            if (const char16_t u = char16_t(high << 8 | low); !QChar::isSurrogate(u))
                units.push_back(u);
        std::vector<quint16> encoded(units.size());
        EncodeEach(units, encoded.data());
        // The bytes of each, decoded back.
        std::vector<char> bytes(2 * units.size());
        std::vector<QByteArrayView> items;
        std::vector<std::size_t> of;  // the unit of each item
        for (std::size_t k = 0; k < units.size(); ++k) {
            const quint16 e = encoded[k];
            if (e == kNoBytes)
                continue;
            char* at = &bytes[2 * k];
            at[0] = char(e < 0x100 ? e : e >> 8);
            at[1] = char(e);
            items.emplace_back(at, e < 0x100 ? 1 : 2);
            of.push_back(k);
        }
        std::vector<char16_t> back(items.size());
        DecodeEach(items, back.data());
        for (std::size_t i = 0; i < items.size(); ++i)
            if (back[i] == units[of[i]])
                row[units[of[i]] & 0xFF] = encoded[of[i]];
        return row;
    }

    QStringDecoder FDecoder;  // used under FBuildMutex only, after construction
    QStringEncoder FEncoder;
    bool FUsable = false;
    std::array<char16_t, 256> FSingle{};
    std::mutex FBuildMutex;
    std::array<std::atomic<bool>, 256> FPairReady{};
    std::array<std::atomic<bool>, 256> FEncodeReady{};
    std::array<TPairRow, 256> FPair{};
    std::array<TEncodeRow, 256> FEncode{};
};

// Only the very name the tables were taken from; any alias goes to the
// converter, in case it names a converter of its own.
bool IsGbk(const QByteArray& name) {
    return name.compare(kDefaultCodePage, Qt::CaseInsensitive) == 0;
}

}  // namespace

// A name that no converter knows falls back to GBK rather than to
// something that would turn every Chinese text into question marks.
QByteArray AnsiCodePageName() {
    const QByteArray env = qgetenv("KOX_ANSI_CODEPAGE");
    if (!env.isEmpty() && QStringEncoder(env.constData()).isValid())
        return env;
    return QByteArray(kDefaultCodePage);
}

TAnsiAppender::TAnsiAppender() : FTables(IsGbk(AnsiCodePageName()) && TGbkTables::Get().Usable()) {}

bool TAnsiAppender::Append(QStringView text, QByteArray& out) const {
    return FTables && TGbkTables::Get().AppendTo(text, out);
}

char* TAnsiAppender::Append(QStringView text, char* out) const {
    return FTables ? TGbkTables::Get().AppendTo(text, out) : nullptr;
}

QByteArray ToAnsi(QStringView text) {
    const QByteArray name = AnsiCodePageName();
    if (IsGbk(name)) {
        if (std::optional<QByteArray> bytes = TGbkTables::Get().Encode(text))
            return *std::move(bytes);
    }
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

void FromAnsi(QByteArrayView bytes, QString& out) {
    const QByteArray name = AnsiCodePageName();
    if (IsGbk(name) && TGbkTables::Get().Decode(bytes, out))
        return;
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Default);
    out = decoder.isValid() ? QString(decoder.decode(bytes)) : QString::fromLatin1(bytes);
}

QString FromAnsi(QByteArrayView bytes) {
    QString text;
    FromAnsi(bytes, text);
    return text;
}

}  // namespace platform
