#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <random>

#include "platform/Ansi.h"
#include "stock/lists/uCellText.h"
#include "stock/lists/uStockListReader.h"
#include "stock/lists/uXlsSheetExtent.h"

using namespace stock;

namespace {

const QString kFixtures = QStringLiteral(STOCK_FIXTURES);

QString Fixture(const char* name) { return QDir(kFixtures).filePath(QLatin1String(name)); }

QString U(const char16_t* s) { return QString::fromUtf16(s); }

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Rows as one text each, cells joined by "|": short to compare, easy to
// read. Line breaks inside cells count alike whether CRLF or LF.
QStringList Flat(const TStockGrid& grid) {
    QStringList lines;
    for (const QStringList& row : grid) {
        QStringList cells = row;
        cells.replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (!cells.isEmpty() && cells.constLast().isEmpty())
            cells.removeLast();
        lines.append(cells.join(QLatin1Char('|')));
    }
    return lines;
}

TEST(ParseCsv, QuotesCommasAndLineBreaks) {
    struct Case {
        const char16_t* text;
        QStringList rows;
    } cases[] = {
        {u"a,b,c\r\nd,e,f\r\n", {U(u"a|b|c"), U(u"d|e|f")}},
        {u"a,b\nc,d", {U(u"a|b"), U(u"c|d")}},
        {u"a,b\rc,d\r", {U(u"a|b"), U(u"c|d")}},
        {u"\"a,1\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\nx", {U(u"a,1|say \"hi\"|two\r\nlines"), U(u"x")}},
        {u"a,,c,\r\n", {U(u"a||c|")}},
        {u"ab\"c,d", {U(u"ab\"c|d")}},
        {u"\"ab\"c,d", {U(u"abc|d")}},
        {u"\"open to the end", {U(u"open to the end")}},
        // Several undone quotes in a line, then in the next: each cell keeps its own text.
        {u"\"1\"\"\",\"2\"\"\",\"\"\"3\",\"x\"y\r\n\"4\"\"\",\"\"", {U(u"1\"|2\"|\"3|xy"), U(u"4\"|")}},
        {u"a\n\nb", {U(u"a"), U(u""), U(u"b")}},
        // A quote inside a field is text, also before a line break.
        {u"a\"\nb\nc\n", {U(u"a\""), U(u"b"), U(u"c")}},
        {u"6\",\"x\r\ny\"\r\n\"z", {U(u"6\"|x\r\ny"), U(u"z")}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        QStringList rows;
        for (const QStringList& row : ParseCsv(QString::fromUtf16(c.text)))
            rows.append(row.join(QLatin1Char('|')));
        EXPECT_EQ(rows, c.rows) << QString::fromUtf16(c.text).toStdString();
        // The progress bar's total counts the lines as they are split, also
        // when the bytes of a file are counted a byte at a time.
        EXPECT_EQ(TCsvRows(QString::fromUtf16(c.text)).Count(), c.rows.size()) << QString::fromUtf16(c.text).toStdString();
        const QByteArray bytes = QString::fromUtf16(c.text).toUtf8();
        TCsvLineScan scan;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            scan.Feed(bytes.constData() + i, 1, i);
        EXPECT_EQ(scan.Lines(), c.rows.size()) << QString::fromUtf16(c.text).toStdString();
    }
}

// Texts made of the characters that steer the split, counted in pieces cut
// at random places: always the lines ParseLine gives. And cut where the
// scan says a line starts, the pieces parse to the rows of the whole.
TEST(CsvLineScan, CountsTheParsedLinesWhereverThePiecesEnd) {
    const char16_t alphabet[] = {u'a', u',', u'"', u'\r', u'\n', u'é'};
    std::mt19937 rng(24);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int n = int(rng() % 48); n > 0; --n)  // past the 16 bytes the scan looks at in one step
            text += QChar(alphabet[rng() % std::size(alphabet)]);
        const QByteArray bytes = text.toUtf8();
        TCsvLineScan scan;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = std::min<qsizetype>(1 + qsizetype(rng() % 5), bytes.size() - at);
            scan.Feed(bytes.constData() + at, piece, at);
            at += piece;
        }
        const TStockGrid whole = ParseCsv(text);
        ASSERT_EQ(scan.Lines(), qint64(whole.size())) << text.toStdString();
        ASSERT_EQ(CountCsvLines(text), qint64(whole.size())) << text.toStdString();

