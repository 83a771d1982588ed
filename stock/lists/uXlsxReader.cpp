// .xlsx (Office Open XML) stock lists: the package through libzip, its
// parts through QXmlStreamReader, read by name and namespace.
#include <zip.h>

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <QHash>
#include <QXmlStreamReader>
#include <array>
#include <memory>

#include "stock/lists/uCellText.h"
#include "stock/lists/uStockListReader.h"
#include "stock/lists/uTextRows.h"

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

// One part of the package, unpacked as it is read; an error or more than a
// part may hold ends it as a read error, which the XML reader reports.
class TPartDevice : public QIODevice {
public:
    explicit TPartDevice(zip_file_t* file) : FFile(file) { open(QIODevice::ReadOnly); }
    ~TPartDevice() override { zip_fclose(FFile); }
    bool isSequential() const override { return true; }

    // Why the part ended early, for the log; empty when it did not.
    const QString& Reason() const { return FReason; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
            if (FFailed)
                return -1;
            const zip_int64_t n = zip_fread(FFile, data, zip_uint64_t(maxSize));
            FRead += zip_uint64_t(std::max<zip_int64_t>(n, 0));
            if (n < 0)
                FReason = QStringLiteral("cannot unpack");
            else if (FRead > kMaxPartSize)
                FReason = QStringLiteral("more than %1 bytes").arg(kMaxPartSize);
            FFailed = !FReason.isEmpty();
            if (FFailed || n == 0)
                return FFailed ? -1 : 0;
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

    enum TState : char { sText, sTagStart, sTag, sSpecial };
    zip_file_t* FFile;
    zip_uint64_t FRead = 0;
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
    std::unique_ptr<TPartDevice> Open(const QString& name) const {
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
        return std::make_unique<TPartDevice>(file);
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

// Appends to `text` while it holds no more than a cell (and one more
// character, so that the cut keeps no half of a pair).
void AppendCut(QString& text, QStringView more) {
    if (text.size() <= MaxCellChars)
        text.append(more.first(std::min(more.size(), MaxCellChars + 1 - text.size())));
}

// The text below the current element, its children's included, cut as it
// is read; the reader stands on the element's end afterwards.
void ReadCutText(QXmlStreamReader& xml, QString& text) {
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters: AppendCut(text, xml.text()); break;
        default: break;
        }
    }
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

// Text of the <t> elements below the current element, leaving out the
// phonetic runs, cut as it is read; the reader stands on the element's end.
void ReadRichText(QXmlStreamReader& xml, QString& text) {
    text.resize(0);
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (InNs(xml, kMainNs, QLatin1String("t"))) {
                ReadCutText(xml, text);
            } else if (InNs(xml, kMainNs, QLatin1String("rPh"))) {
                xml.skipCurrentElement();
            } else {
                ++depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
}

// The shared strings, one after another in a compact table, each cut to
// what a cell holds; their text counts against a sheet's budget.
TTextRows ReadSharedStrings(const TPackage& pkg, const QString& part) {
    TTextRows strings(1);
    if (part.isEmpty() || !pkg.Has(part))
        return strings;
    const auto device = pkg.Open(part);
    QXmlStreamReader xml(device.get());
    TSheetBudget budget(pkg.Path());
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && InNs(xml, kMainNs, QLatin1String("si"))) {
            CheckCount(qint64(strings.size()) + 1, kMaxSharedStrings, "shared strings", part, pkg.Path());
            ReadRichText(xml, text);
            const QStringView cut = CellLimit(QStringView(text));
            budget.Take(cut.size());
            strings.Add({cut});
        }
    }
    CheckXml(xml, *device, part, pkg.Path());
    return strings;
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
bool ParseCellRef(QStringView ref, int& column, int& row) {
    qsizetype i = 0;
    qint64 col = 0, r = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return false;
        col = col * 26 + (c - u'A' + 1);
        if (col > kMaxColumns)
            return false;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        r = r * 10 + (c - u'0');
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
        for (int c = 0; c < FRows.Columns(); ++c)
            cells[std::size_t(c)] = FRows.Text(FNext, c);
        ++FNext;
        return true;
    }
    qint64 Count() const override { return qint64(FRows.size()); }

private:
    TTextRows FRows;
    std::size_t FNext = 0;
};

class TSheetReader {
public:
    TSheetReader(const TTextRows& strings, const std::vector<QString>& styles, bool date1904, const QString& path)
        : FStrings(strings), FStyles(styles), FDate1904(date1904), FBudget(path), FPath(path) {}

