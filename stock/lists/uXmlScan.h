#pragma once
// A streaming XML reader for the large parts of an .xlsx (a sheet, its
// shared strings): it hands on start tags, end tags and text in the order
// they come, read in blocks from a source that is never held whole. It
// checks what makes XML well-formed (tags that match, attributes, the
// predefined entities and character references, comments, processing
// instructions, CDATA sections, text of characters XML allows in UTF-8,
// UTF-16 or ISO-8859-1) and refuses a document type, and with it every
// entity a document could declare. Namespaces are told by their URIs,
// whatever prefix stands for them where the element is.
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stock {

namespace xmlscan {

enum : unsigned char {
    cNameStart = 1,
    cName = 2,
    cSpace = 4,
    cTextStop = 8,    // what a text run stops at: '<', '&', '\r', ']' (of "]]>")
    cValueStop = 16,  // and an attribute's value: '<', '&', '\t', '\n', '\r'
    cPlain = 32       // a name's ASCII characters but ':'
};

// Names are told by their ASCII characters; any other character may be in one.
inline constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80)
            t[std::size_t(c)] |= cNameStart | cName;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            t[std::size_t(c)] |= cName;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9') || c == '-' ||
            c == '.')
            t[std::size_t(c)] |= cPlain;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            t[std::size_t(c)] |= cSpace;
        if (c == '<' || c == '&' || c == '\r' || c == ']')
            t[std::size_t(c)] |= cTextStop;
        if (c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r')
            t[std::size_t(c)] |= cValueStop;
    }
    return t;
}();

