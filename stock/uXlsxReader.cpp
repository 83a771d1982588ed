// .xlsx (Office Open XML) stock lists: the package through libzip, its
// parts through QXmlStreamReader, read by name and namespace.
#include <zip.h>

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <QHash>
#include <QXmlStreamReader>
#include <memory>

#include "stock/uCellText.h"
#include "stock/uStockListReader.h"

namespace stock {

namespace {

// Both the transitional and the strict namespaces are in use.
const QStringList kMainNs = {QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
                             QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main")};
// Relationship namespaces for attributes such as the id on a sheet element; ReadWorkbook accepts
// that id in either namespace, as with kMainNs.
const QStringList kRelNs = {
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
    QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships")};
// The .rels parts are matched against this single namespace by plain equality in ReadRelations.
const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// Relationship type suffixes; FindByType compares with endsWith, so any type URI that ends in one
// of these matches, whichever base it carries.
const QString kOfficeDocumentType = QStringLiteral("/officeDocument");
const QString kSharedStringsType = QStringLiteral("/sharedStrings");
const QString kStylesType = QStringLiteral("/styles");

// A 5 MiB list unpacks to far less; more than this is no stock list.
constexpr zip_uint64_t kMaxPartSize = 128ull * 1024 * 1024;
// Upper bounds for a 1-based row number and a column; "XFD" is the last column ParseCellRef
// accepts: 24*676 + 6*26 + 4 = 16384.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// Every format problem goes through here and throws, so callers need no code after a Fail call.
[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw EStockListError(QStringLiteral("not a readable .xlsx file (%1): %2").arg(what, path));
}

// One part of the package, unpacked as it is read; an error or more than a
// part may hold ends it as a read error, which the XML reader reports.
class TPartDevice : public QIODevice {
public:
    // Takes ownership of the zip_file_t, which the destructor closes, and opens itself at once so
    // a QXmlStreamReader can read it directly.
    explicit TPartDevice(zip_file_t* file) : FFile(file) { open(QIODevice::ReadOnly); }
    ~TPartDevice() override { zip_fclose(FFile); }
    // A libzip file stream can only be read forward, so the device reports itself as sequential.
    bool isSequential() const override { return true; }

protected:
    // Counts the bytes actually unpacked rather than trusting the size Open checked, so a part
    // that unpacks to more than kMaxPartSize fails here too; once failed, every later read returns
    // -1.
    qint64 readData(char* data, qint64 maxSize) override {
        if (FFailed)
            return -1;
        const zip_int64_t n = zip_fread(FFile, data, zip_uint64_t(maxSize));
        // A negative result from zip_fread adds nothing to the count; it only sets FFailed below.
        FRead += zip_uint64_t(std::max<zip_int64_t>(n, 0));
        FFailed = n < 0 || FRead > kMaxPartSize;
        return FFailed ? -1 : qint64(n);
    }
    // The device is read-only; any write is refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* FFile;
    zip_uint64_t FRead = 0;
    bool FFailed = false;
};

// Owns the libzip archive handle for one file, opened read-only and discarded when destroyed, so
// nothing is ever written back; copying is deleted so two objects never discard the same handle.
class TPackage {
public:
    explicit TPackage(const QString& path) : FPath(path) {
        int error = 0;
        // encodeName converts the path to the file system's encoding; on failure libzip's error
        // code goes into the message.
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

    // True when a part of that name exists, compared without regard to case.
    bool Has(const QString& name) const { return Locate(name) >= 0; }

    // A part read as it is parsed: a sheet's XML is never held whole.
    std::unique_ptr<QIODevice> Open(const QString& name) const {
        // Fails when the part is missing, its size cannot be read or is unknown, or it exceeds
        // kMaxPartSize; otherwise returns a device owning the opened zip_file_t, which must be
        // destroyed before this package.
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
        // Returns -1 when no entry matches; the name's encoding is guessed rather than assumed to
        // be UTF-8.
        return zip_name_locate(FZip, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }

    QString FPath;
    zip_t* FZip = nullptr;
};

// Matches the local name plus any of the given namespace URIs, so the prefix a file uses makes no
// difference.
bool InNs(const QXmlStreamReader& xml, const QStringList& ns, QLatin1String name) {
    return xml.name() == name && ns.contains(xml.namespaceUri());
}

// Called after each parse loop, so a part with broken XML, or one whose read ended early, becomes
// a Fail that names the part.
void CheckXml(const QXmlStreamReader& xml, const QString& part, const QString& path) {
    if (xml.hasError())
        Fail(QStringLiteral("%1: %2").arg(part, xml.errorString()), path);
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml".
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    // A leading slash means a path from the package root: "/xl/styles.xml" gives "xl/styles.xml".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    // Dropping the last piece leaves the source part's folder; for the root source "" this leaves
    // an empty list, so targets stay as given. "xl/workbook.xml" with "../docProps/app.xml": [xl],
    // ".." empties it, giving "docProps/app.xml".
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

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; for "" lastIndexOf is -1 and the result is
// "_rels/.rels", the package's own relationships.
QString RelsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct TRelation {
    QString Type;
    QString Target;
};

// Maps each relationship Id to its type and a target already resolved against the part. A missing
// .rels part yields an empty map rather than a failure; External targets are left out since they
// name nothing inside the package; a repeated Id keeps the last one.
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
            const auto a = xml.attributes();
            if (a.value(QLatin1String("TargetMode")) != QLatin1String("External"))
                rels.insert(a.value(QLatin1String("Id")).toString(),
                            {a.value(QLatin1String("Type")).toString(),
                             ResolveTarget(part, a.value(QLatin1String("Target")).toString())});
        }
    }
    CheckXml(xml, relsPart, pkg.Path());
    return rels;
}

// QHash has no defined order, so if several relations match, any one of them may be returned; an
// empty string means none matched.
QString FindByType(const QHash<QString, TRelation>& rels, const QString& typeSuffix) {
    for (const TRelation& r : rels)
        if (r.Type.endsWith(typeSuffix))
            return r.Target;
    return {};
}

// Text of the <t> elements below the current element, leaving out the
// phonetic runs; the reader stands on the element's end afterwards.
QString ReadRichText(QXmlStreamReader& xml) {
    QString text;
    // Depth starts at 1 for the element the reader stands on. readElementText and
    // skipCurrentElement consume their own end tags, so only other elements change depth.
    // <si><r><t>a</t></r><t>b</t></si>: r raises depth to 2, "a", r's end gives 1, "ab", si's end
    // gives 0.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (InNs(xml, kMainNs, QLatin1String("t"))) {
                // IncludeChildElements keeps the text of anything nested inside a <t> rather than
                // failing on it.
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (InNs(xml, kMainNs, QLatin1String("rPh"))) {
                xml.skipCurrentElement();
            } else {
                ++depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return text;
}

// The position of each si is the index that cells with t="s" use. With no shared strings part the
// list is empty, so any such cell then fails in ReadCell.
QStringList ReadSharedStrings(const TPackage& pkg, const QString& part) {
    QStringList strings;
    if (part.isEmpty() || !pkg.Has(part))
        return strings;
    const auto device = pkg.Open(part);
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && InNs(xml, kMainNs, QLatin1String("si")))
            strings.append(CellLimit(ReadRichText(xml)));
    }
    CheckXml(xml, part, pkg.Path());
    return strings;
}

// The date format code of each cell style (index into cellXfs), empty
// for styles that show no date.
std::vector<QString> ReadStyles(const TPackage& pkg, const QString& part) {
    // One entry per cellXfs xf, in file order, so a cell's s attribute indexes it directly; a
    // missing styles part gives an empty vector and every number is then shown as a number.
    std::vector<QString> styles;
    if (part.isEmpty() || !pkg.Has(part))
        return styles;
    // Custom number formats by id; they must be seen before the xf that uses them, which matches
    // the schema order of numFmts before cellXfs.
    QHash<int, QString> formats;
    const auto device = pkg.Open(part);
    QXmlStreamReader xml(device.get());
    // xf elements also occur under cellStyleXfs; only those inside cellXfs belong to the indices
    // cells refer to.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (InNs(xml, kMainNs, QLatin1String("numFmt")))
                formats.insert(a.value(QLatin1String("numFmtId")).toInt(),
                               a.value(QLatin1String("formatCode")).toString());
            else if (InNs(xml, kMainNs, QLatin1String("cellXfs")))
                inCellXfs = true;
            else if (inCellXfs && InNs(xml, kMainNs, QLatin1String("xf"))) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                // A custom code with the same id takes precedence; other ids fall back to
                // BuiltinDateFormat.
                const QString code = formats.contains(id) ? formats.value(id) : BuiltinDateFormat(id);
                // Non-date styles still add an empty entry so later indices stay aligned.
                styles.push_back(IsDateFormat(code) ? code : QString());
            }
        } else if (xml.isEndElement() && InNs(xml, kMainNs, QLatin1String("cellXfs"))) {
            inCellXfs = false;
        }
    }
    CheckXml(xml, part, pkg.Path());
    return styles;
}

