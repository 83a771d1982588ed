// The comparison of checked rows with the cache, over a real SQLite cache.
#include "stock/sync/uCompareIC.h"
#include "stock/lists/uICRules.h"

#include <QTemporaryDir>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <set>

using namespace stock;

namespace {

// Describes one row seeded into the cache. rec and inStock become IsRecommended and IsInStock.
// Quantity and price default to the same texts Rec uses, so a listed row of the same model
// compares as unchanged.
struct Cached {
    const char* guid;
    const char* model;
    int rec;
    int inStock;
    const char* quantity = "100";
    const char* price = "1.5";
};

// Productor, date, package and location are fixed, so two rows differ in key only by model; the
// defaults match Cached so that an unchanged row compares equal.
TICRecord Rec(const char* model, const char* quantity = "100", const char* price = "1.5") {
    TICRecord r;
    r.Model = QString::fromUtf8(model);
    r.Productor = QStringLiteral("TI");
    r.ProductDate = QStringLiteral("24+");
    r.Package = QStringLiteral("SOP8");
    r.Quantity = QString::fromUtf8(quantity);
    r.Price = QString::fromUtf8(price);
    r.StoreLocation = QStringLiteral("0");
    return r;
}

TICRecordList List(std::initializer_list<TICRecord> rows) { return TICRecordList(rows); }

// One comparison over a fresh cache holding the given rows.
struct CompareRun {
    // The cache file lives in this temporary directory and goes with it when the run is destroyed.
    QTemporaryDir dir;
    TImportICDBAction db;
    TICRecordList accepted;
    TCompareInput in;
    QStringList log;
    // Counter behind NewGuid, so the first GUID handed out is "NEW1" and the second "NEW2".
    int guids = 0;

    // Opens a fresh cache file in the temporary directory and inserts each Cached row in the order
    // given, which later tests rely on for "first cached row" behaviour.
    explicit CompareRun(std::initializer_list<Cached> cached) {
        db.OpenDatabase(dir.filePath(QStringLiteral("S_1")), {});
        for (const Cached& c : cached) {
            const TICRecord r = Rec(c.model);
            TCacheRow row;
            row.Model = r.Model.toLower();  // keys match without regard to a..z case
            row.Productor = r.Productor;
            row.ProductDate = r.ProductDate;
            row.Package = r.Package;
            row.StoreLocation = r.StoreLocation;
            row.Quantity = QString::fromUtf8(c.quantity);
            row.Price = QString::fromUtf8(c.price);
            row.GUID = QString::fromLatin1(c.guid);
            row.IsRecommended = c.rec;
            row.IsInStock = c.inStock;
            db.InsertStock(row);
        }
        // A pointer to the member, so rows pushed or assigned after construction are still the
        // ones Go compares.
        in.AcceptedRows = &accepted;
        // The default of 100 per kind keeps any test from being limited by quota unless it sets
        // its own.
        in.Quotas = {100, 100, 100};
        // The lambdas capture this, so a CompareRun must stay where it was built; a copy's
        // callbacks would still reach the original.
        in.AllRows = [this](const TImportICDBAction::TRowSink& s) { db.SelectAll(s); };
        in.NewGuid = [this] { return QStringLiteral("NEW%1").arg(++guids); };
        // The collected lines are read back by index: log[0] is an available-total line, log[1]
        // the delete count, log[2] the per-kind delete counts.
        in.Log = [this](const QString& t) { log << t; };
    }
    TCompareResult Go() { return CompareStock(in); }
    // A second copy of a cached row, as a cache of an earlier version may
    // hold it (the cache itself keeps a GUID once).
    void Copy(const char* guid, const char* model) {
        // A second, raw connection to the same file bypasses InsertStock and duplicates one stored
        // row as it stands. The model is lowercased to match the stored form, and the ASSERT
        // proves exactly one row was copied; on failure it returns only from Copy.
        SQLite::Database raw(db.FileName().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(raw, "INSERT INTO Stock(Model,Productor,ProductDate,Package,StoreLocation,Quantity,Price,"
                                  "GUID,IsRecommended,IsInStock) SELECT Model,Productor,ProductDate,Package,"
                                  "StoreLocation,Quantity,Price,GUID,IsRecommended,IsInStock FROM Stock "
                                  "WHERE GUID=? AND Model=? LIMIT 1");
        st.bind(1, guid);
        st.bind(2, QString::fromUtf8(model).toLower().toStdString());
        ASSERT_EQ(st.exec(), 1);
    }
};

// Reads the GUIDs of a send list in list order, so tests can compare that order.
QStringList Guids(const TSendList& list) {
    QStringList out;
    for (const TSendRow& r : list)
        out << r.Guid.Text();
    return out;
}

// The delete list is read by index through Guid(i), again in list order.
QStringList Guids(const TDeleteList& list) {
    QStringList out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out << list.Guid(i).toString();
    return out;
}

// Which checked row each sent row is.
std::vector<std::uint32_t> Rows(const TSendList& list) {
    std::vector<std::uint32_t> out;
    for (const auto& r : list)
        out.push_back(r.Row);
    return out;
}

// Each pair is (IsRecommended, IsInstock), the same order as sentFlags and the expected vectors.
// Across the cases, (2,2) is sent for normal, (1,2) for advantage and (2,1) for in-stock.
std::vector<std::pair<int, int>> Flags(const TSendList& list) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : list)
        out.emplace_back(r.IsRecommended, r.IsInstock);
    return out;
}

}  // namespace