inline unsigned char Class(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Names are short: compared here, not through a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace xmlscan

// Malformed XML, or a bound passed: what, and on which line.
struct EXmlError {
    QString What;
};

class TXmlScan {
    struct TAttribute {
        std::string_view Name;
        std::string_view Value;  // as written, unless Decoded
        bool Decoded = false;    // its text is FAttrText's from DecodedAt
        std::uint32_t DecodedAt = 0, DecodedSize = 0;
    };

public:
    // Fills `to` with up to `size` bytes of the document; 0 at its end.
    using TSource = std::function<std::size_t(char* to, std::size_t size)>;
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    // A tag, comment, instruction, CDATA section or reference is held
    // whole, so no longer than this; a text streams through.
    static constexpr std::size_t kMaxTokenBytes = 1 << 20;
    // Each open element is kept: a sheet nests a few deep.
    static constexpr int kMaxDepth = 256;

    // `namespaces`: the URIs Ns() tells apart, by their index.
    TXmlScan(TSource source, std::vector<std::string> namespaces, std::size_t blockBytes = kBlockBytes);
    TXmlScan(const TXmlScan&) = delete;
    TXmlScan& operator=(const TXmlScan&) = delete;

    enum TEvent : unsigned char { eStart, eEnd, eText, eDone };
    // The next event; throws EXmlError. The views below hold until the next call.
    TEvent Next() {
        // Most of a sheet, on a short path: "</name>" of the open element,
        // "<name>" of ASCII without a prefix inside the document element,
        // and a text without references up to its '<'. The rest, on NextSlow.
        using namespace xmlscan;
        const char* const p = FPos;
        const char* const end = FEnd;
        if (FPendingEnd || FDepth == 0 || end - p < 3)
            return NextSlow();
        if (*p != '<') {
            const char* q = p;
            while (q < end && !(Class(*q) & cTextStop))
                ++q;
            if (q == end || *q != '<')
                return NextSlow();
            FText = std::string_view(p, std::size_t(q - p));
            FPos = const_cast<char*>(q);
            return eText;
        }
        if (p[1] == '/') {
            const std::size_t at = FOpenStarts[std::size_t(FDepth)], n = FOpenUsed - at;
            if (std::size_t(end - p) <= n + 2 || p[n + 2] != '>' || !SameBytes(p + 2, FOpenNames.data() + at, n))
                return NextSlow();
            FOpenUsed = at;
            FEventDepth = FDepth;
            Undeclare(FDepth--);
            FPos = const_cast<char*>(p + n + 3);
            return eEnd;
        }
        const char* q = p + 1;
        while (q < end && (Class(*q) & cPlain))
            ++q;
        if (q == end || *q != '>' || q == p + 1 || !(Class(p[1]) & cNameStart) || FDepth == kMaxDepth ||
            q - p > 64 || FOpenUsed + std::size_t(q - p) > FOpenNames.size())
            return NextSlow();
        FAttributes.clear();
        FLocal = std::string_view(p + 1, std::size_t(q - p - 1));
        FNs = FDefaultNs;
        char* to = FOpenNames.data() + FOpenUsed;
        for (const char* c = p + 1; c < q; ++c)
            *to++ = *c;
        FOpenStarts[std::size_t(++FDepth)] = std::uint32_t(FOpenUsed);
        FOpenUsed += FLocal.size();
        FEventDepth = FDepth;
        FPos = const_cast<char*>(q + 1);
        return eStart;
    }

    // Of the element just started or ended: 1 for the document element.
    int Depth() const { return FEventDepth; }
    // Of the element just started: its name after the first colon, and
    // the index of its namespace in `namespaces` (-1 for another or none).
    std::string_view Local() const { return FLocal; }
    int Ns() const { return FNs; }
    // Its attributes: the names as written (prefix and all), the values
    // with references decoded.
    std::size_t Attributes() const { return FAttributes.size(); }
    std::string_view AttributeName(std::size_t i) const { return FAttributes[i].Name; }
    std::string_view AttributeValue(std::size_t i) const { return Value(FAttributes[i]); }
    // The value of its attribute `name`; empty when it has none.
    std::string_view Attribute(std::string_view name) const {
        for (const TAttribute& a : FAttributes)
            if (a.Name.size() == name.size() && xmlscan::SameBytes(a.Name.data(), name.data(), name.size()))
                return Value(a);
        return {};
    }
    // A piece of text (character data, references decoded, or a CDATA
    // section) in UTF-8, its line ends as "\n"; a text may come in pieces.
    std::string_view Text() const { return FText; }

private:
    struct TDeclaration {
        int Depth;
        std::string Prefix;
        int Ns;
    };
    enum TEncoding : unsigned char { kUtf8, kLatin1, kUtf16Le, kUtf16Be };
    // What a token came to: an event, nothing to hand on, or too few bytes to tell.
    enum TStep : unsigned char { sEvent, sSkipped, sMore };

    [[noreturn]] void Fail(const char* what, const char* at = nullptr) const;
    [[gnu::noinline]] TEvent NextSlow();
    // Reads the next block after the bytes not yet used; false at the end.
    bool Refill();
    std::size_t ReadDecoded(char* to, std::size_t room);
    void Sniff();
    TEvent Finish();
    TStep TextRun();
    TStep StartTag(const char* p);
    // The attributes from `q` on, and the tag's end; null when the bytes end first.
    const char* ReadAttributes(const char* q, bool& empty, unsigned char& wide);
    void Declare(const char* tag, int depth);
    TStep EndTag(const char* p);
    TStep Instruction(const char* p);
    TStep Special(const char* p);
    void CheckEncoding(std::string_view declared) const;
    // At '&': the reference decoded onto `out`, and its end; null when
    // the bytes end before it does.
    const char* Reference(const char* p, const char* end, std::string& out) const;
    std::string_view Value(const TAttribute& a) const {
        return a.Decoded ? std::string_view(FAttrText).substr(a.DecodedAt, a.DecodedSize) : a.Value;
    }
    int NamespaceOf(std::string_view prefix);
    // `name` as the open element's, one deeper.
    void Open(std::string_view name);
    // The declarations of the element at `depth` out of scope.
    void Undeclare(int depth) {
        if (!FDeclarations.empty() && FDeclarations.back().Depth == depth)
            Undeclared(depth);
    }
    void Undeclared(int depth);

    TSource FSource;
    std::vector<std::string> FNamespaces;
    std::size_t FBlockBytes;
    std::vector<char> FBuffer;
    char* FPos = nullptr;   // the next byte to read
    char* FEnd = nullptr;   // the end of the checked characters
    char* FFill = nullptr;  // the end of the bytes read (a cut character after FEnd)
    bool FAtEnd = false;
    qint64 FLinesBefore = 0;  // line breaks in the bytes given up

    // The source's bytes in another encoding than UTF-8, or the head read
    // to tell the encoding by, before they are decoded.
    bool FStarted = false;
    bool FSourceEnded = false;
    TEncoding FEncoding = kUtf8;
    std::string FRaw;
    std::vector<char> FRawBlock;

    bool FDeclarationAllowed = true;
    bool FRootSeen = false;
    bool FPendingEnd = false;  // an empty element's end is the next event
    TEvent FEvent = eDone;
    int FDepth = 0;
    int FEventDepth = 0;
    std::vector<char> FOpenNames;  // the open elements' names, one after another
    std::size_t FOpenUsed = 0;
    std::array<std::uint32_t, kMaxDepth + 1> FOpenStarts{};  // by depth
    std::vector<TDeclaration> FDeclarations;
    int FDefaultNs = -1;       // of a name without a prefix, here
    std::string FCachePrefix;  // the last prefix looked up, while no declaration changes
    int FCacheNs = -1;
    bool FCacheValid = false;

    std::string_view FLocal;
    int FNs = -1;
    std::vector<TAttribute> FAttributes;
    std::string FAttrText;
    std::string_view FText;
    std::string FTextBuffer;
};

}  // namespace stock
