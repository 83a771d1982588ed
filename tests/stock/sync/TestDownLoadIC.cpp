// The synchronisation over a real SQLite cache, with the service's answers
// set by the test.
#include "stock/sync/uDownLoadIC.h"
#include "stock/sync/uCompareIC.h"

#include "../FakeStockCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stock;
using stock_test::FakeStockCalls;

namespace {

struct Online {
    std::string guid;
    int quantity = 10;
    int ver = 1;
};

// totalCount: the rows the service says it holds; left out when negative.
std::string PageJson(const std::vector<Online>& rows, int totalPage, int totalCount = -1) {
    nlohmann::json list = nlohmann::json::array();
    for (const Online& r : rows) {
        list.push_back({{"StockICInsideID", 1}, {"UserID", "77"}, {"PModel", "M-" + r.guid}, {"PProductor", "TI"},
                        {"PProductDate", nullptr}, {"PPackage", "SOP8"}, {"PQuality", ""},
                        {"PQuantity", r.quantity}, {"PCostPrice", "1"}, {"PPrice", "2"}, {"PRemark", ""},
                        {"PMemo", "备注"}, {"IsRecommended", 2}, {"IsInStock", 1}, {"UxUpdateDate", r.ver},
                        {"PDealer", ""}, {"GUID", r.guid}, {"UpdateDate", ""}, {"StoreLocationCode", "86755"},
                        {"StoreLocation", "深圳"}});
    }
    nlohmann::json page{{"PageSize", 2}, {"TotalPage", totalPage}, {"ResultList", list}};
    if (totalCount >= 0)
        page["TotalCount"] = totalCount;
    return page.dump();
}

struct SyncFixture : ::testing::Test {
    QTemporaryDir dir;
    TImportICDBAction db;
    FakeStockCalls calls;
    QString changed = QStringLiteral("0");
    std::map<int, stock::TCallAnswer> pages;
    stock::TCallAnswer version{0, QStringLiteral("42"), {}};
    QStringList log, messages;

    void SetUp() override {
        ASSERT_TRUE(db.OpenDatabase(dir.filePath(QStringLiteral("S_77")), {}));
        calls.answer = [this](const FakeStockCalls::Call& c) -> stock::TCallAnswer {
            if (c.method == "HasChangedAfterDate")
                return {0, changed, {}};
            if (c.method == "GetStockICInsideResultEx")
                return pages.count(c.numbers[2]) ? Counted(pages[c.numbers[2]]) : stock::TCallAnswer{};
            if (c.method == "GetUploadVersion")
                return version;
            return {};
        };
    }
    int totalCount = -1;  // of every page set from now on
    // A page that gives no count says, as the service does, how many rows
    // all the pages hold.
    stock::TCallAnswer Counted(stock::TCallAnswer a) const {
        nlohmann::json page = nlohmann::json::parse(a.Result.toStdString(), nullptr, false);
        if (!page.is_object() || page.contains("TotalCount"))
            return a;
        std::size_t rows = 0;
        for (const auto& [n, p] : pages) {
            const nlohmann::json other = nlohmann::json::parse(p.Result.toStdString(), nullptr, false);
            if (other.is_object() && other.contains("ResultList") && other["ResultList"].is_array())
                rows += other["ResultList"].size();
        }
        page["TotalCount"] = rows;
        a.Result = QString::fromStdString(page.dump());
        return a;
    }
    void Page(int n, const std::vector<Online>& rows, int total) {
        pages[n] = {0, QString::fromStdString(PageJson(rows, total, totalCount)), {}};
    }
    void Seed(const QString& guid, std::int64_t ver) {
        TCacheRow r;
        r.Model = guid;
        r.GUID = guid;
        db.InsertStock(r);
        db.SaveStockVer(ver, 77);
    }
    // A cache holding OLD at version 5, the service answering the check with `changedAnswer`.
    void Restart(const QString& changedAnswer) {
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        log.clear();
        messages.clear();
        changed = changedAnswer;
    }
    QStringList CachedGuids() {
        QStringList g;
        db.SelectAll([&](const TCacheRow& r) { g << r.GUID; });
        return g;
    }
    std::function<bool()> stop;
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;  // what each stored row reported
    bool Run(std::int32_t pageSize = 2) {
        TSyncInput in;
        in.StopRequested = stop;
        in.RowStored = [this](std::int64_t n, std::int64_t expected) { stored.emplace_back(n, expected); };
        in.StockDB = &db;
        in.Calls = &calls;
        in.UserID = 77;
        in.PageSize = pageSize;
        TRunReport report;
        report.Log = [this](const QString& t) { log << t; };
        report.Message = [this](const QString& t) { messages << t; };
        return RunDownLoadIC(in, report);
    }
};

}  // namespace