        TCsvLineScan cutter(1);
        cutter.Feed(bytes.constData(), bytes.size(), 0);
        TStockGrid pieces;
        qint64 from = 0;
        std::vector<qint64> cuts = cutter.Cuts();
        cuts.push_back(bytes.size());
        for (const qint64 cut : cuts) {
            for (QStringList& row : ParseCsv(QString::fromUtf8(bytes.mid(from, cut - from))))
                pieces.push_back(std::move(row));
            from = cut;
        }
        ASSERT_EQ(pieces, whole) << text.toStdString();
    }
}

TEST(CsvRows, KeepTheListsColumnsAndCellsCutToWhatACellHolds) {
    const QString surrogates = QString(32766, QLatin1Char('y')) + U(u"\U0001F600");  // the pair at 32767, 32768
    TCsvRows rows(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n") + QString(40000, QLatin1Char('x')) +
                  QStringLiteral(",\"") + surrogates + QStringLiteral("\"\n"));
    QStringList row;
    ASSERT_TRUE(rows.Next(row));
    EXPECT_EQ(row, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11").split(QLatin1Char(',')));
    ASSERT_TRUE(rows.Next(row));
    ASSERT_EQ(row.size(), 2);
    EXPECT_EQ(row[0].size(), 32767);
    EXPECT_EQ(row[1].size(), 32766);  // not half a character
    EXPECT_TRUE(row[1].endsWith(QLatin1Char('y')));
    EXPECT_FALSE(rows.Next(row));
}

// A CSV list lends its decoded text: the cells it gives are views of that
// text, but for quoted fields whose doubled quotes were undone, and the
// text, held, keeps them whatever the list reads next (a list of several
// pieces, its header taken ahead).
TEST(CsvRows, CellsAreViewsOfTheTextTheyLend) {
    auto inside = [](QStringView cell, const QString& text) {
        return !text.isNull() && cell.data() >= text.constData() &&
               cell.data() + cell.size() <= text.constData() + text.size();
    };
    TCsvRows rows(QStringLiteral("h\r\na,\"b,c\",\"d\"\"e\"\r\n"));
    TCellViews cells;
    ASSERT_TRUE(rows.NextCells(cells));
    ASSERT_TRUE(rows.NextCells(cells));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(inside(cells[0], rows.CellsText()));
    EXPECT_TRUE(inside(cells[1], rows.CellsText()));
    EXPECT_EQ(cells[1], QStringLiteral("b,c"));
    EXPECT_FALSE(inside(cells[2], rows.CellsText()));
    EXPECT_EQ(cells[2], QStringLiteral("d\"e"));

    QTemporaryDir dir;
    QByteArray bytes = "型号,数量\r\n";
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += platform::ToAnsi(QStringLiteral("型号%1,\"%2,5\"\r\n").arg(i).arg(i % 7));
    const std::unique_ptr<TStockRows> list = OpenStockList(WriteFile(dir, QStringLiteral("l.csv"), bytes));
    ASSERT_TRUE(list->NextCells(cells));
    EXPECT_TRUE(list->CellsText().isNull());  // the header, taken ahead, lends none
    std::vector<std::pair<QString, TCellViews>> held;
    int row = 0;
    for (; list->NextCells(cells); ++row) {
        const QString text = list->CellsText();
        ASSERT_TRUE(inside(cells[0], text) && inside(cells[1], text)) << row;
        if (held.empty() || held.back().first.constData() != text.constData())
            held.emplace_back(text, cells);
    }
    EXPECT_GT(held.size(), 2u);  // the list came in pieces
    for (std::size_t k = 0; k < held.size(); ++k) {
        const QString first = held[k].second[0].toString();
        EXPECT_TRUE(first.startsWith(U(u"型号"))) << k;
        EXPECT_EQ(held[k].second[1], QStringLiteral("%1,5").arg(first.mid(2).toInt() % 7)) << k;
    }
    EXPECT_GT(row, 100000);
}

TEST(ParseCsv, TrailingCommaGivesAnEmptyLastCell) {
    const TStockGrid grid = ParseCsv(QStringLiteral("a,"));
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0], (QStringList{QStringLiteral("a"), QString()}));
}