// One cached row "OLD" shares the listed row's key. Depending on kind, flags and quota, the row is
// left alone (counted in UnUpdateRow), updated, or moved to the chosen kind. Example "advantage,
// normal row moves": a normal (2,2) row, unchanged, with one advantage place, is sent in
// KindChangeList as (1,2); with no advantage place it stays.
TEST(CompareIC, RowAlreadyOnlineByKindAndRelation) {
    enum Outcome { Untouched, Update, KindChange };
    struct Case {
        const char* name;
        int kind;
        int rec, inStock;  // the online row's flags
        bool changed;
        TKindQuotas quotas;
        Outcome outcome;
        std::pair<int, int> sentFlags;
    };
    const Case cases[] = {
        {"normal, same kind, unchanged", skNormal, 2, 2, false, {9, 9, 9}, Untouched, {}},
        {"normal, same kind, changed", skNormal, 2, 2, true, {9, 9, 9}, Update, {2, 2}},
        {"normal, advantage row changed", skNormal, 1, 2, true, {9, 9, 9}, Untouched, {}},
        {"advantage, same kind, changed", skAdvantage, 1, 2, true, {9, 9, 9}, Update, {1, 2}},
        {"advantage, normal row moves", skAdvantage, 2, 2, false, {9, 1, 9}, KindChange, {1, 2}},
        {"advantage, no room to move", skAdvantage, 2, 2, true, {9, 0, 9}, Untouched, {}},
        {"advantage, in-stock row stays", skAdvantage, 2, 1, true, {9, 9, 9}, Untouched, {}},
        {"in-stock, normal row moves", skInStock, 2, 2, false, {9, 9, 1}, KindChange, {2, 1}},
        {"in-stock, advantage row moves", skInStock, 1, 2, false, {9, 9, 1}, KindChange, {2, 1}},
        {"in-stock, no room to move", skInStock, 2, 2, true, {9, 9, 0}, Untouched, {}},
        {"all, changed keeps its kind", skAll, 1, 2, true, {0, 0, 0}, Update, {1, 2}},
        {"all, unchanged", skAll, 2, 1, false, {9, 9, 9}, Untouched, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({{"OLD", "LM358", c.rec, c.inStock}});
        // A price of "1.6" against the cached "1.5" is the only thing that makes the row changed.
        run.accepted.push_back(Rec("LM358", "100", c.changed ? "1.6" : "1.5"));
        run.in.StockKind = c.kind;
        run.in.UploadMode = umUpdate;
        run.in.Quotas = c.quotas;
        const TCompareResult r = run.Go();
        EXPECT_TRUE(r.NewList.empty());
        EXPECT_EQ(r.UnUpdateRow, c.outcome == Untouched ? 1 : 0);
        EXPECT_EQ(r.UpdateStatusCount, c.outcome == KindChange ? 1 : 0);
        // Update and KindChange results land in different lists; this picks the one the outcome
        // should have filled.
        const TSendList& sent = c.outcome == Update ? r.UpdateList : r.KindChangeList;
        EXPECT_EQ(r.UpdateList.size() + r.KindChangeList.size(), c.outcome == Untouched ? 0u : 1u);
        if (c.outcome != Untouched) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(Flags(sent)[0], c.sentFlags);
            // A re-sent row always carries a fresh GUID from NewGuid, never the online one. Row 0
            // is its index in the accepted list.
            EXPECT_EQ(sent[0].Guid, QStringLiteral("NEW1"));
            EXPECT_EQ(sent[0].Row, 0u);
            // The online original is deleted with the other deletions.
            EXPECT_EQ(Guids(r.DeleteList), QStringList{"OLD"});
            EXPECT_EQ(r.DeleteList[0].Model, QStringLiteral("LM358"));
        } else {
            EXPECT_TRUE(r.DeleteList.empty());
        }
    }
}