// "BC12" -> column 54 (0-based), row 11 (0-based); false when malformed.
bool ParseCellRef(QStringView ref, int& column, int& row) {
    // Letters are read first, then digits. "BC12": B=2, C=3, 2*26+3 = 55, minus 1 gives column 54;
    // 12 minus 1 gives row 11. Each step is checked against the limit, so the counters never
    // overflow.
    qsizetype i = 0;
    qint64 col = 0, r = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        const char16_t c = ref[i].toUpper().unicode();
        // A letter outside A..Z after upper-casing, such as a non-ASCII letter, makes the
        // reference malformed.
        if (c < u'A' || c > u'Z')
            return false;
        col = col * 26 + (c - u'A' + 1);
        if (col > kMaxColumns)
            return false;
    }
    // No letters ("12") or no digits ("A") is malformed.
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
    // Row 0, as in "A0", is rejected since rows are 1-based.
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

// Stops at the first sheet element, so only the first worksheet is ever read; workbookPr comes
// before sheets in the schema, so date1904 has been seen by then. If that first sheet has no
// relation, it fails at once instead of trying a later sheet.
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
            // Only "1" or "true" set the 1904 date system; absent or any other value leaves it
            // off.
            book.Date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (InNs(xml, kMainNs, QLatin1String("sheet"))) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == QLatin1String("id") && kRelNs.contains(a.namespaceUri()))
                    book.SheetPart = rels.value(a.value().toString()).Target;
            if (book.SheetPart.isEmpty())
                Fail(QStringLiteral("first sheet has no part"), pkg.Path());
        }
    }
    CheckXml(xml, workbookPart, pkg.Path());
    if (book.SheetPart.isEmpty())
        Fail(QStringLiteral("no worksheet"), pkg.Path());
    return book;
}