TEST_F(SyncFixture, UnchangedStockAsksPagesFromTheStoredVersionAndKeepsItsRows) {
    Seed(QStringLiteral("OLD"), 5);
    Page(1, {{"g1", 3}, {"g2", -4}}, 2);
    Page(2, {{"g3"}}, 2);
    ASSERT_TRUE(Run());
    // The version is asked before the pages, so that it claims no change made meanwhile.
    EXPECT_EQ(calls.Methods(), (QStringList{"HasChangedAfterDate", "GetUploadVersion", "GetStockICInsideResultEx",
                                            "GetStockICInsideResultEx"}));
    EXPECT_EQ(calls.calls[0].numbers, (std::vector<std::int32_t>{5, 2}));
    EXPECT_EQ(calls.calls[2].numbers, (std::vector<std::int32_t>{5, 2, 1}));
    EXPECT_EQ(calls.calls[3].numbers, (std::vector<std::int32_t>{5, 2, 2}));
    EXPECT_EQ(CachedGuids(), (QStringList{"OLD", "G1", "G2", "G3"}));
    EXPECT_EQ(db.ReadStockVer(77), 42);

    std::vector<TCacheRow> rows;
    db.SelectAll([&](const TCacheRow& r) { rows.push_back(r); });
    EXPECT_EQ(rows[1].Quantity, QStringLiteral("3"));
    EXPECT_EQ(rows[2].Quantity, QString());  // negative
    EXPECT_EQ(rows[1].StoreLocation, QStringLiteral("86755"));  // the code, not the name
    EXPECT_EQ(rows[1].ProductDate, QString());                  // null
    EXPECT_EQ(rows[1].Memo, QStringLiteral("备注"));
    EXPECT_EQ(rows[1].IsInStock, 1);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SyncFixture, AnyAnswerButZeroEmptiesTheCache) {
    for (const QString& answer : {QStringLiteral(""), QStringLiteral("1"), QStringLiteral(" 0")}) {
        SCOPED_TRACE(answer.toStdString());
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        calls.calls.clear();
        changed = answer;
        Page(1, {{"g1"}}, 1);
        ASSERT_TRUE(Run());
        EXPECT_EQ(calls.calls[2].numbers[0], 0);
        EXPECT_EQ(CachedGuids(), QStringList{"G1"});
    }
}

TEST_F(SyncFixture, FirstPageWithoutRowsEndsWithoutAVersion) {
    const std::string noRows[] = {"{\"TotalPage\":3}", "{\"ResultList\":[]}", "{\"ResultList\":[null]}"};
    for (const std::string& text : noRows) {
        SCOPED_TRACE(text);
        db.SaveStockVer(5, 77);
        calls.calls.clear();
        pages[1] = {0, QString::fromStdString(text), {}};
        ASSERT_TRUE(Run());
        EXPECT_EQ(calls.Methods(), (QStringList{"HasChangedAfterDate", "GetUploadVersion", "GetStockICInsideResultEx"}));
        EXPECT_EQ(db.ReadStockVer(77), 5);
    }
}

TEST_F(SyncFixture, PageCountBelowTwoAsksOnlyTheFirstPage) {
    for (int total : {0, 1}) {
        calls.calls.clear();
        Page(1, {{"g" + std::to_string(total)}}, total);
        ASSERT_TRUE(Run());
        EXPECT_EQ(calls.Methods().count("GetStockICInsideResultEx"), 1);
    }
}