// The cached price is "1.5a" in every case, so only the texts in the table decide whether the row
// counts as changed.
TEST(CompareIC, ChangesAreExactTexts) {
    struct Case { const char* cachedQty; const char* quantity; const char* price; bool changed; };
    const Case cases[] = {
        {"100", "0100", "1.5a", true},  // compared as text, not as number
        {"100", "100", "1.5a", false},
        {"100", "100", "1.5A", true},   // letter case counts
        {"", "0", "1.5a", false},       // an empty cached quantity reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " " + c.price);
        CompareRun run({{"OLD", "LM358", 2, 2, c.cachedQty, "1.5a"}});
        run.accepted.push_back(Rec("LM358", c.quantity, c.price));
        run.in.StockKind = skNormal;
        EXPECT_EQ(run.Go().UpdateList.size(), c.changed ? 1u : 0u);
    }
}

// Worked case "in-stock beyond its own goes as normal": with a total of 3 and one in-stock place,
// four rows send (2,1), then two rows as (2,2), and the fourth is not sent. KindCount[2] still
// reads 4.
TEST(CompareIC, NewRowsWithinQuotas) {
    struct Case {
        const char* name;
        int kind;
        TKindQuotas quotas;
        int rows;
        std::vector<std::pair<int, int>> sent;
        // Per the table, index 0 counts normal and "all", 1 counts advantage, and 2 counts
        // in-stock.
        int counter;  // the kind counter every row counts against
    };
    const Case cases[] = {
        {"no total quota sends nothing", skNormal, {0, 5, 5}, 2, {}, 0},
        {"normal within total", skNormal, {2, 0, 0}, 3, {{2, 2}, {2, 2}}, 0},
        {"in-stock beyond its own goes as normal", skInStock, {3, 0, 1}, 4, {{2, 1}, {2, 2}, {2, 2}}, 2},
        {"advantage beyond its own goes as normal", skAdvantage, {2, 1, 0}, 3, {{1, 2}, {2, 2}}, 1},
        {"in-stock limited by the total", skInStock, {1, 0, 5}, 3, {{2, 1}}, 2},
        {"all counts as normal", skAll, {1, 0, 0}, 2, {{2, 2}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({});
        for (int i = 0; i < c.rows; ++i)
            run.accepted.push_back(Rec(QStringLiteral("M%1").arg(i).toUtf8().constData()));
        run.in.StockKind = c.kind;
        run.in.Quotas = c.quotas;
        const TCompareResult r = run.Go();
        EXPECT_EQ(Flags(r.NewList), c.sent);
        EXPECT_EQ(r.KindCount[c.counter], c.rows);  // rows not sent count too
    }
}

// The changed LM358 row is re-sent even with every quota at zero, while the new row (whose model
// happens to read "NEW1") is not sent.
TEST(CompareIC, QuotaZeroStillSendsChangedRows) {
    CompareRun run({{"OLD", "LM358", 2, 2}});
    run.accepted = List({Rec("LM358", "5"), Rec("NEW1")});
    run.in.StockKind = skNormal;
    run.in.Quotas = {0, 0, 0};
    const TCompareResult r = run.Go();
    EXPECT_EQ(r.UpdateList.size(), 1u);
    EXPECT_EQ(Guids(r.DeleteList), QStringList{"OLD"});
    EXPECT_TRUE(r.NewList.empty());
    EXPECT_EQ(r.Quotas.Total, 0);  // an original's deletion raises no quota
}

// The rows the list no longer has come first, then the originals of the
// rows sent again, in list order; the log counts only the former.
TEST(CompareIC, OriginalsOfChangedRowsFollowTheRowsTheListLost) {
    // GONE, an in-stock row missing from the list, is deleted and frees one in-stock place. That
    // lets the unchanged normal MOVE row move kind, so its original K is deleted too. The changed
    // normal LM358 row finds no in-stock room and stays, leaving UpdateList empty.
    CompareRun run({{"GONE", "OLDROW", 2, 1}, {"K", "MOVE", 2, 2}, {"U", "LM358", 2, 2}});
    run.accepted = List({Rec("MOVE"), Rec("LM358", "7")});
    run.in.StockKind = skInStock;
    run.in.UploadMode = umDeleteAll;
    run.in.DeleteAll = true;
    run.in.Quotas = {0, 0, 0};
    const TCompareResult r = run.Go();
    // The deleted in-stock row makes room for one move; the second normal row stays.
    EXPECT_EQ(Guids(r.DeleteList), (QStringList{"GONE", "K"}));
    EXPECT_EQ(Guids(r.KindChangeList), QStringList{"NEW1"});
    EXPECT_EQ(Rows(r.KindChangeList), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(r.UpdateList.empty());
    // The count is 1: only GONE, even though K is on the delete list as well.
    EXPECT_EQ(run.log[1], QStringLiteral("要删除列表的数目：1"));

    // Under the normal kind, NE555 comes first in the list, so its original U2 follows GONE before
    // U. NormalDeletes counts only GONE.
    CompareRun normal({{"GONE", "OLDROW", 2, 2}, {"U", "LM358", 2, 2}, {"U2", "NE555", 2, 2}});
    normal.accepted = List({Rec("NE555", "8"), Rec("LM358", "7")});
    normal.in.StockKind = skNormal;
    normal.in.UploadMode = umDeleteAll;
    normal.in.DeleteAll = true;
    const TCompareResult n = normal.Go();
    EXPECT_EQ(Guids(n.DeleteList), (QStringList{"GONE", "U2", "U"}));
    EXPECT_EQ(Guids(n.UpdateList), (QStringList{"NEW1", "NEW2"}));
    EXPECT_EQ(Rows(n.UpdateList), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(n.NormalDeletes, 1);
}

// Each deletion adds one to Total and to its own kind's quota. In "delete all", N, A, X, AX and Z
// go: N counts as normal, A and AX as advantage, X as in-stock, and Z in no counter. That makes
// Total 10 + 4 = 14.
TEST(CompareIC, DeletionsByModeAndTheQuotaTheyFree) {
    struct Case {
        const char* name;
        int mode;
        bool deleteOther, deleteAll;
        std::set<QString> deleted;
        int normal, advantage, inStock;
    };
    // Cached: the list's own row, and one row each of normal, advantage,
    // in-stock, both flags and no flags, none of them in the list.
    const Case cases[] = {
        {"update only", umUpdate, false, false, {}, 0, 0, 0},
        {"keep in-stock", umKeepInStock, true, false, {"N", "A", "Z"}, 1, 1, 0},
        {"keep advantage", umKeepAdvantage, true, false, {"N", "X", "Z"}, 1, 0, 1},
        {"keep both", umKeepBoth, true, false, {"N", "Z"}, 1, 0, 0},
        {"delete all", umDeleteAll, false, true, {"N", "A", "X", "AX", "Z"}, 1, 2, 1},
        {"no option", umNone, false, false, {}, 0, 0, 0},
        {"no option but a stale radio", umNone, true, false, {}, 0, 0, 0},
    };
    // The "stale radio" case shows the mode governs: DeleteOther set with umNone deletes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({{"KEEP", "LM358", 2, 2}, {"N", "N1", 2, 2}, {"A", "A1", 1, 2}, {"X", "X1", 2, 1},
                 {"AX", "AX1", 1, 1}, {"Z", "Z1", 0, 0}});
        run.accepted.push_back(Rec("LM358"));
        run.in.StockKind = skAll;
        run.in.UploadMode = c.mode;
        run.in.DeleteOther = c.deleteOther;
        run.in.DeleteAll = c.deleteAll;
        run.in.Quotas = {10, 20, 30};
        const TCompareResult r = run.Go();
        const QStringList g = Guids(r.DeleteList);
        EXPECT_EQ(std::set<QString>(g.begin(), g.end()), c.deleted);
        EXPECT_EQ(r.NormalDeletes, c.normal);
        EXPECT_EQ(r.AdvantageDeletes, c.advantage);
        EXPECT_EQ(r.InStockDeletes, c.inStock);
        EXPECT_EQ(r.Quotas.Total, 10 + c.normal + c.advantage + c.inStock);
        EXPECT_EQ(r.Quotas.Advantage, 20 + c.advantage);
        EXPECT_EQ(r.Quotas.InStock, 30 + c.inStock);
        // The list's own unchanged LM358 row is counted as not updated in every case.
        EXPECT_EQ(r.UnUpdateRow, 1);
        ASSERT_EQ(run.log.size(), 3);
        EXPECT_EQ(run.log[1], QStringLiteral("要删除列表的数目：%1").arg(c.deleted.size()));
        EXPECT_EQ(run.log[2], QStringLiteral("普通库存删除数：%1，优势库存删除数：%2，现货库存删除数：%3")
                                  .arg(c.normal).arg(c.advantage).arg(c.inStock));
    }
}

// Only the three normal rows are deleted; the advantage row A is outside the chosen kind. Their
// three freed places let rows 0 to 2 of the four new rows go out, and log[0] reports 3.
TEST(CompareIC, DeletionsOnlyReachTheChosenKindAndFreeQuotaForNewRows) {
    CompareRun run({{"N1", "N1", 2, 2}, {"N2", "N2", 2, 2}, {"N3", "N3", 2, 2}, {"A", "A1", 1, 2}});
    for (const char* m : {"M1", "M2", "M3", "M4"})
        run.accepted.push_back(Rec(m));
    run.in.StockKind = skNormal;
    run.in.UploadMode = umDeleteAll;
    run.in.DeleteAll = true;
    run.in.Quotas = {0, 0, 0};
    const TCompareResult r = run.Go();
    EXPECT_EQ(Guids(r.DeleteList), (QStringList{"N1", "N2", "N3"}));
    EXPECT_EQ(Rows(r.NewList), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(run.log[0], QStringLiteral("可用库存总数_2：3"));
}

// No accepted rows are pushed, so even delete-all removes nothing.
TEST(CompareIC, ListWithoutRowsDeletesNothing) {
    CompareRun run({{"N1", "N1", 2, 2}});
    run.in.StockKind = skNormal;
    run.in.UploadMode = umDeleteAll;
    run.in.DeleteAll = true;
    EXPECT_TRUE(run.Go().DeleteList.empty());
}

// Both cached rows share one key. FIRST, quantity "100", is compared with the listed "7" and is
// re-sent; SECOND would have matched, but it is not compared and is deleted as a further copy.
TEST(CompareIC, FirstCachedRowOfAKeyWins) {
    CompareRun run({{"FIRST", "LM358", 2, 2, "100"}, {"SECOND", "LM358", 2, 2, "7"}});
    run.accepted.push_back(Rec("LM358", "7"));
    run.in.StockKind = skNormal;
    const TCompareResult r = run.Go();
    // The first row is compared and sent again; the second, a further copy
    // of the listed key, goes as well.
    EXPECT_EQ(Guids(r.DeleteList), (QStringList{"FIRST", "SECOND"}));
    EXPECT_EQ(r.UpdateList.size(), 1u);
    EXPECT_EQ(r.UpdateList[0].Original, 0u);
}

// Each setup either repeats a key in the list under delete-all or yields an empty GUID for a new
// row. Every such run returns false, empties the result, ends the log with the comparison-failure
// prefix, and reports exactly one message through the separate message callback.
TEST(CompareIC, FaultsFailTheRun) {
    struct Case {
        const char* name;
        std::function<void(CompareRun&)> setUp;
    };
    const Case cases[] = {
        {"two list rows with one key under a delete option, both online",
         [](CompareRun& r) { r.accepted = List({Rec("lm358"), Rec("LM358")}); }},
        {"two list rows with one key under a delete option, neither online",
         [](CompareRun& r) { r.accepted = List({Rec("x"), Rec("X")}); }},
        {"no GUID to give a new row",
         [](CompareRun& r) {
             r.accepted = List({Rec("NEWROW")});
             r.in.NewGuid = [] { return QString(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({{"G", "LM358", 2, 2}});
        run.in.UploadMode = umDeleteAll;
        run.in.DeleteAll = true;
        c.setUp(run);
        TCompareResult result;
        result.NewList.resize(3);  // a failed run leaves no work behind
        QStringList messages;
        EXPECT_FALSE(RunCompareIC(run.in, &result, run.in.Log, [&](const QString& t) { messages << t; }));
        EXPECT_TRUE(result.NewList.empty());
        ASSERT_FALSE(run.log.isEmpty());
        EXPECT_TRUE(run.log.last().startsWith(QStringLiteral("库存比对 : "))) << run.log.last().toStdString();
        EXPECT_EQ(messages, QStringList{QStringLiteral("库存版本比对失败!")});
    }
}

// RowKey uppercases only ASCII letters of the model and joins it with the other four parts by "_",
// so "abc-z" becomes "ABC-Z_P_D_K_S". NewGuidText gives a 36-character uppercase random UUID
// without braces, different on each call.
TEST(CompareIC, KeyCapitalisesOnlyAsciiLetters) {
    struct Case { QString model; QString key; };
    const Case cases[] = {
        {QStringLiteral("abc-z"), QStringLiteral("ABC-Z_P_D_K_S")},
        {QStringLiteral("é"), QStringLiteral("é_P_D_K_S")},
        {QStringLiteral("ｂ型"), QStringLiteral("ｂ型_P_D_K_S")},  // full-width letters stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowKey(c.model, "p", "d", "k", "s"), c.key);
    const QString g = NewGuidText();
    EXPECT_EQ(g.size(), 36);
    EXPECT_EQ(g, g.toUpper());
    EXPECT_FALSE(g.startsWith(QLatin1Char('{')));
    EXPECT_FALSE(QUuid::fromString(g).isNull());
    EXPECT_EQ(QUuid::fromString(g).version(), QUuid::Random);
    EXPECT_NE(NewGuidText(), g);
}

// The ghost of a run stopped between two blocks: a GUID the cache holds
// twice is named once among the deletions, and the service deletes it.
TEST(CompareIC, ADeleteListNamesEachGuidOnce) {
    // Copy makes the cache hold GHOST twice. The delete list still names it once, and
    // NormalDeletes is 2: GHOST and N1.
    CompareRun run({{"GHOST", "LM358", 2, 2}, {"N1", "NE555", 2, 2}});
    run.Copy("GHOST", "LM358");
    run.accepted.push_back(Rec("OTHER"));
    run.in.StockKind = skNormal;
    run.in.UploadMode = umDeleteAll;
    run.in.DeleteAll = true;
    const TCompareResult r = run.Go();
    EXPECT_EQ(Guids(r.DeleteList), (QStringList{"GHOST", "N1"}));
    EXPECT_EQ(r.NormalDeletes, 2);
}

// However a key came to be online twice, the list wants it once: further
// online rows of a listed key go, in every mode and kind, and the row
// compared with the list is the first.
TEST(CompareIC, FurtherOnlineRowsOfAListedKeyAreDeleted) {
    // The cache holds FIRST twice, SECOND with quantity "7", THIRD as an advantage row, and ALONE
    // under another key. Only FIRST is compared with the listed row. When it is changed under
    // delete-all it goes too, and NEW1 replaces it.
    struct Case {
        const char* name;
        int mode;
        const char* quantity;  // of the listed row
        QStringList deleted;
        QStringList updated;
    };
    const Case cases[] = {
        {"unchanged, update only", umUpdate, "100", {"SECOND", "THIRD"}, {}},
        {"unchanged, no option", umNone, "100", {"SECOND", "THIRD"}, {}},
        {"changed, delete all", umDeleteAll, "7", {"FIRST", "SECOND", "THIRD"}, {"NEW1"}},
        // SECOND is of the chosen kind too: it goes once, and frees no
        // quota for new rows (the list's row holds its key).
        {"unchanged, delete all", umDeleteAll, "100", {"SECOND", "THIRD"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({{"FIRST", "LM358", 2, 2}, {"SECOND", "LM358", 2, 2, "7"}, {"THIRD", "LM358", 1, 2},
                        {"ALONE", "NE555", 2, 2}});
        run.Copy("FIRST", "LM358");
        run.accepted.push_back(Rec("LM358", c.quantity));
        run.accepted.push_back(Rec("NE555"));
        run.in.StockKind = skNormal;
        run.in.UploadMode = c.mode;
        run.in.DeleteAll = c.mode == umDeleteAll;
        const TCompareResult r = run.Go();
        const QStringList g = Guids(r.DeleteList);
        EXPECT_EQ(std::set<QString>(g.begin(), g.end()), std::set<QString>(c.deleted.begin(), c.deleted.end()));
        // Comparing the size as well as the set proves no GUID is named twice, including FIRST's
        // copy.
        EXPECT_EQ(g.size(), c.deleted.size());
        EXPECT_EQ(Guids(r.UpdateList), c.updated);
        EXPECT_TRUE(r.NewList.empty());
        // Removing extra copies of a listed key adds nothing to any kind's delete count.
        EXPECT_EQ(r.NormalDeletes + r.AdvantageDeletes + r.InStockDeletes, 0);
    }
}

// Kind "all": a row whose original went online while its replacement did
// not is new to the next run, and goes online with the kind its note kept.
TEST(CompareIC, ANewRowOfAKindNoteKeepsThatKind) {
    CompareRun run({});
    run.accepted = List({Rec("WASADV"), Rec("WASSTOCK"), Rec("PLAIN")});
    run.in.StockKind = skAll;
    // The sink receives a row key with (IsRecommended, IsInStock) flags. Under skAll, a new row
    // whose key has a note is sent with those flags, and an unnoted row as (2,2).
    run.in.PendingKinds = [](const TImportICDBAction::TPendingKindSink& sink) {
        sink(DuplicateKey(Rec("WASADV")), 1, 2);
        sink(DuplicateKey(Rec("WASSTOCK")), 2, 1);
    };
    const TCompareResult r = run.Go();
    EXPECT_EQ(Flags(r.NewList), (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {2, 2}}));

    // Another kind chooses the kind itself.
    CompareRun normal({});
    normal.accepted = List({Rec("WASADV")});
    normal.in.StockKind = skNormal;
    // The same notes are reused to show that skNormal ignores them.
    normal.in.PendingKinds = run.in.PendingKinds;
    EXPECT_EQ(Flags(normal.Go().NewList), (std::vector<std::pair<int, int>>{{2, 2}}));
}

// A note's kind is taken only while that kind has room under the amounts the
// run knows; beyond them the row goes as a normal one, as any new row does.
TEST(CompareIC, AKindNoteAppliesOnlyWhereItsKindHasRoom) {
    using F = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        TKindQuotas quotas;  // total, advantage, in-stock
        F flags;
    };
    // In "one advantage place, no in-stock one", ADV1 takes (1,2), ADV2 finds no advantage room
    // and goes as (2,2), and STOCK falls to (2,2). In "a total of two", only the first two rows
    // are sent.
    const Case cases[] = {
        {"room for every note", {100, 100, 100}, {{1, 2}, {1, 2}, {2, 1}, {2, 2}}},
        {"advantage used up", {100, 0, 100}, {{2, 2}, {2, 2}, {2, 1}, {2, 2}}},
        {"one advantage place, no in-stock one", {100, 1, 0}, {{1, 2}, {2, 2}, {2, 2}, {2, 2}}},
        {"a total of two", {2, 100, 100}, {{1, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run({});
        run.accepted = List({Rec("ADV1"), Rec("ADV2"), Rec("STOCK"), Rec("PLAIN")});
        run.in.StockKind = skAll;
        run.in.Quotas = c.quotas;
        run.in.PendingKinds = [](const TImportICDBAction::TPendingKindSink& sink) {
            sink(DuplicateKey(Rec("ADV1")), 1, 2);
            sink(DuplicateKey(Rec("ADV2")), 1, 2);
            sink(DuplicateKey(Rec("STOCK")), 2, 1);
        };
        EXPECT_EQ(Flags(run.Go().NewList), c.flags);
    }
}
