/*
 * Unit tests for TStockCheck and the CSV result writers. Each test builds a grid of kHeader plus
 * rows, runs CheckRows, and compares the accepted, error and dump lists, the counts and FilterNote
 * with expected texts. CheckRows must run before any result is read or SaveResults is called. The
 * ResultFiles fixture gives each test an empty temporary folder, so SaveResults and WriteCsvTable
 * can be checked against the bytes they leave on disk.
 */
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "platform/Ansi.h"
#include "stock/lists/uResultFiles.h"
#include "stock/lists/uStockCheck.h"

using namespace stock;

namespace {

// Builds a QString from a UTF-16 literal, for the Chinese expected texts.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// The eleven column titles; Grid puts them as row 0, and the notes number data rows from 1 after
// it.
const QStringList kHeader = {U(u"型号"), U(u"厂商"), U(u"批号"), U(u"封装"), U(u"数量"), U(u"单价"),
                             U(u"备注"), U(u"仓库位置"), U(u"经销商"), U(u"成本价"), U(u"备注2")};

// A grid from "|"-separated rows, header first.
TStockGrid Grid(std::initializer_list<const char16_t*> rows) {
    // split keeps empty parts, so "a||" gives three cells; rows may be shorter than the header.
    TStockGrid grid{kHeader};
    for (const char16_t* r : rows)
        grid.push_back(QString::fromUtf16(r).split(QLatin1Char('|')));
    return grid;
}

// Drops trailing empty cells, so expected texts need not spell out every empty column.
QString Joined(const QStringList& cells) {
    QStringList c = cells;
    while (!c.isEmpty() && c.constLast().isEmpty())
        c.removeLast();
    return c.join(QLatin1Char('|'));
}

// Each accepted record as the texts ICTexts gives, joined as Joined does.
QStringList Accepted(const TStockCheck& check) {
    QStringList rows;
    for (const auto& r : check.AcceptedRows())
        rows.append(Joined(ICTexts(r)));
    return rows;
}

// Joins each row of a TTextRows, read through Row(r), the same way.
QStringList Joined(const TTextRows& rows) {
    QStringList out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        out.append(Joined(rows.Row(r)));
    return out;
}

// Gives "<missing>" when the file cannot be opened, so an absent file shows plainly in a failed
// comparison.
QString ReadAnsi(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return platform::FromAnsi(f.readAll());
}

// Row 1 is cleaned: "T.I." to TI, "2024-01" to 202401, "SOP 8" to SOP8, "1,000" to 1000, and the
// location to 0 for kind 0. Row 6 matches it once case and clean-up are set aside.
TEST(StockCheck, SortsRowsByTheFirstRuleTheyFail) {
    TStockGrid grid = Grid({
        u"LM358DR|T.I.|2024-01|SOP 8|1,000||现货 a|86755|d|c|m",  // 1 accepted
        u"X|TI||||",                                            // 2 model
        u"LM'358|TI||||",                                       // 3 model (apostrophe)
        u"NE555|ST|||0",                                        // 4 quantity
        u"|||||",                                               // 5 blank
        u"lm358dr|ti|202401|SOP8|5,0|1|||",                     // 6 duplicate of 1, commas kept
        u"NE555|ST|||abc",                                      // 7 quantity
        u"BAV99|NXP|||3|1.5",                                   // 8 accepted
        u"BAV99|NXP|||7|",                                      // 9 duplicate of 8
    });
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));

    EXPECT_EQ(Accepted(check), (QStringList{U(u"LM358DR|TI|202401|SOP8|1000||现货a|0|d|c|m"),
                                            U(u"BAV99|NXP|||3|1.5||0")}));
    // Rejected rows keep their cells exactly as loaded, then the reason.
    EXPECT_EQ(Joined(check.ErrorRows()),
              (QStringList{U(u"X|TI||||||||||型号错误"), U(u"LM'358|TI||||||||||型号错误"),
                           U(u"NE555|ST|||0|||||||数量无效"), U(u"NE555|ST|||abc|||||||数量无效")}));
    // Duplicates are stored normalised, their quantity with its commas.
    EXPECT_EQ(Joined(check.DumpRows()),
              (QStringList{U(u"lm358dr|ti|202401|SOP8|5,0|1||0"), U(u"BAV99|NXP|||7|||0")}));
    // Nine rows minus the one blank gives TotalRow 8; four errors and two duplicates give
    // FilterRow 6.
    EXPECT_EQ(check.BlankRows(), 1);
    EXPECT_EQ(check.TotalRow(), 8);
    EXPECT_EQ(check.FilterRow(), 6);
    EXPECT_EQ(check.RepeatRow(), 2);
    EXPECT_EQ(check.FilterNote(),
              U(u"型号错误 : 第 2, 3 行 ；数量无效 : 第 4, 7 行 ；上传文件中重复 : 第 6, 9 行 ；"));
}