TEST(CsvRows, EmptyRowsInsideStayThoseAtTheEndGo) {
    TCsvRows rows(QStringLiteral("h1,h2\r\n,\r\n\r\nx,\"a\r\nb\"\r\n,,\r\n,\r\n"));
    EXPECT_EQ(rows.Count(), 6);  // lines, for the progress bar
    QStringList got;
    QStringList row;
    while (rows.Next(row))
        got.append(row.join(QLatin1Char('|')));
    EXPECT_EQ(got, (QStringList{U(u"h1|h2"), U(u""), U(u""), U(u"x|a\r\nb")}));
    // The line after the header is a row whatever it holds; a header alone gives none.
    for (const auto& [text, count] : {std::pair{u"h1,h2\r\n,\r\n,,\r\n", 2}, std::pair{u"h\n\n", 2},
                                      std::pair{u"h1,h2\r\n", 1}}) {
        TCsvRows csv(QString::fromUtf16(text));
        int n = 0;
        while (csv.Next(row))
            ++n;
        EXPECT_EQ(n, count) << QString::fromUtf16(text).toStdString();
    }
}

TEST(DecodeCsvText, EncodingsOfferedBySpreadsheetPrograms) {
    const QString text = U(u"型号,厂商\r\nLM358,德州仪器\r\n");
    QByteArray utf16le("\xFF\xFE");
    utf16le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"GBK", platform::ToAnsi(text)},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8", text.toUtf8()},
        {"UTF-16 with BOM", utf16le},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCsvText(c.bytes), text) << c.name;
}

// GBK words whose two bytes form valid two-byte UTF-8 sequences: a list
// that holds only such words besides ASCII is GBK all the same, in memory
// and read from a file in pieces; UTF-8 Chinese (three bytes each) stays
// UTF-8, and so does ASCII.
TEST(DecodeCsvText, GbkWordsThatLookLikeUtf8AreGbk) {
    const QString gbkList = U(u"Model,Maker,Date,Package,Qty,Price,Remark,Loc,Dealer,Cost,Memo\r\n"
                              u"LM358,TI,2024,SOP8,100,1.5,原装,86755,专业,1.2,原装专业\r\n");
    const QByteArray gbk = platform::ToAnsi(gbkList);
    ASSERT_TRUE(QByteArrayView(gbk).isValidUtf8()) << "the case that fooled the old rule";
    const QString utf8List = gbkList + U(u"NE555,ST,2023,DIP8,5,0.5,现货,0,,,\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"GBK that decodes as UTF-8", gbk, gbkList},
        {"UTF-8 with three-byte characters", utf8List.toUtf8(), utf8List},
        {"ASCII", QByteArray("a,b\r\n1,2\r\n"), QStringLiteral("a,b\r\n1,2\r\n")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeCsvText(c.bytes), c.text) << c.name;
        const QString path = WriteFile(dir, QStringLiteral("list.csv"), c.bytes);
        EXPECT_EQ(Flat(ReadStockList(path)), Flat(ParseCsv(c.text))) << c.name;
    }
}

// One sheet written by the office libraries (xlwt, openpyxl) with dates,
// times, true/false and number formats, colours and numeral systems among
// them: each cell as the suite shows it, the same in .xls and .xlsx.
TEST(ReadStockList, FormatsOfAnotherWritersSheetAlikeInXlsAndXlsx) {
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("formats.xls"));
    const QString xlsx = dir.filePath(QStringLiteral("formats.xlsx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/make_format_sheets.py"), xls, xlsx});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0)
        << python.readAllStandardError().toStdString() << " (scripts/install-deps installs python3-openpyxl and python3-xlwt)";
    const QStringList expected = {
        U(u"型号|厂商|批号|封装|数量|单价|备注|仓库位置|经销商|成本价|备注2"),
        U(u"LM358|TI|2023-05-12|SOP8|1500|1.5|TRUE|86755|12:30|1500|36:00"),
        U(u"LM358|TI|5/12/2023|SOP8|250|2.25|FALSE|86021|2024/1/5 18:00|2024年1月5日|1080:00"),
        U(u"AD620|ADI|2024/1/5|DIP8|100|1|x||12:00 AM|1|43200"),
    };
    EXPECT_EQ(Flat(ReadStockList(xlsx)), expected);
    EXPECT_EQ(Flat(ReadStockList(xls)), expected);
}

