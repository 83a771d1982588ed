// The synchronisation over a real SQLite cache, with the service's answers
// set by the test.
#include "stock/uDownLoadIC.h"

#include "FakeStockCalls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stock;
using stock_test::FakeStockCalls;

namespace {

// One online row: its model is M- followed by guid, and quantity and ver become PQuantity and
// UxUpdateDate.
struct Online {
    std::string guid;
    int quantity = 10;
    int ver = 1;
};

// Builds a page in the service's JSON form, with the given rows under ResultList and fixed values
// for the other columns; TotalPage is as given, while PageSize and TotalCount are fixed and do not
// follow the rows.
std::string PageJson(const std::vector<Online>& rows, int totalPage) {
    nlohmann::json list = nlohmann::json::array();
    for (const Online& r : rows) {
        list.push_back({{"StockICInsideID", 1}, {"UserID", "77"}, {"PModel", "M-" + r.guid}, {"PProductor", "TI"},
                        {"PProductDate", nullptr}, {"PPackage", "SOP8"}, {"PQuality", ""},
                        {"PQuantity", r.quantity}, {"PCostPrice", "1"}, {"PPrice", "2"}, {"PRemark", ""},
                        {"PMemo", "备注"}, {"IsRecommended", 2}, {"IsInStock", 1}, {"UxUpdateDate", r.ver},
                        {"PDealer", ""}, {"GUID", r.guid}, {"UpdateDate", ""}, {"StoreLocationCode", "86755"},
                        {"StoreLocation", "深圳"}});
    }
    return nlohmann::json{{"PageSize", 2}, {"TotalCount", 9}, {"TotalPage", totalPage}, {"ResultList", list}}
        .dump();
}

// Each test gets a fresh SQLite cache named S_77 in a temporary folder, and a fake service whose
// answers come from the fixture's fields: changed for HasChangedAfterDate, pages by page number,
// and version for GetUploadVersion.
struct SyncFixture : ::testing::Test {
    QTemporaryDir dir;
    TImportICDBAction db;
    FakeStockCalls calls;
    // The text HasChangedAfterDate answers with; 0 means the stock is unchanged.
    QString changed = QStringLiteral("0");
    std::map<int, stock::TCallAnswer> pages;
    // Success with 42, which a successful run stores as the new version.
    stock::TCallAnswer version{0, QStringLiteral("42"), {}};
    QStringList log, messages;

    void SetUp() override {
        ASSERT_TRUE(db.OpenDatabase(dir.filePath(QStringLiteral("S_77")), {}));
        calls.answer = [this](const FakeStockCalls::Call& c) -> stock::TCallAnswer {
            if (c.method == "HasChangedAfterDate")
                return {0, changed, {}};
            if (c.method == "GetStockICInsideResultEx")
                return pages.count(c.numbers[2]) ? pages[c.numbers[2]] : stock::TCallAnswer{};
            if (c.method == "GetUploadVersion")
                return version;
            return {};
        };
    }
    void Page(int n, const std::vector<Online>& rows, int total) {
        pages[n] = {0, QString::fromStdString(PageJson(rows, total)), {}};
    }
    // Puts one row in the cache with both model and GUID set to guid, and stores ver as user 77's
    // version.
    void Seed(const QString& guid, std::int64_t ver) {
        TCacheRow r;
        r.Model = guid;
        r.GUID = guid;
        db.InsertStock(r);
        db.SaveStockVer(ver, 77);
    }
    QStringList CachedGuids() {
        QStringList g;
        db.SelectAll([&](const TCacheRow& r) { g << r.GUID; });
        return g;
    }
    std::function<bool()> stop;
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;  // what each stored row reported
    // Runs one synchronisation for user 77 with the fixture's stop check, cache and calls, and
    // gathers logged texts, messages and each row-stored report; returns what RunDownLoadIC
    // returns.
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
    // HasChangedAfterDate gets the stored version 5 and the page size 2; each page request adds
    // the page number.
    EXPECT_EQ(calls.calls[0].numbers, (std::vector<std::int32_t>{5, 2}));
    EXPECT_EQ(calls.calls[2].numbers, (std::vector<std::int32_t>{5, 2, 1}));
    EXPECT_EQ(calls.calls[3].numbers, (std::vector<std::int32_t>{5, 2, 2}));
    // Online GUIDs come back upper-cased, after the seeded row, which stays because nothing
    // changed.
    EXPECT_EQ(CachedGuids(), (QStringList{"OLD", "G1", "G2", "G3"}));
    EXPECT_EQ(db.ReadStockVer(77), 42);