// The hash is injected: nullptr and a hash that returns 7 for every key must find the same
// duplicates, so matches rest on comparing the keys themselves.
TEST(StockCheck, DuplicatesFoundWhenEveryKeyHasTheSameHash) {
    auto grid = [] {
        return Grid({u"AA|TI|||1", u"BB|TI|||2", u"aa|ti|||3", u"CC|TI|||4", u"bb|TI|||5", u"CC|TI|||6", u"DD|TI|||7"});
    };
    for (TStockCheck::TKeyHash hash : {TStockCheck::TKeyHash(nullptr),
                                       TStockCheck::TKeyHash([](const QString&) { return std::size_t(7); })}) {
        TStockGrid g = grid();
        TStockCheck check(0, {}, {}, hash);
        ASSERT_TRUE(check.CheckRows(g));
        QStringList models;
        for (const TICRecord& r : check.AcceptedRows())
            models << r.Model;
        EXPECT_EQ(models, (QStringList{U(u"AA"), U(u"BB"), U(u"CC"), U(u"DD")}));
        // Rows 3 (aa), 5 (bb) and 6 (the second CC) repeat earlier keys.
        EXPECT_EQ(check.FilterNote(), U(u"上传文件中重复 : 第 3, 5, 6 行 ；"));
    }
}

// Only the first of two empty-model rows counts as a model error; the second counts as blank and
// is left out of TotalRow (1 + the LM358 row = 2).
TEST(StockCheck, EmptyFirstRowFailsTheModelRuleLaterOnesAreBlank) {
    TStockGrid grid = Grid({u"||||5", u"||||5", u"LM358|TI|||1"});
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    EXPECT_EQ(check.ErrorRows().size(), 1u);
    EXPECT_EQ(check.BlankRows(), 1);
    EXPECT_EQ(check.TotalRow(), 2);
    EXPECT_EQ(check.FilterNote(), U(u"型号错误 : 第 1 行 ；"));
}

// The model rule runs before the cut: 40 B + "%" has 41 characters and is rejected, while 39 B +
// "%" passes. Its "%" becomes U+FF05 and the length stays 40.
TEST(StockCheck, EachColumnIsCutToItsLengthAfterItsClean_up) {
    const QString longText = QString(50, QChar(u'A')) + QStringLiteral("%");
    QStringList row;
    row << QString(40, QChar(u'B')) + QStringLiteral("%");  // model rule sees 41 characters
    for (int c = 1; c < ICColumnCount; ++c)
        row << (c == 4 ? QStringLiteral("1") : longText);
    QStringList model40 = row;
    model40[0] = QString(39, QChar(u'B')) + QStringLiteral("%");
    TStockGrid grid{kHeader, row, model40};
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    ASSERT_EQ(check.ErrorRows().size(), 1u);
    ASSERT_EQ(check.AcceptedRows().size(), 1u);
    const TICRecord& r = check.AcceptedRows().front();
    EXPECT_EQ(r.Model, QString(39, QChar(u'B')) + U(u"\uFF05"));
    // Each column's length after the cut; quantity "1" and the location, set to "0" for kind 0,
    // have one character each.
    const int lengths[ICColumnCount] = {40, 40, 20, 20, 1, 20, 40, 1, 20, 20, 20};
    for (int c = 0; c < ICColumnCount; ++c)
        EXPECT_EQ(ICText(r, c).size(), lengths[c]) << c;
    // The price column, 50 A's and a "%", is cut to its first 20 characters, so the "%" is gone.
    EXPECT_EQ(r.Price, QString(20, QChar(u'A')));
    EXPECT_EQ(r.Dealer, QString(20, QChar(u'A')));
}