// Keeps references to the shared strings and styles, which must outlive it; Read moves the grid
// out, so each reader serves one Read.
class TSheetReader {
public:
    TSheetReader(const QStringList& strings, const std::vector<QString>& styles, bool date1904, const QString& path)
        : FStrings(strings), FStyles(styles), FDate1904(date1904), FBudget(path) {}

    // Rows without an r attribute follow the previous row: after r="5" (row index 4) an unnumbered
    // row becomes number 6, row index 5.
    TStockGrid Read(const TPackage& pkg, const QString& part) {
        const auto device = pkg.Open(part);
        QXmlStreamReader xml(device.get());
        int nextRow = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && InNs(xml, kMainNs, QLatin1String("row"))) {
                const auto r = xml.attributes().value(QLatin1String("r"));
                // ok starts true only when r is absent; otherwise toLongLong decides it.
                bool ok = r.isEmpty();
                const qint64 number = ok ? qint64(nextRow) + 1 : r.toLongLong(&ok);
                // With no r attribute the number can only be out of range by counting past
                // kMaxRows, so the message depends on which case it was.
                if (!ok || number < 1 || number > kMaxRows)
                    Fail(r.isEmpty() ? QStringLiteral("more than %1 rows").arg(kMaxRows)
                                     : QStringLiteral("bad row number %1").arg(r),
                         pkg.Path());
                // ReadRow consumes everything up to the row's end tag, so the outer loop resumes
                // after the row.
                ReadRow(xml, int(number - 1), pkg.Path());
                nextRow = int(number);
            }
        }
        CheckXml(xml, part, pkg.Path());
        return std::move(FGrid);
    }