// Shared strings whose characters run over more than one CONTINUE record
// (cells of more than some 16,000 characters), which the .xls library
// cannot read, as xlwt and Gnumeric write them: read all the same.
TEST(ReadStockList, XlsCellsLongerThanTwoRecords) {
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("long.xls"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/make_format_sheets.py"),
                  QStringLiteral("--long-cells"), xls});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    const QStringList expected = {
        U(u"型号|厂商|批号|封装|数量|单价|备注|仓库位置|经销商|成本价|备注2"),
        U(u"LM358|TI|2024|SOP8|1500|1.5|") + QString(20000, QLatin1Char('x')),
        U(u"NE555|ST|2023|DIP8|250|2.25|") + QString(17000, QChar(u'中')) + U(u"|86755|深圳"),
        U(u"AD620|ADI|2022|SOP8|100|1|after"),
    };
    EXPECT_EQ(Flat(ReadStockList(xls)), expected);
    EXPECT_EQ(Flat(ReadStockList(Fixture("gnumeric-long-cell.xls"))),
              (QStringList{U(u"型号|厂商|批号|封装|数量|单价|备注"),
                           U(u"LM358|TI|2024|SOP8|1|1|") + QString(20000, QLatin1Char('x'))}));
}

// The same list saved by an office suite as .xls, .xlsx and GBK .csv, and
// our own UTF-8 text as GBK and as UTF-8 with a BOM: one grid.
TEST(ReadStockList, EveryKindOfTheSameListGivesTheSameCells) {
    const QByteArray utf8 = ReadBytes(Fixture("stocklist.csv"));
    const QString text = QString::fromUtf8(utf8);
    QTemporaryDir dir;
    const QString gbk = WriteFile(dir, QStringLiteral("gbk.CSV"), platform::ToAnsi(text));
    const QString bom = WriteFile(dir, QStringLiteral("bom.csv"), QByteArray("\xEF\xBB\xBF") + utf8);

    const QStringList expected = Flat(ReadStockList(Fixture("stocklist.csv")));
    ASSERT_EQ(expected.size(), 9);
    EXPECT_EQ(expected[0], U(u"型号|厂商|批号|封装|数量|单价|备注|仓库位置|经销商|成本价|备注2"));
    EXPECT_EQ(expected[1], U(u"LM358DR|TI|2024/1/5|0805|1000|1.5|现货|86755|深圳|1.2|memo"));
    EXPECT_EQ(expected[2], U(u"AD,620|ADI|2023/12/31|SOP8|250|2.25|两行\n备注|86021|say \"hi\"|y|z"));

    for (const QString& path : {gbk, bom, Fixture("stocklist-saved-gbk.csv"), Fixture("stocklist.xls"),
                                Fixture("stocklist.xlsx")}) {
        EXPECT_EQ(Flat(ReadStockList(path)), expected) << path.toStdString();
    }
}