// With kind 2, " 86755 " is trimmed and kept because both lists name it. 754, 86021 and the row
// with no date fail the rule, while 86756, listed but not in code.dat, is accepted with location
// 0. Kind 0 accepts all five.
TEST(StockCheck, InStockRuleOnlyForInStockKind) {
    auto grid = [] {
        return Grid({
            u"LM358|TI|2024|SOP8|1||| 86755 ",  // listed, in code.dat
            u"NE555|ST|2024|DIP8|1|||754",      // too low
            u"BAV99|NXP|2024|SOT|1|||86021",    // not listed by the service
            u"LM317|ST||TO220|1|||86755",       // no product date
            u"TL431|TI|2024|SOT|1|||86756",     // listed, not in code.dat
        });
    };
    const QStringList ware = {U(u"86755"), U(u"86756"), U(u"755")};
    const QStringList codeDat = {U(u"86755")};

    TStockGrid inStockGrid = grid();
    TStockCheck inStock(2, ware, codeDat);
    ASSERT_TRUE(inStock.CheckRows(inStockGrid));
    EXPECT_EQ(Accepted(inStock), (QStringList{U(u"LM358|TI|2024|SOP8|1|||86755"), U(u"TL431|TI|2024|SOT|1|||0")}));
    EXPECT_EQ(inStock.FilterNote(), U(u"现货不符合规则 : 第 2, 3, 4 行 ；"));
    // The reason on the error row differs from the note's prefix for the same rule.
    EXPECT_EQ(inStock.ErrorRows().Row(inStock.ErrorRows().size() - 1).constLast(), U(u"现货不符合现货规则"));

    TStockGrid normalGrid = grid();
    TStockCheck normal(0, {}, codeDat);
    ASSERT_TRUE(normal.CheckRows(normalGrid));
    EXPECT_EQ(normal.AcceptedRows().size(), 5u);
    EXPECT_TRUE(normal.ErrorRows().empty());
}

// Sixty model errors: the note lists only rows 1 to 50, while ErrorRows and FilterRow keep all 60.
TEST(StockCheck, ErrorNotesNameFiftyRowsFilesHoldAll) {
    TStockGrid grid{kHeader};
    for (int i = 0; i < 60; ++i)
        grid.push_back({QStringLiteral("X")});
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    EXPECT_EQ(check.ErrorRows().size(), 60u);
    EXPECT_EQ(check.FilterRow(), 60);
    const QString note = check.FilterNote();
    EXPECT_TRUE(note.startsWith(U(u"型号错误 : 第 1, 2, 3,")));
    EXPECT_TRUE(note.endsWith(U(u", 49, 50 行 ；"))) << note.toStdString();
}

// A stop callback that returns true makes CheckRows return false; 5000 rows give it work to stop.
TEST(StockCheck, StopEndsTheCheckUnfinished) {
    TStockGrid grid{kHeader};
    for (int i = 0; i < 5000; ++i)
        grid.push_back({QStringLiteral("LM%1").arg(i), QString(), QString(), QString(), QStringLiteral("1")});
    TStockCheck check(0, {}, {});
    EXPECT_FALSE(check.CheckRows(grid, [] { return true; }));
}

