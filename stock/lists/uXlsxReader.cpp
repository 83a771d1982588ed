// .xlsx (Office Open XML) stock lists: the package through libzip, its
// small parts through QXmlStreamReader, the sheet and its shared strings
// through TXmlScan, all read by name and namespace.
#include <zip.h>

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "stock/lists/uCellText.h"
#include "stock/lists/uStockListReader.h"
#include "stock/lists/uTextRows.h"
#include "stock/lists/uXmlScan.h"

namespace stock {

namespace {

// Both the transitional and the strict namespaces are in use.
const QStringList kMainNs = {QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
                             QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main")};
const QStringList kRelNs = {
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
    QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships")};
const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kOfficeDocumentType = QStringLiteral("/officeDocument");
const QString kSharedStringsType = QStringLiteral("/sharedStrings");
const QString kStylesType = QStringLiteral("/styles");

// A 5 MiB list unpacks to far less; more than this is no stock list.
constexpr zip_uint64_t kMaxPartSize = 128ull * 1024 * 1024;
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// What a list the form takes (5 MiB) can hold. n distinct strings, or n
// cells each with its own string index, need n * log2(n) bits at least:
// under 2.1 million fit 5 MiB, so no list holds more shared strings than this.
constexpr qsizetype kMaxSharedStrings = 5 * 1024 * 1024;
// A spreadsheet program keeps at most 64,000 cell formats in a workbook;
// a workbook's parts point at its sheets and a few more.
constexpr qsizetype kMaxStyles = 65536;
constexpr qsizetype kMaxRelationships = 65536;
// Cells of the sheet, also those right of the list's columns. A row of a
// list costs at least about ten bytes of the packed file (its own model,
// quantity and price), so 5 MiB hold some 5.5 million cells of 11-cell
// rows; past 8 Mi cells the read alone would take most of the check's time.
constexpr qint64 kMaxCells = qint64(8) << 20;
// The bytes of one text, tag or comment as the XML reader holds them: a
// cell's 32,767 characters written as the longest character references.
constexpr qint64 kMaxRunBytes = 1 << 20;

[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw EStockListError(QStringLiteral("not a readable .xlsx file (%1): %2").arg(what, path));
}

// One part of the package as it unpacks, within what a part may hold.
class TPartFile {
public:
    TPartFile(zip_file_t* file, zip_uint64_t size) : FFile(file), FSize(size) {}
    ~TPartFile() { zip_fclose(FFile); }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // Up to `size` bytes, 0 at the end; -1 once it fails, Reason() saying why.
    qint64 Read(char* to, qint64 size) {
        if (!FReason.isEmpty())
            return -1;
        const zip_int64_t n = zip_fread(FFile, to, zip_uint64_t(size));
        FRead += zip_uint64_t(std::max<zip_int64_t>(n, 0));
        if (n < 0)
            FReason = QStringLiteral("cannot unpack");
        else if (FRead > kMaxPartSize)
            FReason = QStringLiteral("more than %1 bytes").arg(kMaxPartSize);
        return FReason.isEmpty() ? qint64(n) : -1;
    }
    // Why the part ended early, for the log; empty when it did not.
    const QString& Reason() const { return FReason; }
    // What the package's headers say it unpacks to (the most it may be).
    zip_uint64_t Size() const { return FSize; }

private:
    zip_file_t* FFile;
    zip_uint64_t FSize;
    zip_uint64_t FRead = 0;
    QString FReason;
};

// A small part for QXmlStreamReader; an error or more than a part may hold
// ends it as a read error, which the XML reader reports.
class TPartDevice : public QIODevice {
public:
    explicit TPartDevice(std::unique_ptr<TPartFile> file) : FFile(std::move(file)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

    const QString& Reason() const { return FReason.isEmpty() ? FFile->Reason() : FReason; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
            if (FFailed)
                return -1;
            const qint64 n = FFile->Read(data, maxSize);
            FFailed = n < 0;
            if (n <= 0)
                return n;
            const qint64 kept = Scan(data, n);
            FFailed = kept < 0;
            if (kept != 0)
                return FFailed ? -1 : kept;
            // All of it was the cut end of a text: read on.
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The XML reader holds a text, an attribute's value or a comment whole
    // before it hands it on, so each is bounded here, in the bytes, as they
    // come: a text past kMaxRunBytes loses its end (where a character and
    // a reference are whole), so a cell's text is cut before it is built;
    // a tag or a comment past it fails the part. Returns the bytes kept at
    // the start of `p`, or -1.
    qint64 Scan(char* p, qint64 n) {
        qint64 kept = 0;
        for (qint64 i = 0; i < n; ++i) {
            // Runs of text and of a tag's insides, far from the bound, at once.
            if (const qint64 run = FastRun(p + i, n - i); run > 0) {
                if (kept != i)
                    std::memmove(p + kept, p + i, std::size_t(run));
                kept += run;
                i += run - 1;
                continue;
            }
            const char c = p[i];
            switch (FState) {
            case sText:
                if (c == '<') {
                    FState = sTagStart;
                    FRun = 0;
                    FDropping = false;
                    break;
                }
                if (FDropping)
                    continue;
                if (FRun >= kMaxRunBytes && !FInReference && (quint8(c) & 0xC0) != 0x80) {
                    FDropping = true;
                    continue;
                }
                FInReference = (FInReference || c == '&') && c != ';';
                break;
            case sTagStart:
                FState = c == '!' || c == '?' ? sSpecial : sTag;
                FSpecial = c;
                FQuote = 0;
                break;
            case sTag:
                if (FQuote)
                    FQuote = c == FQuote ? 0 : FQuote;
                else if (c == '"' || c == '\'')
                    FQuote = c;
                else if (c == '>')
                    FState = sText, FRun = -1, FInReference = false;
                break;
            case sSpecial: {
                // A comment ends at "-->", a CDATA section at "]]>", a
                // processing instruction at "?>", another declaration at '>'.
                if (FSpecial == '!' && (c == '-' || c == '[') && FLast[1] == '!')
                    FSpecial = c;
                const bool ends = c == '>' && (FSpecial == '-'   ? FLast[0] == '-' && FLast[1] == '-'
                                               : FSpecial == '[' ? FLast[0] == ']' && FLast[1] == ']'
                                               : FSpecial == '?' ? FLast[1] == '?'
                                                                 : true);
                if (ends)
                    FState = sText, FRun = -1, FInReference = false;
                break;
            }
            }
            FLast[0] = FLast[1];
            FLast[1] = c;
            if (++FRun > kMaxRunBytes && FState != sText) {
                FReason = QStringLiteral("a tag or comment of more than %1 bytes").arg(kMaxRunBytes);
                return -1;
            }
            p[kept++] = c;
        }
        return kept;
    }

    // The bytes from `p` that change nothing but the run's length: text
    // up to its next '<', or a tag's insides up to its next quote or '>',
    // while the run stays below the bound; the state as the bytes leave it.
    qint64 FastRun(const char* p, qint64 n) {
        if (FRun < 0 || FRun + n >= kMaxRunBytes || (FState != sText && FState != sTag) ||
            (FState == sText && FDropping))
            return 0;
        const char* end = nullptr;
        if (FState == sText) {
            end = static_cast<const char*>(std::memchr(p, '<', std::size_t(n)));
        } else if (FQuote) {
            end = static_cast<const char*>(std::memchr(p, FQuote, std::size_t(n)));
        } else {
            for (const char* q = p; q < p + n && !end; ++q)
                if (*q == '"' || *q == '\'' || *q == '>')
                    end = q;
        }
        const qint64 run = end ? end - p : n;
        if (run < 2)
            return 0;
        if (FState == sText) {
            // A reference under way at the run's end: the last '&' with no ';' after it.
            for (qint64 k = run - 1; k >= 0; --k) {
                if (p[k] == ';')
                    FInReference = false;
                else if (p[k] == '&')
                    FInReference = true;
                else
                    continue;
                break;
            }
        }
        FRun += run;
        FLast[0] = p[run - 2];
        FLast[1] = p[run - 1];
        return run;
    }

    enum TState : char { sText, sTagStart, sTag, sSpecial };
    std::unique_ptr<TPartFile> FFile;
    bool FFailed = false;
    QString FReason;
    TState FState = sText;
    qint64 FRun = 0;
    bool FDropping = false;
    bool FInReference = false;  // between '&' and ';' in a text
    char FQuote = 0;            // the quote of an attribute's value in a tag
    char FSpecial = 0;          // '-' comment, '[' CDATA, '?' instruction, '!' other
    char FLast[2] = {0, 0};
};

class TPackage {
public:
    explicit TPackage(const QString& path) : FPath(path) {
        int error = 0;
        FZip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!FZip)
            Fail(QStringLiteral("zip error %1").arg(error), path);
    }
    ~TPackage() {
        if (FZip)
            zip_discard(FZip);
    }
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    bool Has(const QString& name) const { return Locate(name) >= 0; }

    // A part read as it is parsed: a sheet's XML is never held whole.
    std::unique_ptr<TPartFile> OpenFile(const QString& name) const {
        const zip_int64_t index = Locate(name);
        if (index < 0)
            Fail(QStringLiteral("no part %1").arg(name), FPath);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            st.size > kMaxPartSize)
            Fail(QStringLiteral("part %1 too large or unreadable").arg(name), FPath);
        zip_file_t* file = zip_fopen_index(FZip, zip_uint64_t(index), 0);
        if (!file)
            Fail(QStringLiteral("cannot open part %1").arg(name), FPath);
        return std::make_unique<TPartFile>(file, st.size);
    }
    std::unique_ptr<TPartDevice> Open(const QString& name) const {
        return std::make_unique<TPartDevice>(OpenFile(name));
    }

    const QString& Path() const { return FPath; }

private:
    // Part names are case-insensitive in a package.
    zip_int64_t Locate(const QString& name) const {
        return zip_name_locate(FZip, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }

    QString FPath;
    zip_t* FZip = nullptr;
};

bool InNs(const QXmlStreamReader& xml, const QStringList& ns, QLatin1String name) {
    return xml.name() == name && ns.contains(xml.namespaceUri());
}

void CheckXml(const QXmlStreamReader& xml, const TPartDevice& device, const QString& part, const QString& path) {
    if (!device.Reason().isEmpty())
        Fail(QStringLiteral("%1: %2").arg(part, device.Reason()), path);
    if (xml.hasError())
        Fail(QStringLiteral("%1: %2").arg(part, xml.errorString()), path);
}

// Past what a part may hold of an entry.
void CheckCount(qint64 count, qint64 budget, const char* what, const QString& part, const QString& path) {
    if (count > budget)
        Fail(QStringLiteral("%1: more than %2 %3").arg(part).arg(budget).arg(QLatin1String(what)), path);
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml".
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = sourcePart.split(QLatin1Char('/'));
    parts.removeLast();
    for (const QString& piece : target.split(QLatin1Char('/'))) {
        if (piece == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (!piece.isEmpty() && piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(QLatin1Char('/'));
}

QString RelsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct TRelation {
    QString Type;
    QString Target;
};

QHash<QString, TRelation> ReadRelations(const TPackage& pkg, const QString& part) {
    QHash<QString, TRelation> rels;
    const QString relsPart = RelsPartOf(part);
    if (!pkg.Has(relsPart))
        return rels;
    const auto device = pkg.Open(relsPart);
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
            xml.namespaceUri() == kPackageRelNs) {
            CheckCount(rels.size() + 1, kMaxRelationships, "relationships", relsPart, pkg.Path());
            const auto a = xml.attributes();
            if (a.value(QLatin1String("TargetMode")) != QLatin1String("External"))
                rels.insert(a.value(QLatin1String("Id")).toString(),
                            {a.value(QLatin1String("Type")).toString(),
                             ResolveTarget(part, a.value(QLatin1String("Target")).toString())});
        }
    }
    CheckXml(xml, *device, relsPart, pkg.Path());
    return rels;
}

QString FindByType(const QHash<QString, TRelation>& rels, const QString& typeSuffix) {
    for (const TRelation& r : rels)
        if (r.Type.endsWith(typeSuffix))
            return r.Target;
    return {};
}

const std::vector<std::string> kMainNsUtf8 = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                              "http://purl.oclc.org/ooxml/spreadsheetml/main"};

[[noreturn]] void FailInPart(const QString& part, const QString& why, const QString& path) {
    Fail(QStringLiteral("%1: %2").arg(part, why), path);
}

// The sheet and the shared strings, the large parts, read as they unpack,
// each event handed to `reader` (Start, End, Text).
template <class TReader>
void ScanPart(TPartFile& file, const QString& part, const QString& path, TReader& reader) {
    const auto source = [&](char* to, std::size_t size) {
        const qint64 n = file.Read(to, qint64(size));
        if (n < 0)
            FailInPart(part, file.Reason(), path);
        return std::size_t(n);
    };
    TXmlScan scan(source, kMainNsUtf8);
    try {
        for (;;) {
            switch (scan.Next()) {
            case TXmlScan::eStart:
                reader.Start(scan);
                break;
            case TXmlScan::eEnd:
                reader.End(scan.Depth());
                break;
            case TXmlScan::eText:
                reader.Text(scan.Text());
                break;
            case TXmlScan::eDone:
                return;
            }
        }
    } catch (const EXmlError& e) {
        FailInPart(part, e.What, path);
    }
}

// Whether the element just started is `local` of the main namespace.
template <std::size_t N>
bool IsMain(const TXmlScan& scan, const char (&local)[N]) {
    const std::string_view name = scan.Local();
    return scan.Ns() >= 0 && name.size() == N - 1 && std::memcmp(name.data(), local, N - 1) == 0;
}

// A text of UTF-8 bytes cut as it comes, keeping a cell's worth (and more,
// so that the cut to a cell keeps no half of a pair) and no half of a
// character.
void AppendCut(std::string& text, std::string_view s) {
    constexpr std::size_t kKeep = 3 * std::size_t(MaxCellChars + 1);
    if (text.size() >= kKeep)
        return;
    std::size_t n = std::min(s.size(), kKeep - text.size());
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    text.append(s.data(), n);
}

// Texts one after another in a buffer that serves row after row (or
// string after string): a cell's text costs no string of its own.
class TTextBuffer {
public:
    struct TSpan {
        std::uint32_t At = 0, Size = 0;
    };
    void Clear() { FUsed = 0; }
    QStringView View(TSpan s) const { return QStringView(FText.get() + s.At, qsizetype(s.Size)); }

    TSpan Add(QStringView text) {
        CopyChars(Room(std::size_t(text.size())), text.utf16(), std::size_t(text.size()));
        return Took(std::size_t(text.size()));
    }
    TSpan AddLatin1(std::string_view text) {
        char16_t* to = Room(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            to[i] = char16_t(static_cast<unsigned char>(text[i]));
        return Took(text.size());
    }
    TSpan AddUtf8(std::string_view bytes) {
        auto* to = reinterpret_cast<QChar*>(Room(bytes.size()));
        const QChar* end = FDecoder.appendToBuffer(to, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        return Took(std::size_t(end - to));
    }

private:
    // Room for `n` more chars after those used.
    char16_t* Room(std::size_t n) {
        if (FUsed + n > FSize) {
            const std::size_t size = std::max({FSize * 2, FUsed + n, std::size_t(256)});
            auto text = std::make_unique_for_overwrite<char16_t[]>(size);
            std::copy(FText.get(), FText.get() + FUsed, text.get());
            FText = std::move(text);
            FSize = size;
        }
        return FText.get() + FUsed;
    }
    TSpan Took(std::size_t n) {
        const TSpan span{std::uint32_t(FUsed), std::uint32_t(n)};
        FUsed += n;
        return span;
    }

    std::unique_ptr<char16_t[]> FText;
    std::size_t FSize = 0, FUsed = 0;
    // As QString::fromUtf8 decodes: a byte order mark at the start is dropped.
    QStringDecoder FDecoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

// The text of the <t> elements of a rich text (<si>, <is>), leaving out
// the phonetic runs (<rPh>), as the elements come.
class TRichText {
public:
    void Begin(int depth) {
        FDepth = depth;
        FTDepth = FPhoneticDepth = 0;
        FText.clear();
    }
    bool Active() const { return FDepth > 0; }
    // Called for each element inside.
    void Start(bool isT, bool isPhonetic, int depth) {
        if (isPhonetic && FPhoneticDepth == 0)
            FPhoneticDepth = depth;
        else if (isT && FTDepth == 0 && FPhoneticDepth == 0)
            FTDepth = depth;
    }
    // True when the rich text itself has ended.
    bool End(int depth) {
        if (depth == FPhoneticDepth)
            FPhoneticDepth = 0;
        if (depth == FTDepth)
            FTDepth = 0;
        if (depth == FDepth) {
            FDepth = 0;
            return true;
        }
        return false;
    }
    void Text(std::string_view s) {
        if (FTDepth > 0 && FPhoneticDepth == 0)
            AppendCut(FText, s);
    }
    std::string& Bytes() { return FText; }

private:
    int FDepth = 0, FTDepth = 0, FPhoneticDepth = 0;
    std::string FText;
};

// The shared strings, one after another in a compact table, each cut to
// what a cell holds; their text counts against a sheet's budget.
class TSharedStringsReader {
public:
    TSharedStringsReader(const QString& part, const QString& path) : FPart(part), FPath(path), FBudget(path) {}
    TTextRows Strings{1};

    void Start(const TXmlScan& scan) {
        if (FRich.Active()) {
            FRich.Start(IsMain(scan, "t"), IsMain(scan, "rPh"), scan.Depth());
        } else if (IsMain(scan, "si")) {
            if (qint64(Strings.size()) + 1 > kMaxSharedStrings)
                FailInPart(FPart, QStringLiteral("more than %1 shared strings").arg(kMaxSharedStrings), FPath);
            FRich.Begin(scan.Depth());
        }
    }
    void End(int depth) {
        if (FRich.Active() && FRich.End(depth)) {
            FText.Clear();
            const QStringView cut = CellLimit(FText.View(FText.AddUtf8(FRich.Bytes())));
            try {
                FBudget.Take(cut.size());
            } catch (const EStockListError& e) {
                FailInPart(FPart, e.Message(), FPath);
            }
            Strings.Add({cut});
        }
    }
    void Text(std::string_view s) { FRich.Text(s); }

private:
    QString FPart, FPath;
    TSheetBudget FBudget;
    TRichText FRich;
    TTextBuffer FText;
};

TTextRows ReadSharedStrings(const TPackage& pkg, const QString& part) {
    if (part.isEmpty() || !pkg.Has(part))
        return TTextRows(1);
    TSharedStringsReader reader(part, pkg.Path());
    ScanPart(*pkg.OpenFile(part), part, pkg.Path(), reader);
    return std::move(reader.Strings);
}

// The date format code of each cell style (index into cellXfs), empty
// for styles that show no date.
std::vector<QString> ReadStyles(const TPackage& pkg, const QString& part) {
    std::vector<QString> styles;
    if (part.isEmpty() || !pkg.Has(part))
        return styles;
    QHash<quint16, QString> formats;
    const auto device = pkg.Open(part);
    QXmlStreamReader xml(device.get());
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (InNs(xml, kMainNs, QLatin1String("numFmt"))) {
                CheckCount(formats.size() + 1, kMaxStyles, "number formats", part, pkg.Path());
                formats.insert(a.value(QLatin1String("numFmtId")).toUShort(),
                               a.value(QLatin1String("formatCode")).toString());
            } else if (InNs(xml, kMainNs, QLatin1String("cellXfs")))
                inCellXfs = true;
            else if (inCellXfs && InNs(xml, kMainNs, QLatin1String("xf"))) {
                CheckCount(qint64(styles.size()) + 1, kMaxStyles, "cell styles", part, pkg.Path());
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                const QString code = FormatCodeOf(id, formats);
                styles.push_back(IsDateFormat(code) ? code : QString());
            }
        } else if (xml.isEndElement() && InNs(xml, kMainNs, QLatin1String("cellXfs"))) {
            inCellXfs = false;
        }
    }
    CheckXml(xml, *device, part, pkg.Path());
    return styles;
}

// "BC12" -> column 54 (0-based), row 11 (0-based); false when malformed.
bool ParseCellRef(std::string_view ref, int& column, int& row) {
    std::size_t i = 0;
    qint64 col = 0, r = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i) {
        col = col * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        if (col > kMaxColumns)
            return false;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9')
            return false;
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxRows)
            return false;
    }
    if (r < 1)
        return false;
    column = int(col - 1);
    row = int(r - 1);
    return true;
}

struct TBook {
    QString SheetPart;
    bool Date1904 = false;
};

TBook ReadWorkbook(const TPackage& pkg, const QString& workbookPart, const QHash<QString, TRelation>& rels) {
    TBook book;
    const auto device = pkg.Open(workbookPart);
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd() && book.SheetPart.isEmpty()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (InNs(xml, kMainNs, QLatin1String("workbookPr"))) {
            const auto v = xml.attributes().value(QLatin1String("date1904"));
            book.Date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (InNs(xml, kMainNs, QLatin1String("sheet"))) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == QLatin1String("id") && kRelNs.contains(a.namespaceUri()))
                    book.SheetPart = rels.value(a.value().toString()).Target;
            if (book.SheetPart.isEmpty())
                Fail(QStringLiteral("first sheet has no part"), pkg.Path());
        }
    }
    CheckXml(xml, *device, workbookPart, pkg.Path());
    if (book.SheetPart.isEmpty())
        Fail(QStringLiteral("no worksheet"), pkg.Path());
    return book;
}

// A sheet's rows in a compact table, taken one at a time.
class TTableRows : public TStockRows {
public:
    explicit TTableRows(TTextRows rows) : FRows(std::move(rows)) {}
    bool Next(QStringList& row) override {
        if (FNext >= FRows.size())
            return false;
        row = FRows.Row(FNext++);
        return true;
    }
    bool NextCells(TCellViews& cells) override {
        if (FNext >= FRows.size())
            return false;
        cells.resize(std::size_t(FRows.Columns()));
        FRows.Texts(FNext++, cells);
        return true;
    }
    qint64 Count() const override { return qint64(FRows.size()); }
    // The block of the table that the row's cells lie in, which lasts as
    // long as the table: a check holds it and copies no cell.
    QString CellsText() const override {
        if (FNext == 0)
            return {};
        const QStringView block = FRows.BlockOf(FNext - 1, FBlockHint);
        return QString::fromRawData(block.data(), block.size());
    }

private:
    TTextRows FRows;
    std::size_t FNext = 0;
    mutable std::size_t FBlockHint = 0;
};

QByteArrayView Bytes(std::string_view s) {
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

class TSheetReader {
public:
    TSheetReader(const TTextRows& strings, const std::vector<QString>& styles, bool date1904, const QString& path)
        : FStrings(strings), FStyles(styles), FDate1904(date1904), FBudget(path), FPath(path) {}

    // The rows up to the last that holds a cell of the list's columns.
    TTextRows Read(const TPackage& pkg, const QString& part) {
        FPart = part;
        const std::unique_ptr<TPartFile> file = pkg.OpenFile(part);
        // Room for the rows the part may hold, each "<row><c><v>1</v></c></row>"
        // at least: a table grown as it fills would copy it (and touch new
        // memory) at each step.
        FRows.reserve(std::size_t(std::min<zip_uint64_t>(file->Size() / 26, kMaxRows)));
        ScanPart(*file, part, FPath, *this);
        return std::move(FRows);
    }

    void Start(const TXmlScan& scan) {
        const int depth = scan.Depth();
        if (FRowDepth == 0) {
            if (IsMain(scan, "row"))
                StartRow(scan.Attribute("r"), depth);
        } else if (FCellDepth == 0) {
            if (depth == FRowDepth + 1 && IsMain(scan, "c"))
                StartCell(scan, depth);
        } else if (FRich.Active()) {
            FRich.Start(IsMain(scan, "t"), IsMain(scan, "rPh"), depth);
        } else if (depth == FCellDepth + 1 && FColumn >= 0) {
            if (IsMain(scan, "v")) {
                FInValue = true;
                FValue.clear();
            } else if (IsMain(scan, "is")) {
                FRich.Begin(depth);
                FHaveInline = true;
            }
        }
    }

    void End(int depth) {
        if (FRich.Active() && FRich.End(depth)) {
            std::swap(FInline, FRich.Bytes());
        } else if (FInValue && depth == FCellDepth + 1) {
            FInValue = false;
        } else if (FCellDepth != 0 && depth == FCellDepth) {
            if (FColumn >= 0)
                EndCell();
            FCellDepth = 0;
        } else if (FRowDepth != 0 && depth == FRowDepth) {
            Keep(FRow);
            FRowDepth = 0;
        }
    }

    void Text(std::string_view s) {
        if (FInValue)
            AppendCut(FValue, s);
        else
            FRich.Text(s);
    }

private:
    // The cell types by their "t": a number for none and for another.
    enum TType : unsigned char { tNumber, tShared, tInline, tBool, tText, tDate };

    [[noreturn]] void Stop(const QString& why) const { FailInPart(FPart, why, FPath); }

    void StartRow(std::string_view r, int depth) {
        const bool numbered = !r.empty();
        bool ok = !numbered;
        const qint64 number = numbered ? Bytes(r).toLongLong(&ok) : qint64(FNextRow) + 1;
        if (!ok || number < 1 || number > kMaxRows)
            Stop(!numbered ? QStringLiteral("more than %1 rows").arg(kMaxRows)
                           : QStringLiteral("bad row number %1").arg(QString::fromUtf8(Bytes(r))));
        // Rows come in order; the table is filled from the top.
        if (number <= FNextRow)
            Stop(QStringLiteral("row %1 after row %2").arg(number).arg(FNextRow));
        FCells.fill(TCell());
        FText.Clear();
        FRow = int(number - 1);
        FNextRow = int(number);
        FNextColumn = 0;
        FRowDepth = depth;
    }

    void StartCell(const TXmlScan& scan, int depth) {
        FCellDepth = depth;
        if (++FCellCount > kMaxCells)
            Stop(QStringLiteral("more than %1 cells").arg(kMaxCells));
        int column = FNextColumn, cellRow = 0;
        std::string_view ref, type, style;
        for (std::size_t i = 0; i < scan.Attributes(); ++i) {
            const std::string_view name = scan.AttributeName(i);
            if (name.size() != 1)
                continue;
            switch (name[0]) {
            case 'r':
                ref = scan.AttributeValue(i);
                break;
            case 't':
                type = scan.AttributeValue(i);
                break;
            case 's':
                style = scan.AttributeValue(i);
                break;
            }
        }
        if (!ref.empty() && !ParseCellRef(ref, column, cellRow))
            Stop(QStringLiteral("bad cell reference %1").arg(QString::fromUtf8(Bytes(ref))));
        if (column >= kMaxColumns)
            Stop(QStringLiteral("too many columns"));
        FNextColumn = column + 1;
        FColumn = column < StockListColumns ? column : -1;  // further right: skipped
        FType = type == "s"           ? tShared
                : type == "inlineStr" ? tInline
                : type == "b"         ? tBool
                : type == "str" || type == "e" ? tText
                : type == "d"         ? tDate
                                      : tNumber;
        FStyle = style.empty() ? 0 : Bytes(style).toInt();
        FValue.clear();
        FInline.clear();
        FHaveInline = false;
        FInValue = false;
    }

    void EndCell() {
        TCell& cell = FCells[std::size_t(FColumn)];
        cell.Shared = false;
        switch (FType) {
        case tInline:
            cell.Own = FText.AddUtf8(FHaveInline ? FInline : FValue);
            return;
        case tShared: {
            bool ok = false;
            const qint64 index = Bytes(FValue).toLongLong(&ok);
            if (!ok || index < 0 || index >= qint64(FStrings.size()))
                Stop(QStringLiteral("bad shared string %1").arg(QString::fromUtf8(Bytes(FValue))));
            cell.Shared = true;
            cell.SharedText = FStrings.Text(std::size_t(index), 0);  // the table outlives the sheet's read
            return;
        }
        case tBool:
            cell.Own = FText.Add(BoolCellText(FValue == "1"));
            return;
        default:
            if (FType == tText || FValue.empty()) {
                cell.Own = FText.AddUtf8(FValue);
                return;
            }
            if (FType == tDate) {
                cell.Own = FText.Add(
                    IsoDateText(QString::fromUtf8(Bytes(FValue)).left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                QLatin1String(FValue.size() > 10 ? DefaultDateTimeFormat : DefaultDateFormat)));
                return;
            }
            const QString& dateFormat =
                FStyle >= 0 && std::size_t(FStyle) < FStyles.size() ? FStyles[std::size_t(FStyle)] : FNoFormat;
            if (dateFormat.isEmpty() && PlainNumber(FValue)) {
                cell.Own = FText.AddLatin1(FValue);  // as NumberCellText shows it
                return;
            }
            bool ok = false;
            const double number = Bytes(FValue).toDouble(&ok);
            cell.Own = ok ? FText.Add(NumberFormatText(number, dateFormat, FDate1904)) : FText.AddUtf8(FValue);
        }
    }

    // A number written as NumberCellText writes it, its text its own: a
    // whole number of up to 15 digits, or a decimal of up to 15 significant
    // digits (no sign but '-', no leading zero but the one of "0.", no
    // trailing zero, no exponent, at most three zeros after "0.": what
    // prints with 15 significant digits as it reads).
    static bool PlainNumber(const std::string& v) {
        const std::size_t sign = !v.empty() && v[0] == '-' ? 1 : 0;
        const auto digit = [&](std::size_t i) { return i < v.size() && v[i] >= '0' && v[i] <= '9'; };
        std::size_t i = sign;
        while (digit(i))
            ++i;
        const std::size_t whole = i - sign;
        if (whole == 0 || (v[sign] == '0' && whole > 1))
            return false;
        if (i == v.size())
            return whole <= 15 && !(sign && v[sign] == '0');
        if (v[i] != '.')
            return false;
        const std::size_t fraction = ++i;
        while (digit(i))
            ++i;
        if (i != v.size() || i == fraction || v.back() == '0')
            return false;
        if (v[sign] != '0')
            return whole + (v.size() - fraction) <= 15;
        std::size_t zeros = 0;
        while (v[fraction + zeros] == '0')
            ++zeros;
        return zeros <= 3 && v.size() - fraction - zeros <= 15;
    }

    // The row just read as row `row` of the table, after the empty rows
    // before it; an empty row waits for a row with cells after it.
    void Keep(int row) {
        bool empty = true;
        for (std::size_t c = 0; c < FCells.size(); ++c) {
            const TCell& cell = FCells[c];
            FViews[c] = CellLimit(cell.Shared ? cell.SharedText : FText.View(cell.Own));
            empty = empty && FViews[c].isEmpty();
        }
        if (empty)
            return;
        try {
            for (const QStringView view : FViews)
                FBudget.Take(view.size());
        } catch (const EStockListError& e) {
            Stop(e.Message());
        }
        while (FRows.size() < std::size_t(row))
            FRows.Add({});
        FRows.Add(FViews);
    }

    const TTextRows& FStrings;
    const std::vector<QString>& FStyles;
    bool FDate1904;
    TSheetBudget FBudget;
    QString FPath, FPart;
    TTextRows FRows{StockListColumns};
    // The row's cells: their own texts, or shared strings.
    struct TCell {
        bool Shared = false;
        QStringView SharedText;
        TTextBuffer::TSpan Own;
    };
    std::array<TCell, StockListColumns> FCells;
    TTextBuffer FText;
    std::array<QStringView, StockListColumns> FViews;
    TRichText FRich;
    std::string FValue, FInline;
    TType FType = tNumber;
    bool FInValue = false, FHaveInline = false;
    int FStyle = 0;
    const QString FNoFormat;
    qint64 FCellCount = 0;
    int FRowDepth = 0, FCellDepth = 0;
    int FRow = 0, FNextRow = 0, FNextColumn = 0, FColumn = -1;
};

}  // namespace

// Only the parts a list needs: the package's and the workbook's
// relationships, the workbook up to its first sheet, the shared strings,
// the styles (for dates) and that sheet.
std::unique_ptr<TStockRows> ReadXlsxFile(const QString& path) {
    TPackage pkg(path);
    const auto packageRels = ReadRelations(pkg, QString());
    QString workbookPart = FindByType(packageRels, kOfficeDocumentType);
    if (workbookPart.isEmpty())
        Fail(QStringLiteral("no workbook"), path);
    const auto bookRels = ReadRelations(pkg, workbookPart);
    const TBook book = ReadWorkbook(pkg, workbookPart, bookRels);
    const TTextRows strings = ReadSharedStrings(pkg, FindByType(bookRels, kSharedStringsType));
    const std::vector<QString> styles = ReadStyles(pkg, FindByType(bookRels, kStylesType));
    return std::make_unique<TTableRows>(TSheetReader(strings, styles, book.Date1904, path).Read(pkg, book.SheetPart));
}

}  // namespace stock