// A list of several MiB is read in pieces: every row comes out as from the
// whole text, whatever falls at the pieces' ends (quoted line breaks,
// doubled quotes, empty lines, CR, LF and CRLF), and the encoding is the
// one the whole file shows, also when its only telling bytes lie far in.
TEST(ReadStockList, LargeCsvReadInPiecesAsWhole) {
    auto list = [](bool chinese, qsizetype asciiPrefix) {
        QString text = QStringLiteral("型号,厂商,批号\r\n");
        if (asciiPrefix > 0) {
            // ASCII lines up to `asciiPrefix` bytes, then the first non-ASCII character
            const QString line = QStringLiteral("LM358,TI,2024\n");
            qsizetype bytes = text.toUtf8().size();
            for (; bytes < asciiPrefix - 64; bytes += line.size())
                text += line;
            text += QString(asciiPrefix - 1 - bytes, QLatin1Char('a'));
            text += QStringLiteral("é,x\n");
        }
        const char16_t* breaks[] = {u"\r\n", u"\n", u"\r"};
        for (int i = 0; text.size() < (10 << 20); ++i) {
            text += QStringLiteral("M%1,").arg(i);
            if (i % 7 == 0)
                text += QStringLiteral("\"two\r\nlines, \"\"quoted\"\"\"");
            else
                text += chinese ? QStringLiteral("德州仪器") : QStringLiteral("TI");
            text += QStringLiteral(",%1").arg(i % 100) + QString::fromUtf16(breaks[i % 3]);
            if (i % 1000 == 999)
                text += QStringLiteral("\n\n");
        }
        return text;
    };
    // `special` as the line at `at` bytes, after ASCII lines, 100 lines after it.
    auto lineAt = [](qsizetype at, const QString& special) {
        QByteArray bytes = QStringLiteral("型号,厂商,批号\r\n").toUtf8();
        const QByteArray line("LM358,TI,2024\n");
        while (bytes.size() + line.size() < at - 64)
            bytes += line;
        bytes += QByteArray(at - bytes.size() - 1, 'a') + '\n';
        bytes += special.toUtf8() + line.repeated(100) + "\"x\"\n";
        return bytes;
    };
    const qsizetype mark = qsizetype(4) << 20;  // where the first piece ends
    const QString bomLine = QStringLiteral("\uFEFFLM358,TI,2024\n");
    const QString bomQuote = QStringLiteral("\uFEFF\"LM358,TI,2024\n");
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // Only the file's first bytes can be a BOM, wherever a piece begins.
        {"U+FEFF before the mark", lineAt(mark - 64, bomLine)},
        {"U+FEFF at the mark", lineAt(mark, bomLine)},
        {"U+FEFF and a quote at the mark", lineAt(mark, bomQuote)},
        {"U+FEFF at the mark after a BOM", QByteArray("\xEF\xBB\xBF") + lineAt(mark - 3, bomLine)},
        {"UTF-8", list(true, 0).toUtf8()},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + list(true, 0).toUtf8()},
        {"GBK", platform::ToAnsi(list(true, 0))},
        // Files are read 64 KiB at a time, and 1 MiB is a read's end: a two-byte character across it.
        {"UTF-8, the first foreign character across a read", list(false, qsizetype(1) << 20).toUtf8()},
        {"GBK, the first foreign character after 6 MiB", platform::ToAnsi(list(true, qsizetype(6) << 20))},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = WriteFile(dir, QStringLiteral("large.csv"), c.bytes);
        TStockGrid whole = ParseCsv(DecodeCsvText(c.bytes));
        for (QStringList& row : whole)  // an empty line is one empty cell there, no cell here
            if (row == QStringList{QString()})
                row.clear();
        const std::unique_ptr<TStockRows> rows = OpenStockList(path);
        EXPECT_EQ(rows->Count(), qint64(whole.size())) << c.name;
        TCellViews cells;
        std::size_t r = 0;
        for (; rows->NextCells(cells); ++r) {
            ASSERT_LT(r, whole.size()) << c.name;
            QStringList got;
            for (const QStringView cell : cells)
                got << cell.toString();
            ASSERT_EQ(got, whole[r]) << c.name << " row " << r;
        }
        EXPECT_EQ(r, whole.size()) << c.name;
    }
}

TEST(ReadStockList, DatesAsTheFileShowsThem) {
    // Both carry the suite's own short date, and show it.
    EXPECT_EQ(Flat(ReadStockList(Fixture("dates.xlsx"))), (QStringList{U(u"Model|When"), U(u"LM358|24/1/5")}));
    EXPECT_EQ(Flat(ReadStockList(Fixture("dates.xls"))), (QStringList{U(u"Model|When"), U(u"LM358|24/1/5")}));
}

TEST(ReadStockList, XlsxPartsByNameAndNamespace) {
    // Strict namespaces, the first sheet by its relation (not by file name),
    // rich and inline strings, booleans, cached formula text, date formats,
    // a large number, an error value and rows without references.
    const QStringList got = Flat(ReadStockList(Fixture("handmade.xlsx")));
    const QStringList expected = {
        U(u"型号|厂商|批号"),
        U(u"LM358||2024/1/5| 0805 |1000|0.1|TRUE|86755|2024年1月5日|1.23456789012345E+20|#N/A"),
        U(u""),
        U(u"|-3"),
    };
    EXPECT_EQ(got, expected);
}