// Rows are checked in batches on several threads: what depends on row
// order (which of two duplicates is kept, the notes' row numbers, the
// order of every result list) must come out as one pass down the list gives.
TEST(StockCheck, LongListsKeepRowOrderAcrossTheirBatches) {
    // Every 97th row has quantity 0. Every 89th row after row 1000 repeats, in lower case, the
    // model from 1000 rows before. Rows that are both, such as 8633, count as quantity errors.
    constexpr int kRows = 20000;
    TStockGrid grid{kHeader};
    QStringList accepted, errors, dumps;
    QList<int> qtyErrorRows, doubleRows;
    for (int i = 1; i <= kRows; ++i) {
        QString model = QStringLiteral("LM%1").arg(i);
        QString qty = QString::number(i);
        if (i % 97 == 0)
            qty = QStringLiteral("0");
        // Repeats a row some thousand rows back, in another batch.
        else if (i % 89 == 0 && i > 1000)
            model = QStringLiteral("lm%1").arg(i - 1000);
        grid.push_back({model, QStringLiteral("TI"), QString(), QString(), qty});
    }
    // What a pass down the list gives.
    QSet<QString> keys;
    for (int i = 1; i <= kRows; ++i) {
        // Data row i is grid index i, because index 0 is the header.
        const QStringList& row = grid[std::size_t(i)];
        // Quantity is tested before the key, so a repeat of a row that was rejected for its
        // quantity is itself accepted.
        if (row[4] == QLatin1String("0")) {
            qtyErrorRows.append(i);
            continue;
        }
        const QString key = row[0].toUpper();
        if (keys.contains(key)) {
            doubleRows.append(i);
            dumps.append(row[0]);
        } else {
            keys.insert(key);
            accepted.append(row[0]);
        }
    }
    // Well over a hundred duplicates make sure many of them cross batch borders.
    ASSERT_GT(doubleRows.size(), 100);

    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    ASSERT_EQ(check.AcceptedRows().size(), std::size_t(accepted.size()));
    for (std::size_t k = 0; k < check.AcceptedRows().size(); ++k)
        ASSERT_EQ(check.AcceptedRows()[k].Model, accepted[qsizetype(k)]) << k;
    ASSERT_EQ(check.DumpRows().size(), std::size_t(dumps.size()));
    for (std::size_t k = 0; k < check.DumpRows().size(); ++k)
        ASSERT_EQ(check.DumpRows().Text(k, 0), dumps[qsizetype(k)]) << k;
    ASSERT_EQ(check.ErrorRows().size(), std::size_t(qtyErrorRows.size()));
    EXPECT_EQ(check.RepeatRow(), doubleRows.size());
    EXPECT_EQ(check.FilterRow(), doubleRows.size() + qtyErrorRows.size());

    // The row numbers the note shows for one rule: at most MaxListedRows, joined by ", ".
    auto listed = [](const QList<int>& rows) {
        QStringList first;
        for (int k = 0; k < std::min<qsizetype>(rows.size(), MaxListedRows); ++k)
            first.append(QString::number(rows[k]));
        return first.join(QStringLiteral(", "));
    };
    // Quantity errors come before duplicates in the note, whatever order they occur in among the
    // rows.
    EXPECT_EQ(check.FilterNote(), QString::fromUtf8(QtyErrorPrefix) + listed(qtyErrorRows) + U(u" 行 ；") +
                                      QString::fromUtf8(DoubleErrorPrefix) + listed(doubleRows) + U(u" 行 ；"));
}

// Each test gets a fresh temporary folder; File gives a path in it.
class ResultFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString File(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// Long tables are written in runs built side by side: the lines must land
// in order, each once.
TEST_F(ResultFiles, LongTablesKeepTheirLineOrder) {
    constexpr std::size_t kRows = 10007;
    WriteCsvTable(File(RightFileName), {QStringLiteral("n")}, kRows, [](std::size_t i, TCsvLine& line) {
        line.Field(QString::number(i));
        // Every third cell holds a comma, so it must come out quoted.
        line.Field(i % 3 == 0 ? U(u"深圳,福田") : U(u"现货"));
    });
    const QStringList lines = ReadAnsi(File(RightFileName)).split(QStringLiteral("\r\n"));
    // 10007 rows + the header + the empty text after the final CRLF = 10009 parts.
    ASSERT_EQ(lines.size(), qsizetype(kRows) + 2);  // the header, and nothing after the last line end
    for (std::size_t i = 0; i < kRows; ++i)
        ASSERT_EQ(lines[qsizetype(i) + 1], QString::number(i) + (i % 3 == 0 ? U(u",\"深圳,福田\"") : U(u",现货")));
    EXPECT_TRUE(lines.last().isEmpty());
}

// Lines are written straight as bytes of the code page; a text that its
// tables do not give (a character GBK lacks, half a surrogate pair) takes
// its run through the converter: the file is what the converter makes of
// the whole text, whichever run the text is in.
TEST_F(ResultFiles, TextsTheCodePageLacksAreWrittenAsTheConverterWrites) {
    // Each odd text sits in row 700 of 1500, so it falls in one run among others.
    const QString lacking[] = {U(u"😀"), QString(QChar(u'\xD83D')), U(u"Ǹ"), U(u"\"引\"号,€")};
    for (const QString& odd : lacking) {
        SCOPED_TRACE(odd.toStdString());
        constexpr std::size_t kRows = 1500;
        auto cell = [&](std::size_t i) { return i == 700 ? U(u"型号") + odd : U(u"现货%1").arg(i); };
        WriteCsvTable(File(DumpFileName), {QStringLiteral("h")}, kRows, [&](std::size_t i, TCsvLine& line) {
            line.Field(QString::number(i));
            line.Field(cell(i));
        });
        // The expected bytes: the same lines built through TCsvLine into one text and converted
        // whole by ToAnsi.
        std::u16string text;
        TCsvLine header(text);
        header.Field(QStringLiteral("h"));
        header.End();
        for (std::size_t i = 0; i < kRows; ++i) {
            TCsvLine line(text);
            line.Field(QString::number(i));
            line.Field(cell(i));
            line.End();
        }
        QFile f(File(DumpFileName));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), platform::ToAnsi(QStringView(text.data(), qsizetype(text.size()))));
    }
}

