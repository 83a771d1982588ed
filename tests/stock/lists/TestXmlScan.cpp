/*
 * Tests the streaming XML scanner TXmlScan, and ReadStockList on .xlsx packages built by hand.
 * Events feeds a document to the scanner through a read callback and writes every event into one
 * string, so each case can be checked for equal results across many block sizes. Documents that
 * are not well formed must throw an EXmlError whose text names the reason and a line. StoredZip
 * and WriteXlsx build an uncompressed package holding a workbook, its relationships, one sheet and
 * optional shared strings. Flat turns the grid that ReadStockList returns into lines of '|'-joined
 * cells for comparison.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "stock/lists/uStockListReader.h"
#include "stock/lists/uXmlScan.h"

using namespace stock;

namespace {

// The position in this list is what scan.Ns() reports: "urn:main" is 0 and "urn:strict" is 1. Any
// other namespace, or none, gives a negative value, which Events prints without "@".
const std::vector<std::string> kNamespaces = {"urn:main", "urn:strict"};

// The events of `doc` read in blocks of `block` bytes, as one text:
// "<name@ns a=v>" for a start (no "@" outside the namespaces), "</>" for
// an end, the text pieces joined.
std::string Events(const QByteArray& doc, std::size_t block) {
    // Bytes of doc handed to the scanner so far; the callback moves it forward by each amount it
    // copies.
    qsizetype at = 0;
    // The block size is passed to the scanner, so tests can make tokens, references and multi-byte
    // characters fall across block edges.
    TXmlScan scan(
        [&](char* to, std::size_t size) {
            // Copies at most what is asked and what is left. For a 10-byte document read 3 bytes
            // at a time, the calls return 3, 3, 3, 1 and then 0 once the document is used up.
            const auto n = std::min<qsizetype>(qsizetype(size), doc.size() - at);
            std::memcpy(to, doc.constData() + at, std::size_t(n));
            at += n;
            return std::size_t(n);
        },
        kNamespaces, block);
    std::string out;
    for (;;) {
        // Next is called until eDone. A start tag lists its attributes in the order the test cases
        // write them, and that order includes xmlns declarations, which show up as ordinary
        // attributes.
        switch (scan.Next()) {
        case TXmlScan::eStart:
            out += "<" + std::string(scan.Local());
            if (scan.Ns() >= 0)
                out += "@" + std::to_string(scan.Ns());
            for (std::size_t i = 0; i < scan.Attributes(); ++i)
                out += " " + std::string(scan.AttributeName(i)) + "=" + std::string(scan.AttributeValue(i));
            out += ">";
            break;
        case TXmlScan::eEnd:
            out += "</>";
            break;
        // Text pieces are appended with no separator, so a text that arrives as several events
        // (split by a reference, a CDATA section or a block edge) compares as one string.
        case TXmlScan::eText:
            out += scan.Text();
            break;
        case TXmlScan::eDone:
            return out;
        }
    }
}

// Decodes the UTF-8 and writes each UTF-16 code unit in the chosen byte order after the matching
// byte order mark. A character beyond the BMP is stored by QString as two units, so it comes out
// as a surrogate pair. For example, 'a' (0x0061) in little-endian order becomes the bytes 61 00.
QByteArray Utf16(const QByteArray& utf8, bool little) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

// Every block size gives the same events: a reference, a line end, a
// "]]" or a character cut between two blocks is read whole.
TEST(XmlScan, EventsAlikeInBlocksOfAnySize) {
    struct Case {
        const char* name;
        QByteArray doc;
        std::string events;
    } cases[] = {
        {"namespaces by URI, whatever the prefix, each declaration in scope to its element's end",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w xmlns=\"urn:main\" xmlns:x=\"urn:strict\">"
         "<x:a/><b xmlns=\"urn:other\"><c/><x:c/></b><c xmlns=\"\"/><d/>"
         "<x:e xmlns:x=\"urn:main\"><x:f/></x:e><x:g/><y:h/></w>",
         "<w@0 xmlns=urn:main xmlns:x=urn:strict><a@1></><b xmlns=urn:other><c></><c@1></></><c xmlns=></>"
         "<d@0></><e@0 xmlns:x=urn:main><f@0></></><g@1></><h></></>"},
        {"references, CDATA, comments and instructions in a text",
         "<a>t&lt;&gt;&amp;&quot;&apos;&#x4E2D;&#20013;&#x1F600;<!-- no <b> - --><?pi <b>?>"
         "<![CDATA[<b>&amp;]]]]><![CDATA[>]]>]x]]</a>",
         "<a>t<>&\"'\xE4\xB8\xAD\xE4\xB8\xAD\xF0\x9F\x98\x80<b>&amp;]]>]x]]</>"},
        {"line ends as \"\\n\" in text and CDATA", "<a>1\r\n2\r3\n4<![CDATA[5\r\n6\r]]>\r</a>", "<a>1\n2\n3\n45\n6\n\n</>"},
        {"attributes in either quote, references decoded, white space as spaces",
         "<a r='1' t=\"x'y\" s='x\"y' u=\"&lt;&#65;&#x42;\tz\r\nw&#10;\" v = 'q' ></a>",
         "<a r=1 t=x'y s=x\"y u=<AB z w\n v=q></>"},
        {"white space and a comment around the document element", " \r\n<!-- c --><a/>\n<!-- d --><?pi?> ",
         "<a></>"},
        {"UTF-8 of two, three and four bytes", "<a t=\"\xC3\xA9\">\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>",
         "<a t=\xC3\xA9>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</>"},
        {"a byte order mark", "\xEF\xBB\xBF<a>x</a>", "<a>x</>"},
        {"ISO-8859-1 as its declaration says", "<?xml version='1.0' encoding='ISO-8859-1'?><a t='\xE9'>\xFF</a>",
         "<a t=\xC3\xA9>\xC3\xBF</>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Block sizes run from single bytes, which cut every reference and multi-byte character,
        // up to 1 << 18 bytes, which is larger than any document here, so that document arrives in
        // one block.
        for (const std::size_t block : {1, 2, 3, 5, 7, 13, 64, 1 << 18}) {
            // The exception is turned into a failure that carries its message, so the remaining
            // block sizes and cases still run.
            try {
                EXPECT_EQ(Events(c.doc, block), c.events) << "blocks of " << block;
            } catch (const EXmlError& e) {
                ADD_FAILURE() << "blocks of " << block << ": " << e.What.toStdString();
            }
        }
    }
    // UTF-16 of either order, with a byte order mark or without one.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a t=\"\xC3\xA9\">\xE4\xB8\xAD\xF0\x9F\x98\x80</a>";
    const std::string events = "<a t=\xC3\xA9>\xE4\xB8\xAD\xF0\x9F\x98\x80</>";
    // Both byte orders are checked, each with three block sizes.
    for (const bool little : {true, false})
        for (const std::size_t block : {1, 3, 64}) {
            EXPECT_EQ(Events(Utf16(doc, little), block), events) << little << " " << block;
            // mid(2) drops the byte order mark, so the scanner must tell the order from the
            // document's bytes alone.
            EXPECT_EQ(Events(Utf16(doc, little).mid(2), block), events) << little << " " << block;
        }
}

// Malformed XML is refused, however the blocks fall.
TEST(XmlScan, RefusesMalformedXml) {
    // Each reason is a fragment that the EXmlError text must contain.
    struct Case {
        QByteArray doc;
        const char* reason;
    } cases[] = {
        {"", "no element"},
        {"  ", "no element"},
        {"<a>", "ends inside an element"},
        {"<a><b></a></b>", "matches no start tag"},
        {"<a></b>", "matches no start tag"},
        {"<a/></a>", "matches no start tag"},
        {"<a/><b/>", "after the document element"},
        {"<a/>b", "text after the document element"},
        {"b<a/>", "text before the document element"},
        {"<a>]]></a>", "\"]]>\" in a text"},
        {"<a><!-- x -- y --></a>", "\"--\" in a comment"},
        {"<a><!-- x ---></a>", "\"--\" in a comment"},
        {"<a>&nbsp;</a>", "an undefined entity"},
        {"<a>& b</a>", "starts no reference"},
        {"<a>&amp</a>", "starts no reference"},
        {"<a>&#;</a>", "malformed character reference"},
        {"<a>&#x;</a>", "malformed character reference"},
        {"<a>&#X41;</a>", "malformed character reference"},
        {"<a>&#0;</a>", "a character XML does not allow"},
        {"<a>&#xD800;</a>", "a character XML does not allow"},
        {"<a>&#x110000;</a>", "a character XML does not allow"},
        {"<a>&#99999999999999999999;</a>", "a character XML does not allow"},
        {"<a t='<'/>", "'<' in an attribute"},
        {"<a t='&'/>", "starts no reference"},
        {"<a t='1' t='2'/>", "given twice"},
        {"<a t=1/>", "without quotes"},
        {"<a t/>", "without a value"},
        {"<a t='1'u='2'/>", "malformed tag"},
        {"<a / >", "malformed tag"},
        {"<1a/>", "starts no tag"},
        {"<a></ a>", "malformed end tag"},
        {"<a><![CDATA[x</a>", "ends inside a tag"},
        {"<a><!-- x</a>", "ends inside a tag"},
        {"<a><![CDATA[x]]></a><![CDATA[y]]>", "CDATA section outside"},
        {"<a><!ELEMENT a></a>", "malformed declaration"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "a document type declaration"},
        {"<a>\xC3\x28</a>", "no UTF-8"},
        {"<a>\xED\xA0\x80</a>", "no UTF-8"},
        {"<a>\xEF\xBF\xBE</a>", "a character XML does not allow"},
        {"<a>\x01</a>", "a character XML does not allow"},
        {"<a>\xE4\xB8", "cut off at the end"},
        {"<a\xC3\x97/>", "a name of characters XML does not allow"},
        {" <?xml version='1.0'?><a/>", "not at the start"},
        {"<a><?xml version='1.0'?></a>", "not at the start"},
        {"<?XML version='1.0'?><a/>", "not at the start"},
        {"<?xml encoding='UTF-8'?><a/>", "malformed XML declaration"},
        {"<?xml version='1.0' standalone='maybe'?><a/>", "malformed XML declaration"},
        {"<?xml version='1.0' encoding='GBK'?><a/>", "encoding"},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>", "encoding"},
        {"<a>" + QByteArray("<b>").repeated(256) + QByteArray("</b>").repeated(256) + "</a>", "nested more than 256 deep"},
        {"<a t='" + QByteArray(TXmlScan::kMaxTokenBytes, 'x') + "'/>", "more than 1048576 bytes"},
        {"<a><!--" + QByteArray(TXmlScan::kMaxTokenBytes, 'x') + "--></a>", "more than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.left(60).toStdString());
        // Each malformed case is tried with one-byte blocks, seven-byte blocks and the scanner's
        // own block size.
        for (const std::size_t block : {std::size_t(1), std::size_t(7), TXmlScan::kBlockBytes}) {
            // A token is read again from its start after each block: not in blocks of a few bytes.
            if (block < 4096 && c.doc.size() > 100000)
                continue;
            // Events must throw; if it returns, the document was read and the case fails.
            try {
                Events(c.doc, block);
                ADD_FAILURE() << "read, in blocks of " << block;
            } catch (const EXmlError& e) {
                // The message must contain both the reason and the place of the fault.
                EXPECT_TRUE(e.What.contains(QLatin1String(c.reason))) << e.What.toStdString();
                EXPECT_TRUE(e.What.contains(QLatin1String(" at line "))) << e.What.toStdString();
            }
        }
    }
    // Where: the line of the fault.
    try {
        Events("<a>\n\n<b></c></a>", 2);
        ADD_FAILURE() << "read";
    } catch (const EXmlError& e) {
        EXPECT_TRUE(e.What.endsWith(QLatin1String("at line 3"))) << e.What.toStdString();
    }
}

// A package of stored parts: what the reader opens, and no more.
QByteArray StoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& files) {
    // Writes each file uncompressed as a ZIP local header followed by its name and data. A
    // matching central directory entry is collected alongside it, and the end record goes last.
    QByteArray zip, central;
    // u16 writes the low byte first, and u32 writes its low half first. For example, 0x04034b50
    // becomes the bytes 50 4B 03 04.
    const auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&](QByteArray& b, quint32 v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    for (const auto& [name, data] : files) {
        // The zlib CRC-32 of the data goes into both the local header and the central entry.
        const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // The local header's start is recorded so the central entry can point back to it.
        const auto offset = quint32(zip.size());
        // Version 20, no flags, method 0 (stored), and a zero time and date.
        u32(zip, 0x04034b50), u16(zip, 20), u16(zip, 0), u16(zip, 0), u16(zip, 0), u16(zip, 0);
        // Because the data is stored, the compressed and uncompressed sizes are the same.
        u32(zip, crc), u32(zip, quint32(data.size())), u32(zip, quint32(data.size()));
        u16(zip, quint32(name.size())), u16(zip, 0);
        zip += name + data;
        // The central entry repeats the local header's fields. It adds zero comment length, disk
        // number and attributes, and ends with the local header's offset.
        u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
        u16(central, 0), u16(central, 0), u32(central, crc), u32(central, quint32(data.size()));
        u32(central, quint32(data.size())), u16(central, quint32(name.size())), u16(central, 0), u16(central, 0);
        u16(central, 0), u16(central, 0), u32(central, 0), u32(central, offset);
        central += name;
    }
    // The central directory starts where the last file ends. The end record gives its size and
    // this offset.
    const auto at = quint32(zip.size());
    zip += central;
    // The end record gives the file count twice, once for this disk and once in total.
    u32(zip, 0x06054b50), u16(zip, 0), u16(zip, 0), u16(zip, quint32(files.size())), u16(zip, quint32(files.size()));
    u32(zip, quint32(central.size())), u32(zip, at), u16(zip, 0);
    return zip;
}

// The SpreadsheetML main namespace. Sheet uses it as the default namespace, and some cases bind it
// to a prefix of their own.
const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// An .xlsx of one sheet, and of shared strings when there are any.
QString WriteXlsx(const QTemporaryDir& dir, const QByteArray& sheet, const QByteArray& strings) {
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The workbook's relationships name the sheet as r1. They name a shared strings part as r2
    // only when strings is not empty, so an empty argument means the package has no shared
    // strings.
    QByteArray bookRels = "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel +
                          "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!strings.isEmpty())
        bookRels += "<Relationship Id=\"r2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    bookRels += "</Relationships>";
    // The package relationships point to xl/workbook.xml, whose single sheet refers to r1 through
    // r:id.
    std::vector<std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", bookRels},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    if (!strings.isEmpty())
        parts.push_back({"xl/sharedStrings.xml", strings});
    // Every call writes hand.xlsx in the same directory and truncates it, so each case replaces
    // the previous package.
    const QString path = dir.filePath(QStringLiteral("hand.xlsx"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(StoredZip(parts));
    return path;
}

// Wraps cell rows in a worksheet whose default namespace is the main one.
QByteArray Sheet(const QByteArray& rows) {
    return "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Each row is taken by value, so trimming its trailing empty cells leaves the grid untouched. For
// example, {"", "x", "1", ""} becomes "|x|1", and a row with no cells becomes "".
QStringList Flat(const TStockGrid& grid) {
    QStringList lines;
    for (QStringList row : grid) {
        while (!row.isEmpty() && row.constLast().isEmpty())
            row.removeLast();
        lines.append(row.join(QLatin1Char('|')));
    }
    return lines;
}

// Sheets as writers other than the usual ones may write them: the cells
// of each as an office suite shows them.
TEST(ReadXlsx, HandWrittenSheets) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray sheet, strings;
        // Elements outside the main namespace are skipped together with what they hold. In the
        // second case, the cell in urn:other and the rows with no namespace or another one give
        // nothing, which leaves "1|3" and "6".
        QStringList rows;
    } cases[] = {
        {"a prefix of its own for the main namespace",
         "<x:worksheet xmlns:x=\"" + kMain + "\"><x:sheetData><x:row><x:c t=\"inlineStr\"><x:is><x:t>LM358</x:t>"
         "</x:is></x:c><x:c><x:v>5</x:v></x:c></x:row></x:sheetData></x:worksheet>",
         {}, {"LM358|5"}},
        {"an element of another namespace, the default one redeclared on it",
         Sheet("<row><c><v>1</v></c><c xmlns=\"urn:other\"><v>2</v></c><c><v>3</v></c></row>"
               "<row xmlns=\"\"><c><v>4</v></c></row><x:row xmlns:x=\"urn:other\"><c><v>5</v></c></x:row>"
               "<row><c><v>6</v></c></row>"),
         {}, {"1|3", "6"}},
        {"the main namespace declared on a row only",
         "<worksheet><sheetData><row xmlns=\"" + kMain + "\"><c><v>1</v></c></row><row><c><v>2</v></c></row>"
         "</sheetData></worksheet>",
         {}, {"1"}},
        {"references in a text", Sheet("<row><c t=\"inlineStr\"><is><t>A&amp;B &lt;&#x4E2D;&#20013;&gt;&quot;&apos;</t></is></c></row>"),
         {}, {QString::fromUtf8("A&B <中中>\"'")}},
        {"CDATA in a text", Sheet("<row><c t=\"inlineStr\"><is><t><![CDATA[<b>&amp;</b>]]></t></is></c></row>"), {},
         {"<b>&amp;</b>"}},
        {"attributes in single quotes", Sheet("<row r='2'><c r='B2' t='inlineStr'><is><t>x</t></is></c><c s='0' r='C2'><v>1</v></c></row>"), {},
         {"", "|x|1"}},
        {"comments and instructions among the rows and cells",
         Sheet("<!-- rows --><row><?pi x?><c><!-- a --><v>7</v><!-- b --></c><!-- c --><c><v>8</v></c></row>"), {},
         {"7|8"}},
        {"white space between the elements, a line end in a text",
         "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"" + kMain + "\">\n  <sheetData>\n    <row>\n      <c t=\"str\">"
         "<v>a\rb</v></c>\n      <c>\n        <v>9</v>\n      </c>\n    </row>\n  </sheetData>\n</worksheet>\n",
         {}, {"a\nb|9"}},
        {"a cell without content", Sheet("<row><c r=\"A1\"/><c r=\"B1\"><v>2</v></c><c/><c><v>4</v></c></row>"), {},
         {"|2||4"}},
        {"shared strings under a prefix of their own, rich runs joined, phonetic runs left out",
         Sheet("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>0</v></c></row>"),
         "<s:sst xmlns:s=\"" + kMain + "\"><s:si><s:t>a&amp;b</s:t></s:si><s:si><s:r><s:t>" + QByteArray("厂") +
             "</s:t></s:r><s:rPh><s:t>x</s:t></s:rPh><s:r><s:rPr/><s:t xml:space=\"preserve\"> " + QByteArray("商") +
             "</s:t></s:r></s:si></s:sst>",
         {QString::fromUtf8("厂 商|a&b")}},
        {"a sheet in UTF-16",
         Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Sheet("<row><c t=\"inlineStr\"><is><t>" + QByteArray("型号") +
                                                                       "</t></is></c><c><v>2.5</v></c></row>"),
               true),
         {}, {QString::fromUtf8("型号|2.5")}},
    };
    // A row given as r='2' leaves an empty first line, and cell references place x and 1 in
    // columns B and C.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(Flat(ReadStockList(WriteXlsx(dir, c.sheet, c.strings))), c.rows);
        } catch (const EStockListError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

// Malformed XML in either large part: the list cannot be read, and the
// message names the part.
TEST(ReadXlsx, MalformedPartsRefused) {
    QTemporaryDir dir;
    // Well-formed shared strings, used behind a document type declaration in the last case.
    const QByteArray strings = "<sst xmlns=\"" + kMain + "\"><si><t>x</t></si></sst>";
    struct Case {
        QByteArray sheet, strings;
        const char* part;
        const char* reason;
    } cases[] = {
        {Sheet("<row><c><v>1</c></v></row>"), {}, "sheet1.xml", "matches no start tag"},
        {Sheet("<row><c t=\"inlineStr\"><is><t>&e;</t></is></c></row>"), {}, "sheet1.xml", "undefined entity"},
        {Sheet("<row><c><v>1</v></c></row>").chopped(5), {}, "sheet1.xml", "ends inside"},
        {Sheet("<row><c t=\"s\"><v>0</v></c></row>"), "<sst xmlns=\"" + kMain + "\"><si><t>x</si></sst>",
         "sharedStrings.xml", "matches no start tag"},
        {Sheet("<row><c t=\"s\"><v>0</v></c></row>"), "<!DOCTYPE sst>" + strings, "sharedStrings.xml",
         "a document type declaration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.toStdString());
        try {
            ReadStockList(WriteXlsx(dir, c.sheet, c.strings));
            ADD_FAILURE() << "read";
        } catch (const EStockListError& e) {
            // The message must name both the faulty part and the scanner's reason.
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.part)) && e.Message().contains(QLatin1String(c.reason)))
                << e.Message().toStdString();
        }
    }
}

}  // namespace