TEST(ReadStockList, RefusesWhatItCannotRead) {
    QTemporaryDir dir;
    const QByteArray zipHeader("PK\x03\x04garbage", 12);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"list.txt", "a,b\r\n"},
        {"list.zip", zipHeader},
        {"list", "a,b\r\n"},
        {"broken.xlsx", zipHeader},
        {"text.xlsx", "a,b\r\n"},
        {"text.xls", "a,b\r\n"},
        {"empty.csv", ""},
        {"blank.csv", ",,,\r\n,,\r\n"},
    };
    for (const Case& c : cases) {
        const QString path = WriteFile(dir, QLatin1String(c.name), c.bytes);
        EXPECT_THROW(ReadStockList(path), EStockListError) << c.name;
    }
    EXPECT_THROW(ReadStockList(dir.filePath(QStringLiteral("missing.csv"))), EStockListError);
}

bool MakeXlsxParts(const QStringList& args) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/make_xlsx_parts.py")} + args);
    const bool done = python.waitForFinished(120000) && python.exitCode() == 0;
    EXPECT_TRUE(done) << python.readAllStandardError().toStdString();
    return done;
}

// A cell names a shared string by its index: only those the workbook has.
// A part whose zip headers understate what it unpacks to is refused, not
// read past what they say; so are elements nested past any sheet's depth
// and a document type.
TEST(ReadStockList, XlsxSharedStringIndexAndPartSizeBounds) {
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        const char* reason;  // empty: read
        QString model;
    } cases[] = {
        {{QStringLiteral("shared-index"), QStringLiteral("0")}, nullptr, QStringLiteral("LM358")},
        {{QStringLiteral("shared-index"), QStringLiteral("1")}, "bad shared string 1", {}},
        {{QStringLiteral("shared-index"), QStringLiteral("-1")}, "bad shared string -1", {}},
        {{QStringLiteral("shared-index"), QStringLiteral("4294967296")}, "bad shared string 4294967296", {}},
        {{QStringLiteral("understated")}, "sheet1.xml", {}},
        // The parser keeps every open element, and expands declared entities.
        {{QStringLiteral("deep")}, "nested more than 256 deep", {}},
        {{QStringLiteral("doctype")}, "a document type declaration", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const QString path = dir.filePath(QStringLiteral("parts.xlsx"));
        QFile::remove(path);
        if (!MakeXlsxParts(c.args + QStringList{path}))
            continue;
        if (!c.reason) {
            EXPECT_EQ(Flat(ReadStockList(path)), QStringList{c.model});
            continue;
        }
        try {
            ReadStockList(path);
            ADD_FAILURE() << "read";
        } catch (const EStockListError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.reason))) << e.Message().toStdString();
        }
    }
}

// A compound file of 512-byte sectors: the header, then `sectors` sectors,
// the first a sector table that ends every chain but those set.
struct TCompoundImage {
    QByteArray Bytes;
    explicit TCompoundImage(int sectors) : Bytes(512 * (sectors + 1), '\0') {
        Bytes.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
        Half(24, 0x3E), Half(26, 3), Half(28, 0xFFFE), Half(30, 9), Half(32, 6);
        Word(44, 1), Word(48, 0xFFFFFFFE), Word(56, 4096), Word(60, 0xFFFFFFFE), Word(68, 0xFFFFFFFE);
        for (int i = 0; i < 109; ++i)
            Word(76 + 4 * i, 0xFFFFFFFF);
        Word(76, 0);  // the sector table is sector 0
        for (int i = 0; i < 128; ++i)
            Fat(i, 0xFFFFFFFE);
        Fat(0, 0xFFFFFFFD);
    }
    void Half(int at, quint16 v) { Bytes[at] = char(v & 0xFF), Bytes[at + 1] = char(v >> 8); }
    void Word(int at, quint32 v) {
        for (int i = 0; i < 4; ++i, v >>= 8)
            Bytes[at + i] = char(v & 0xFF);
    }
    void Fat(int entry, quint32 next) { Word(512 + 4 * entry, next); }
};