    // The rows up to the last that holds a cell of the list's columns.
    TTextRows Read(const TPackage& pkg, const QString& part) {
        const auto device = pkg.Open(part);
        QXmlStreamReader xml(device.get());
        int nextRow = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && InNs(xml, kMainNs, QLatin1String("row"))) {
                const auto r = xml.attributes().value(QLatin1String("r"));
                bool ok = r.isEmpty();
                const qint64 number = ok ? qint64(nextRow) + 1 : r.toLongLong(&ok);
                if (!ok || number < 1 || number > kMaxRows)
                    Fail(r.isEmpty() ? QStringLiteral("more than %1 rows").arg(kMaxRows)
                                     : QStringLiteral("bad row number %1").arg(r),
                         FPath);
                // Rows come in order; the table is filled from the top.
                if (number <= nextRow)
                    Fail(QStringLiteral("row %1 after row %2").arg(number).arg(nextRow), FPath);
                ReadRow(xml, part);
                Keep(int(number - 1));
                nextRow = int(number);
            }
        }
        CheckXml(xml, *device, part, FPath);
        return std::move(FRows);
    }

private:
    void ReadRow(QXmlStreamReader& xml, const QString& part) {
        for (QString& cell : FCells)
            cell.resize(0);
        int nextColumn = 0;
        while (xml.readNextStartElement()) {
            if (!InNs(xml, kMainNs, QLatin1String("c"))) {
                xml.skipCurrentElement();
                continue;
            }
            CheckCount(++FCellCount, kMaxCells, "cells", part, FPath);
            const auto a = xml.attributes();
            int column = nextColumn, cellRow = 0;
            const auto ref = a.value(QLatin1String("r"));
            if (!ref.isEmpty() && !ParseCellRef(ref, column, cellRow))
                Fail(QStringLiteral("bad cell reference %1").arg(ref), FPath);
            if (column >= kMaxColumns)
                Fail(QStringLiteral("too many columns"), FPath);
            nextColumn = column + 1;
            if (column >= StockListColumns) {
                xml.skipCurrentElement();
                continue;
            }
            ReadCell(xml, a.value(QLatin1String("t")), a.value(QLatin1String("s")).toInt(),
                     FCells[std::size_t(column)]);
        }
    }

    // The row just read as row `row` of the table, after the empty rows
    // before it; an empty row waits for a row with cells after it.
    void Keep(int row) {
        bool empty = true;
        std::array<QStringView, StockListColumns> views;
        for (int c = 0; c < StockListColumns; ++c) {
            views[std::size_t(c)] = CellLimit(QStringView(FCells[std::size_t(c)]));
            FBudget.Take(views[std::size_t(c)].size());
            empty = empty && views[std::size_t(c)].isEmpty();
        }
        if (empty)
            return;
        while (FRows.size() < std::size_t(row))
            FRows.Add({});
        FRows.Add(views);
    }

    void ReadCell(QXmlStreamReader& xml, QStringView type, int style, QString& out) {
        FValue.resize(0);
        bool haveInline = false;
        while (xml.readNextStartElement()) {
            if (InNs(xml, kMainNs, QLatin1String("v"))) {
                FValue.resize(0);
                ReadCutText(xml, FValue);
            } else if (InNs(xml, kMainNs, QLatin1String("is"))) {
                ReadRichText(xml, FInline);
                haveInline = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        out.resize(0);
        if (type == QLatin1String("inlineStr")) {
            out = haveInline ? FInline : FValue;
            return;
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qint64 index = QStringView(FValue).toLongLong(&ok);
            if (!ok || index < 0 || index >= qint64(FStrings.size()))
                Fail(QStringLiteral("bad shared string %1").arg(FValue), FPath);
            out = FStrings.Text(std::size_t(index), 0).toString();
            return;
        }
        if (type == QLatin1String("b")) {
            out = BoolCellText(FValue == QLatin1String("1"));
            return;
        }
        if (type == QLatin1String("str") || type == QLatin1String("e") || FValue.isEmpty()) {
            out = FValue;
            return;
        }
        if (type == QLatin1String("d")) {
            out = IsoDateText(FValue.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                              QLatin1String(FValue.size() > 10 ? DefaultDateTimeFormat : DefaultDateFormat));
            return;
        }
        bool ok = false;
        const double number = FValue.toDouble(&ok);
        if (!ok) {
            out = FValue;
            return;
        }
        const QString& dateFormat =
            style >= 0 && std::size_t(style) < FStyles.size() ? FStyles[std::size_t(style)] : FNoFormat;
        out = NumberFormatText(number, dateFormat, FDate1904);
    }

    const TTextRows& FStrings;
    const std::vector<QString>& FStyles;
    bool FDate1904;
    TSheetBudget FBudget;
    QString FPath;
    TTextRows FRows{StockListColumns};
    std::array<QString, StockListColumns> FCells;
    QString FValue, FInline;
    const QString FNoFormat;
    qint64 FCellCount = 0;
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