TEST_F(SyncFixture, PagesWithoutRowsInsideThePageCountArePassedOver) {
    // A page count that overshoots, or rows deleted online while the pages
    // come: the run goes on with the next page. It stores the version only
    // when the rows add up to the count of page 1 (3): the next run then
    // downloads rows it may have missed.
    struct Case {
        const char* name;
        std::function<void(SyncFixture&)> setUp;
        QStringList cached;
        int version = 42;
    };
    const Case cases[] = {
        {"a page in the middle with an empty list",
         [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral(R"({"TotalPage":3,"ResultList":[]})"), {}}; },
         {"G1", "G3"}, 0},
        {"a page in the middle whose first row is null",
         [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral(R"({"TotalPage":3,"ResultList":[null]})"), {}}; },
         {"G1", "G3"}, 0},
        {"the count one past the last page",
         [](SyncFixture& f) {
             f.Page(1, {{"g1"}}, 4);
             f.pages[4] = {0, QStringLiteral(R"({"TotalPage":4,"ResultList":[]})"), {}};
         },
         {"G1", "G2", "G3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        calls.calls.clear();
        log.clear();
        changed = QStringLiteral("1");
        totalCount = 3;
        Page(1, {{"g1"}}, 3);
        Page(2, {{"g2"}}, 3);
        Page(3, {{"g3"}}, 3);
        c.setUp(*this);
        ASSERT_TRUE(Run());
        EXPECT_EQ(CachedGuids(), c.cached);
        EXPECT_EQ(db.ReadStockVer(77), c.version);
        EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(SyncFixture, NullVersionLeavesTheStoredOne) {
    db.SaveStockVer(5, 77);
    Page(1, {{"g1"}}, 1);
    version = {0, QStringLiteral("NULL"), {}};
    ASSERT_TRUE(Run());
    EXPECT_EQ(db.ReadStockVer(77), 5);
    EXPECT_EQ(CachedGuids(), QStringList{"G1"});
}

TEST_F(SyncFixture, AFailedRunLeavesTheCacheAsItWas) {
    struct Case {
        const char* name;
        std::function<void(SyncFixture&)> setUp;
        QString reason;  // start of the logged reason
    };
    const Case cases[] = {
        {"session expired on page 2", [](SyncFixture& f) { f.pages[2] = {3, {}, QStringLiteral("expired")}; },
         "GetStockICInsideResultEx answered code 3"},
        {"page 2 not JSON", [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral("<html>"), {}}; },
         "the stock page is not JSON"},
        {"row without quantity",
         [](SyncFixture& f) {
             f.pages[2] = {0, QStringLiteral(R"({"PageSize":1,"TotalCount":1,"TotalPage":2,)"
                                             R"("ResultList":[{"GUID":"x","StockICInsideID":1,"UserID":1,)"
                                             R"("IsRecommended":2,"IsInStock":2,"UxUpdateDate":1}]})"),
                           {}};
         },
         "Marshalling error"},
        {"version not a number", [](SyncFixture& f) { f.version = {0, QStringLiteral("v9"), {}}; },
         "'v9' is not a valid integer value"},
        {"version refused", [](SyncFixture& f) { f.version = {5, {}, QStringLiteral("denied")}; },
         "GetUploadVersion answered code 5"},
        {"check refused", [](SyncFixture& f) { f.changed = QString(); f.calls.answer = [](const auto&) {
             return stock::TCallAnswer{2, {}, QStringLiteral("warn")}; }; },
         "HasChangedAfterDate answered code 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(QStringLiteral("1"));
        version = {0, QStringLiteral("42"), {}};
        Page(1, {{"g1"}, {"g2"}}, 2);
        Page(2, {{"g3"}}, 2);
        SetUp();
        c.setUp(*this);
        EXPECT_FALSE(Run());
        EXPECT_EQ(CachedGuids(), QStringList{"OLD"});
        EXPECT_EQ(db.ReadStockVer(77), 5);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("库存下载 : ") + c.reason)) << log[0].toStdString();
        EXPECT_EQ(messages, QStringList{QStringLiteral("库存下载失败!")});
    }
}

TEST_F(SyncFixture, AStoppedRunEndsQuietlyAndUndoesItsChanges) {
    Seed(QStringLiteral("OLD"), 5);
    changed = QStringLiteral("1");
    Page(1, {{"g1"}}, 3);
    Page(2, {{"g2"}}, 3);
    Page(3, {{"g3"}}, 3);
    int asked = 0;
    stop = [&] { return ++asked == 2; };  // after page 2
    EXPECT_FALSE(Run());
    EXPECT_EQ(CachedGuids(), QStringList{"OLD"});
    EXPECT_EQ(db.ReadStockVer(77), 5);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(calls.Methods().count("GetStockICInsideResultEx"), 2);
}

TEST_F(SyncFixture, EachStoredRowIsReportedAgainstWhatThePagesCanHold) {
    Page(1, {{"g1"}, {"g2"}}, 2);
    Page(2, {{"g3"}}, 2);
    ASSERT_TRUE(Run());
    // Two pages of two rows can hold four; the progress runs on row by row.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{1, 4}, {2, 4}, {3, 4}};
    EXPECT_EQ(stored, expected);

    // A service that gives more rows than its page count allows: the bound grows with them.
    stored.clear();
    changed = QStringLiteral("1");
    Page(1, {{"h1"}, {"h2"}, {"h3"}}, 1);
    ASSERT_TRUE(Run());
    const std::vector<std::pair<std::int64_t, std::int64_t>> grown = {{1, 2}, {2, 2}, {3, 3}};
    EXPECT_EQ(stored, grown);
}