TEST(XlsContainer, ChainsBoundedByTheFileAndLoopsRefused) {
    struct Case {
        const char* name;
        std::function<void(TCompoundImage&)> craft;
        const char* reason;
    } cases[] = {
        {"more table sectors than the file", [](TCompoundImage& f) { f.Word(44, 0xFFFFFF00); }, "sector table sectors"},
        {"directory that loops", [](TCompoundImage& f) { f.Word(48, 1), f.Fat(1, 2), f.Fat(2, 1); }, "directory chain loops"},
        {"directory outside the file", [](TCompoundImage& f) { f.Word(48, 100); }, "directory chain leaves the file"},
        {"mini table outside the file", [](TCompoundImage& f) { f.Word(48, 1), f.Word(60, 50); },
         "mini sector table chain leaves the file"},
        {"mini table that loops", [](TCompoundImage& f) { f.Word(48, 1), f.Word(60, 2), f.Fat(2, 2); },
         "mini sector table chain loops"},
        {"no compound file", [](TCompoundImage& f) { f.Bytes[0] = 'P'; }, "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCompoundImage image(4);
        c.craft(image);
        try {
            XlsWithCellExtent(image.Bytes);
            ADD_FAILURE() << "read";
        } catch (const EStockListError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.reason))) << e.Message().toStdString();
        }
    }
}

TEST(CellText, NumbersAndDateFormats) {
    struct NumberCase {
        double value;
        const char* text;
    } numbers[] = {
        {1000, "1000"}, {-3, "-3"}, {0.1, "0.1"}, {1.5, "1.5"}, {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"}, {1.0 / 3, "0.333333333333333"},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(NumberCellText(c.value), QLatin1String(c.text)) << c.value;

    struct DateCase {
        double serial;
        const char16_t* code;
        const char16_t* text;
    } dates[] = {
        {45296, u"yyyy/m/d", u"2024/1/5"},
        {45296, u"yy/mm/dd", u"24/01/05"},
        {45296.75, u"yyyy-mm-dd hh:mm:ss", u"2024-01-05 18:00:00"},
        {45296.75, u"h:mm AM/PM", u"6:00 PM"},
        {45296, u"yyyy\"年\"m\"月\"d\"日\";@", u"2024年1月5日"},
        {45296, u"[$-804]yyyy年m月d日", u"2024年1月5日"},
        {45296, u"d-mmm-yy", u"5-Jan-24"},
        {1.5, u"[h]:mm", u"36:00"},
        {0.75, u"[mm]:ss", u"1080:00"},
        {0.5, u"[ss]", u"43200"},
        {1.5, u"[Magenta]yyyy/m/d", u"1900/1/1"},
        {61, u"yyyy/m/d", u"1900/3/1"},
        {59, u"yyyy/m/d", u"1900/2/28"},
        {-1, u"yyyy/m/d", u"-1"},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(DateSerialText(c.serial, QString::fromUtf16(c.code)), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.code).toStdString();
    EXPECT_EQ(DateSerialText(43834, QStringLiteral("yyyy/m/d"), true), QStringLiteral("2024/1/5"));

    struct FormatCase {
        const char16_t* code;
        bool date;
    } formats[] = {
        {u"General", false}, {u"0.00E+00", false}, {u"#,##0.00", false}, {u"@", false},
        {u"\"day\"0", false}, {u"yy/m/d", true},   {u"mm:ss", true},     {u"[h]", true},
        {u"[Red]0.0", false},
        // Brackets hold colours, locales, conditions and numeral systems;
        // only [h], [mm], [ss] are time.
        {u"[Magenta]0", false}, {u"[DBNum1]General", false}, {u"[$-804]General", false},
        {u"[Red][<=100]0;[Blue]0", false}, {u"\"h\"0", false}, {u"\\m0", false},
        {u"[mm]:ss", true}, {u"[ss]", true}, {u"[HH]", true}, {u"[$-409]h:mm AM/PM", true},
    };
    for (const FormatCase& c : formats)
        EXPECT_EQ(IsDateFormat(QString::fromUtf16(c.code)), c.date) << QString::fromUtf16(c.code).toStdString();
}

}  // namespace