    std::vector<TCacheRow> rows;
    db.SelectAll([&](const TCacheRow& r) { rows.push_back(r); });
    EXPECT_EQ(rows[1].Quantity, QStringLiteral("3"));
    // A negative quantity, -4 for g2, is stored as an empty text.
    EXPECT_EQ(rows[2].Quantity, QString());  // negative
    EXPECT_EQ(rows[1].StoreLocation, QStringLiteral("86755"));  // the code, not the name
    EXPECT_EQ(rows[1].ProductDate, QString());                  // null
    EXPECT_EQ(rows[1].Memo, QStringLiteral("备注"));
    EXPECT_EQ(rows[1].IsInStock, 1);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SyncFixture, AnyAnswerButZeroEmptiesTheCache) {
    // Only the exact text 0 means unchanged: an empty text, 1, and a 0 with a leading space all
    // clear the cache and ask for pages from version 0.
    for (const QString& answer : {QStringLiteral(""), QStringLiteral("1"), QStringLiteral(" 0")}) {
        SCOPED_TRACE(answer.toStdString());
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        calls.calls.clear();
        changed = answer;
        Page(1, {{"g1"}}, 1);
        ASSERT_TRUE(Run());
        // calls[2] is the first page request, and its first number is the version the pages start
        // from.
        EXPECT_EQ(calls.calls[2].numbers[0], 0);
        EXPECT_EQ(CachedGuids(), QStringList{"G1"});
    }
}

TEST_F(SyncFixture, FirstPageWithoutRowsEndsWithoutAVersion) {
    // Empty or blank text, no list, an empty list, and a list whose first entry is null all count
    // as a page without rows, and the run still succeeds.
    const std::string noRows[] = {"", "  ", "{\"TotalPage\":3}", "{\"ResultList\":[]}", "{\"ResultList\":[null]}"};
    for (const std::string& text : noRows) {
        SCOPED_TRACE(text);
        db.SaveStockVer(5, 77);
        calls.calls.clear();
        pages[1] = {0, QString::fromStdString(text), {}};
        ASSERT_TRUE(Run());
        EXPECT_EQ(calls.Methods(), (QStringList{"HasChangedAfterDate", "GetUploadVersion", "GetStockICInsideResultEx"}));
        // The 42 from GetUploadVersion is not stored when the first page has no rows, so version 5
        // stays.
        EXPECT_EQ(db.ReadStockVer(77), 5);
    }
}

TEST_F(SyncFixture, PageCountBelowTwoAsksOnlyTheFirstPage) {
    for (int total : {0, 1}) {
        calls.calls.clear();
        // A TotalPage of 0 or 1 stops the run after page 1.
        Page(1, {{"g" + std::to_string(total)}}, total);
        ASSERT_TRUE(Run());
        EXPECT_EQ(calls.Methods().count("GetStockICInsideResultEx"), 1);
    }
}

TEST_F(SyncFixture, PagesWithoutRowsInsideThePageCountArePassedOver) {
    // A page count that overshoots, or rows deleted online while the pages
    // come: the run goes on with the next page and stores the version.
    struct Case {
        const char* name;
        std::function<void(SyncFixture&)> setUp;
        QStringList cached;
    };
    // In the last case page 1 claims four pages while only three are set, so page 4 gets the empty
    // default answer and is passed over like the others.
    const Case cases[] = {
        {"a page in the middle missing", [](SyncFixture& f) { f.pages.erase(2); }, {"G1", "G3"}},
        {"a page in the middle with an empty list",
         [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral(R"({"TotalPage":3,"ResultList":[]})"), {}}; },
         {"G1", "G3"}},
        {"a page in the middle whose first row is null",
         [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral(R"({"TotalPage":3,"ResultList":[null]})"), {}}; },
         {"G1", "G3"}},
        {"the count one past the last page", [](SyncFixture& f) { f.Page(1, {{"g1"}}, 4); }, {"G1", "G2", "G3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        calls.calls.clear();
        log.clear();
        changed = QStringLiteral("1");
        Page(1, {{"g1"}}, 3);
        Page(2, {{"g2"}}, 3);
        Page(3, {{"g3"}}, 3);
        // Runs after the three pages are set, so each case only changes what differs.
        c.setUp(*this);
        ASSERT_TRUE(Run());
        EXPECT_EQ(CachedGuids(), c.cached);
        EXPECT_EQ(db.ReadStockVer(77), 42);
        EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
        EXPECT_TRUE(messages.isEmpty());
    }
}

// A version text of NULL is not an error: the rows are replaced, but the stored version is kept.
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
    // Each case breaks one answer of a run that would otherwise succeed; the cache must still hold
    // only OLD at version 5, with exactly one logged reason and one failure message.
    const Case cases[] = {
        {"session expired on page 2", [](SyncFixture& f) { f.pages[2] = {3, {}, QStringLiteral("expired")}; },
         "GetStockICInsideResultEx answered code 3"},
        {"page 2 not JSON", [](SyncFixture& f) { f.pages[2] = {0, QStringLiteral("<html>"), {}}; },
         "the stock page is not JSON"},
        {"row without quantity",
         [](SyncFixture& f) {
             // A row without PQuantity and most other columns ends the run with a Marshalling
             // error.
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
             // This case replaces the whole answer function, so every call answers code 2 and the
             // run fails at the first call.
             return stock::TCallAnswer{2, {}, QStringLiteral("warn")}; }; },
         "HasChangedAfterDate answered code 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.ClearStock();
        Seed(QStringLiteral("OLD"), 5);
        log.clear();
        messages.clear();
        changed = QStringLiteral("1");
        version = {0, QStringLiteral("42"), {}};
        Page(1, {{"g1"}, {"g2"}}, 2);
        Page(2, {{"g3"}}, 2);
        // SetUp is called again to restore the answer function, which the previous case may have
        // replaced.
        SetUp();
        c.setUp(*this);
        EXPECT_FALSE(Run());
        EXPECT_EQ(CachedGuids(), QStringList{"OLD"});
        EXPECT_EQ(db.ReadStockVer(77), 5);
        ASSERT_EQ(log.size(), 1);
        // The logged line is the fixed prefix followed by the reason and maybe more, so only its
        // start is checked.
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
    // The second call of the stop check asks to stop; the run then returns false, the cache goes
    // back to OLD at version 5, and nothing is logged or shown.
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
    // Three rows on a page that claims one page of size two: the expected count starts at 2 and
    // becomes 3 when the third row passes it.
    Page(1, {{"h1"}, {"h2"}, {"h3"}}, 1);
    ASSERT_TRUE(Run());
    const std::vector<std::pair<std::int64_t, std::int64_t>> grown = {{1, 2}, {2, 2}, {3, 3}};
    EXPECT_EQ(stored, grown);
}