private:
    void ReadRow(QXmlStreamReader& xml, int row, const QString& path) {
        // readNextStartElement returns false at the row's end tag. Cells without r take the column
        // after the previous cell; the row part of r is only checked for form, and the cell lands
        // in the row element's row.
        int nextColumn = 0;
        while (xml.readNextStartElement()) {
            if (!InNs(xml, kMainNs, QLatin1String("c"))) {
                xml.skipCurrentElement();
                continue;
            }
            const auto a = xml.attributes();
            int column = nextColumn, cellRow = row;
            const auto ref = a.value(QLatin1String("r"));
            if (!ref.isEmpty() && !ParseCellRef(ref, column, cellRow))
                Fail(QStringLiteral("bad cell reference %1").arg(ref), path);
            // ParseCellRef already caps referenced columns, so this catches counting past the
            // limit through cells that lack r.
            if (column >= kMaxColumns)
                Fail(QStringLiteral("too many columns"), path);
            nextColumn = column + 1;
            // Cells past the list's columns are skipped, yet they still advance nextColumn for the
            // cells that follow.
            if (column >= StockListColumns) {
                xml.skipCurrentElement();
                continue;
            }
            const QString type = a.value(QLatin1String("t")).toString();
            // A missing s attribute yields 0, the first cellXfs entry.
            const int style = a.value(QLatin1String("s")).toInt();
            Put(row, column, ReadCell(xml, type, style, path));
        }
    }

    QString ReadCell(QXmlStreamReader& xml, const QString& type, int style, const QString& path) {
        // Collects the v text and any inline rich text first, then chooses by type: t="b" with "1"
        // gives "TRUE", shared strings are looked up by index, and a plain number such as "3.5"
        // goes through NumberCellText unless its style has a date format.
        QString value;
        QString inline_;
        bool haveInline = false;
        while (xml.readNextStartElement()) {
            if (InNs(xml, kMainNs, QLatin1String("v"))) {
                value = xml.readElementText();
            } else if (InNs(xml, kMainNs, QLatin1String("is"))) {
                inline_ = ReadRichText(xml);
                haveInline = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        // An inlineStr cell without an is element falls back to its v text.
        if (type == QLatin1String("inlineStr"))
            return haveInline ? inline_ : value;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= FStrings.size())
                Fail(QStringLiteral("bad shared string %1").arg(value), path);
            return FStrings.at(index);
        }
        if (type == QLatin1String("b"))
            return value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // Formula strings and errors pass through as written; an empty value of any other type
        // returns empty, which Put then drops.
        if (type == QLatin1String("str") || type == QLatin1String("e") || value.isEmpty())
            return value;
        // The first 19 characters with T turned into a space; a value longer than 10 characters
        // has a time part and gets the date-time format.
        if (type == QLatin1String("d"))
            return IsoDateText(value.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                               QLatin1String(value.size() > 10 ? DefaultDateTimeFormat : DefaultDateFormat));
        bool ok = false;
        const double number = value.toDouble(&ok);
        // Text that does not parse as a number is kept as it stands.
        if (!ok)
            return value;
        const QString dateFormat =
            style >= 0 && std::size_t(style) < FStyles.size() ? FStyles[std::size_t(style)] : QString();
        return dateFormat.isEmpty() ? NumberCellText(number) : DateSerialText(number, dateFormat, FDate1904);
    }

    // Only the list's columns come here.
    void Put(int row, int column, const QString& loaded) {
        if (loaded.isEmpty())
            return;
        const QString text = CellLimit(loaded);
        // The budget is charged the length after truncation by CellLimit.
        FBudget.Take(text.size());
        if (FGrid.size() <= std::size_t(row))
            FGrid.resize(std::size_t(row) + 1);
        QStringList& cells = FGrid[std::size_t(row)];
        while (cells.size() <= column)
            cells.append(QString());
        cells[column] = text;
    }

    const QStringList& FStrings;
    const std::vector<QString>& FStyles;
    bool FDate1904;
    TSheetBudget FBudget;
    TStockGrid FGrid;
};

}  // namespace

// Follows the package's relationships to the workbook, and the workbook's relationships to its
// first sheet, shared strings and styles. Strings and styles are read before the sheet because
// cells refer to both by index; either may be missing.
TStockGrid ReadXlsxFile(const QString& path) {
    TPackage pkg(path);
    // An empty part name makes RelsPartOf give the root "_rels/.rels" and makes ResolveTarget keep
    // the targets relative to the root.
    const auto packageRels = ReadRelations(pkg, QString());
    QString workbookPart = FindByType(packageRels, kOfficeDocumentType);
    if (workbookPart.isEmpty())
        Fail(QStringLiteral("no workbook"), path);
    const auto bookRels = ReadRelations(pkg, workbookPart);
    const TBook book = ReadWorkbook(pkg, workbookPart, bookRels);
    const QStringList strings = ReadSharedStrings(pkg, FindByType(bookRels, kSharedStringsType));
    const std::vector<QString> styles = ReadStyles(pkg, FindByType(bookRels, kStylesType));
    return TSheetReader(strings, styles, book.Date1904, path).Read(pkg, book.SheetPart);
}

}  // namespace stock