// A row the cache holds already (taken from an accepted block of a run that
// stopped before it stored the version) comes again with the pages: it is
// stored once.
TEST_F(SyncFixture, ARowHeldAlreadyIsReplaced) {
    Seed(QStringLiteral("G1"), 5);
    Page(1, {{"g1", 8}, {"g2"}}, 1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(CachedGuids(), (QStringList{"G1", "G2"}));
    std::vector<TCacheRow> rows;
    db.SelectAll([&](const TCacheRow& r) { rows.push_back(r); });
    EXPECT_EQ(rows[0].Quantity, QStringLiteral("8"));

    // Pages from version 0 are the whole stock: a row held beyond them is not online.
    db.SaveStockVer(0, 77);
    Page(1, {{"g2"}}, 1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(CachedGuids(), QStringList{"G2"});
}

// An answer of code 0 without a page, where a page was asked for: the
// cache stays as it was, whatever page it was.
TEST_F(SyncFixture, AnAnswerWithoutAPageFailsTheRun) {
    struct Case {
        const char* name;
        const char* changed;
        int page;
        QString result;
    };
    const Case cases[] = {
        {"page 1 after a deletion on the web side", "1", 1, QString()},
        {"page 1 with blanks only", "1", 1, QStringLiteral("  ")},
        {"a middle page", "0", 2, QString()},
        {"a middle page, the stock changed", "1", 2, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(QString::fromLatin1(c.changed));
        Page(1, {{"g1"}}, 3);
        Page(2, {{"g2"}}, 3);
        Page(3, {{"g3"}}, 3);
        pages[c.page] = {0, c.result, {}};
        EXPECT_FALSE(Run());
        EXPECT_EQ(CachedGuids(), QStringList{"OLD"});
        EXPECT_EQ(db.ReadStockVer(77), 5);
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0], QStringLiteral("库存下载 : the answer holds no stock page"));
        EXPECT_EQ(messages, QStringList{QStringLiteral("库存下载失败!")});
    }
}

// The version is stored only when the stored rows add up to the count the
// service gave; a page count that overshoots the rows still adds up.
TEST_F(SyncFixture, TheVersionIsStoredOnlyWhenTheRowsAddUp) {
    struct Case {
        const char* name;
        int totalCount;
        int totalPage;
        bool emptyMiddle;
        int version;
    };
    const Case cases[] = {
        {"all rows", 3, 3, false, 42},
        {"the count one page short of the pages", 3, 4, false, 42},
        {"a middle page without rows", 3, 3, true, 0},
        {"more rows said than given", 4, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(QStringLiteral("1"));
        totalCount = c.totalCount;
        Page(1, {{"g1"}}, c.totalPage);
        Page(2, {{"g2"}}, c.totalPage);
        Page(3, {{"g3"}}, c.totalPage);
        if (c.emptyMiddle)
            pages[2] = {0, QStringLiteral(R"({"TotalPage":3,"TotalCount":3,"ResultList":[]})"), {}};
        pages[4] = {0, QStringLiteral(R"({"TotalPage":4,"TotalCount":3,"ResultList":[]})"), {}};
        ASSERT_TRUE(Run());
        EXPECT_EQ(db.ReadStockVer(77), c.version);
    }
}

// A kind note ends once a synchronisation finds its key online: the row has
// its own kind again.
TEST_F(SyncFixture, NotesOfKeysFoundOnlineEnd) {
    const QString online = RowKey(QStringLiteral("M-g1"), QStringLiteral("TI"), {}, QStringLiteral("SOP8"),
                                  QStringLiteral("86755"));
    db.NotePendingKind(online, 1, 2, umUpdate);
    db.NotePendingKind(QStringLiteral("M-GONE_TI__SOP8_86755"), 1, 2, umUpdate);
    Page(1, {{"g1"}, {"g2"}}, 1);
    ASSERT_TRUE(Run());
    QStringList notes;
    db.SelectPendingKinds(umUpdate, [&](const QString& key, int, int) { notes << key; });
    EXPECT_EQ(notes, QStringList{"M-GONE_TI__SOP8_86755"});
}

// A cache file SQLite cannot read is moved aside and the whole stock
// downloaded into a new one in the same run.
TEST_F(SyncFixture, ACacheThatIsNotADatabaseIsDownloadedAgain) {
    TImportICDBAction damaged;
    const QString folder = dir.filePath(QStringLiteral("S_88"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/KEZStock.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();
    EXPECT_FALSE(damaged.OpenDatabase(folder, {}));
    Page(1, {{"g1"}}, 1);
    TSyncInput in;
    in.StockDB = &damaged;
    in.Calls = &calls;
    in.UserID = 77;
    in.PageSize = 2;
    QStringList lines;
    TRunReport report;
    report.Log = [&](const QString& t) { lines << t; };
    ASSERT_TRUE(RunDownLoadIC(in, report));
    EXPECT_EQ(calls.calls[0].numbers[0], 0);  // the whole stock
    QStringList guids;
    damaged.SelectAll([&](const TCacheRow& r) { guids << r.GUID; });
    EXPECT_EQ(guids, QStringList{"G1"});
    EXPECT_EQ(damaged.ReadStockVer(77), 42);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/KEZStock.db.damaged")).size(), 8192);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("库存缓存 : "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("moved aside as KEZStock.db.damaged")));
}
