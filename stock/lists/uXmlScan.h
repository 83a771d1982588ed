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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stock {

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
    TEvent Next();

    // Of the element just started or ended: 1 for the document element.
    int Depth() const { return FEventDepth; }
    // Of the element just started: its name after the first colon, and
    // the index of its namespace in `namespaces` (-1 for another or none).
    std::string_view Local() const { return FLocal; }
    int Ns() const { return FNs; }
    // The value of its attribute `name` (as written, prefix and all),
    // references decoded; empty when it has none.
    std::string_view Attribute(std::string_view name) const {
        for (const TAttribute& a : FAttributes)
            if (a.Name == name)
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
    // Reads the next block after the bytes not yet used; false at the end.
    bool Refill();
    std::size_t ReadDecoded(char* to, std::size_t room);
    void Sniff();
    TEvent Finish();
    TStep TextRun();
    TStep StartTag(const char* p);
    // The attributes from `q` on, and the tag's end; null when the bytes end first.
    const char* Attributes(const char* q, bool& empty, unsigned char& wide);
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
    void Undeclare(int depth);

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
    std::string FOpenNames;  // the open elements' names, one after another
    std::vector<std::uint32_t> FOpenStarts;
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