TEST_F(ResultFiles, ThreeFilesQuotedInTheAnsiCodePage) {
    // Row 1's model is set to AD,620 on the next line; row 3 has the same model, so it goes to
    // dump.csv, and "X" fails the model rule.
    TStockGrid grid = Grid({u"\"AD,620\"|A&B|||2||||say \"hi\"", u"X", u"AD,620|A&B|||3"});
    grid[1][0] = QStringLiteral("AD,620");
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    check.SaveResults(dir.path());

    const QString header = kHeader.join(QLatin1Char(','));
    // Fields holding a comma or a quote are wrapped in quotes, with inner quotes doubled; lines
    // end in CRLF.
    EXPECT_EQ(ReadAnsi(File(RightFileName)), header + U(u"\r\n\"AD,620\",A&B,,,2,,,0,\"say \"\"hi\"\"\",,\r\n"));
    // The error file's header gains one more column for the reason.
    EXPECT_EQ(ReadAnsi(File(ErrorFileName)), header + U(u",错误说明\r\nX,,,,,,,,,,,型号错误\r\n"));
    EXPECT_EQ(ReadAnsi(File(DumpFileName)), header + U(u"\r\n\"AD,620\",A&B,,,3,,,0,,,\r\n"));
    QFile right(File(RightFileName));
    ASSERT_TRUE(right.open(QIODevice::ReadOnly));
    EXPECT_TRUE(right.readAll().startsWith(QByteArray::fromHex("d0cdbac52c")));  // "型号," in GBK
}

// A leftover error.csv from an earlier run is removed when no rows fail, and no dump.csv is made;
// right.csv still gets its header.
TEST_F(ResultFiles, HeaderOnlyListLeavesNoEarlierErrorFile) {
    {
        QFile stale(File(ErrorFileName));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("earlier run\r\n");
    }
    TStockGrid grid{kHeader};
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    check.SaveResults(dir.path());
    EXPECT_EQ(check.TotalRow(), 0);
    EXPECT_EQ(check.FilterNote(), QString());
    EXPECT_EQ(ReadAnsi(File(RightFileName)), kHeader.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
    EXPECT_FALSE(QFile::exists(File(ErrorFileName)));
    EXPECT_FALSE(QFile::exists(File(DumpFileName)));
}

// A folder named like error.csv blocks that file, so SaveResults throws EResultFileError.
TEST_F(ResultFiles, AFileThatCannotBeWrittenKeepsTheOldOne) {
    {
        QFile old(File(RightFileName));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    // A folder in the way of the new file's rename stands for a locked file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(ErrorFileName)));
    TStockGrid grid = Grid({u"LM358|TI|||1", u"X"});
    TStockCheck check(0, {}, {});
    ASSERT_TRUE(check.CheckRows(grid));
    EXPECT_THROW(check.SaveResults(dir.path()), EResultFileError);
    EXPECT_TRUE(QFileInfo(File(ErrorFileName)).isDir());
    // right.csv is the only regular file afterwards, so no partly written file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QLatin1String(RightFileName)});
    // A target folder that does not exist throws too, even with zero rows.
    EXPECT_THROW(WriteCsvTable(dir.filePath(QStringLiteral("no/such/folder/x.csv")), kHeader, 0, {}),
                 EResultFileError);
}

}  // namespace
