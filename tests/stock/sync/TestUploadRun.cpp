// Whole upload runs: kox-stock as a real process against platform-sim, the
// cache a real SQLite file of the installation.
#include "../UploadRunSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <functional>

#include <unistd.h>

using namespace uploadrun;

namespace {

// Normal N1 N2, advantage A1 A2, in-stock X1 X2, as earlier uploads left them.
class UploadRunTest : public UploadRunFixture {
protected:
    using UploadRunFixture::UploadRunFixture;
    void Base() {
        UploadOk(List({{"N1", 10}, {"N2", 20}}), 0, 0);
        UploadOk(List({{"A1", 30}, {"A2", 40}}), 1, 0);
        UploadOk(List({{"X1", 50, "755"}, {"X2", 60, "755"}}), 2, 0);
        ASSERT_EQ(Online(), (Rows{"N1:10:2:2", "N2:20:2:2", "A1:30:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1"}));
        ASSERT_EQ(CacheKeys(), OnlineKeys());
    }
};
TEST_F(UploadRunTest, EachKindAndMode) {
    struct Case {
        const char* name;
        int kind, mode;
        std::vector<ListRow> list;
        Rows online;
    };
    // N1 unchanged, A1 with a new quantity, NEW not online yet.
    const std::vector<ListRow> mixed = {{"N1", 10}, {"A1", 99}, {"NEW", 5}};
    const Case cases[] = {
        {"normal, update: the advantage row is another kind's", 0, 0, mixed,
         {"N1:10:2:2", "N2:20:2:2", "A1:30:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"}},
        {"normal, delete all old normal rows", 0, 4, mixed,
         {"N1:10:2:2", "A1:30:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"}},
        {"advantage, delete all: N1 moves in, A1 is sent again", 1, 4, mixed,
         {"N1:10:1:2", "N2:20:2:2", "A1:99:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:1:2"}},
        {"in-stock, delete all old in-stock rows", 2, 4, {{"X1", 50, "755"}, {"XN", 7, "755"}},
         {"N1:10:2:2", "N2:20:2:2", "A1:30:1:2", "A2:40:1:2", "X1:50:2:1", "XN:7:2:1"}},
        {"all, keep in-stock", 3, 1, mixed, {"N1:10:2:2", "A1:99:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"}},
        {"all, keep advantage", 3, 2, mixed, {"N1:10:2:2", "A1:99:1:2", "A2:40:1:2", "NEW:5:2:2"}},
        {"all, keep both", 3, 3, mixed,
         {"N1:10:2:2", "A1:99:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"}},
        {"all, delete all", 3, 4, mixed, {"N1:10:2:2", "A1:99:1:2", "NEW:5:2:2"}},
        {"all, no option", 3, 5, mixed,
         {"N1:10:2:2", "N2:20:2:2", "A1:99:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStore();
        Base();
        UploadOk(List(c.list), c.kind, c.mode);
        EXPECT_EQ(Online(), c.online);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

TEST_F(UploadRunTest, SecondRunOfTheSameListUploadsNothing) {
    const QString list = List({{"N1", 10}, {"N2", 20}, {"N3", 30}});
    UploadOk(list, 3, 0);
    const int version = Version();
    const ToolRun r = Upload(list, 3, 0);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("total 3\nerror 0\ndump 0\nright 3\nadded 0\nupdated 3\ndone\n"));
    EXPECT_EQ(Version(), version);  // no block reached the store
    EXPECT_EQ(CacheKeys(), OnlineKeys());
}

TEST_F(UploadRunTest, QuotaLimitsTheNewRowsAndTheFileLogSaysSo) {
    sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&quota1001=2"));
    const ToolRun r = Upload(List({{"Q1", 1}, {"Q2", 2}, {"Q3", 3}, {"Q4", 4}}), 0, 0);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("added 2\n"))) << r.out.toStdString();
    EXPECT_EQ(Online(), (Rows{"Q1:1:2:2", "Q2:2:2:2"}));
    const json log = Dump()["fileLogs"].back();
    EXPECT_EQ(log["UnAppendStr"], "您公开数量不足");
    EXPECT_EQ(log["Status"], 5);
    EXPECT_EQ(CacheKeys(), OnlineKeys());
}

TEST_F(UploadRunTest, FailuresMidRunAreReportedAndTheNextRunRepairs) {
    const Rows repaired = {"N1:10:2:2", "A1:99:1:2", "NEW:5:2:2"};
    struct Case {
        const char* name;
        const char* fail;  // the platform-sim route that arms it, for the next matching call only
        const char* message;
        Rows after = {};   // after the next run, when not `repaired`
    };
    const Case cases[] = {
        {"session expired on a block", "/__sim/stock?fail=code&code=3&method=BlockAddEditStockIcInside&count=1",
         "库存上传服务器失败!"},
        {"SOAP fault on a block", "/__sim/stock?fail=fault&method=BlockAddEditStockIcInside&count=1",
         "库存上传服务器失败!"},
        {"HTTP 500 on the second block", "/__sim/stock?fail=http500&method=BlockAddEditStockIcInside&count=1",
         "库存上传服务器失败!"},
        // The first block deletes A1's original with the rows the list lost;
        // the next run finds A1 new and sends it with the kind it had.
        {"time-out on a block, applied once the run gave up", "/__sim/hold?name=BlockAddEditStockIcInside",
         "库存上传服务器失败!"},
        {"HTTP 500 on the first block after the deletions",
         "/__sim/stock?fail=http500&method=BlockAddEditStockIcInside&nth=2&count=1", "库存上传服务器失败!"},
        {"session expired on a page", "/__sim/stock?fail=code&code=3&method=GetStockICInsideResultEx&count=1",
         "库存下载失败!"},
        {"HTTP 500 on a page", "/__sim/stock?fail=http500&method=GetStockICInsideResultEx&count=1", "库存下载失败!"},
    };
    const std::vector<ListRow> mixed = {{"N1", 10}, {"A1", 99}, {"NEW", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStore();
        Base();
        // A changed cache row makes the synchronisation download again.
        sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&version=%1").arg(Version() + 1));
        const Rows before = CacheKeys();
        ASSERT_FALSE(sim.Get(QLatin1String(c.fail)).isEmpty());
        const ToolRun failed = Upload(List(mixed), 3, 4);
        EXPECT_EQ(failed.code, 1) << failed.out.toStdString();
        EXPECT_TRUE(failed.err.contains(QString::fromUtf8(c.message))) << failed.err.toStdString();
        if (QByteArray(c.message) == "库存下载失败!") {
            EXPECT_EQ(CacheKeys(), before);  // the failed synchronisation left the cache as it was
        }
        sim.Get(QStringLiteral("/__sim/stock?fail=none"));
        sim.Release(QStringLiteral("BlockAddEditStockIcInside"));
        ASSERT_TRUE(Idle());
        UploadOk(List(mixed), 3, 4);
        EXPECT_EQ(Online(), c.after.empty() ? repaired : c.after);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

TEST_F(UploadRunTest, KilledRunsLeaveACacheTheNextRunBringsInLine) {
    // Small pages and blocks, each call slowed down, so that a run is
    // killed in the middle of it.
    Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=2;100000\n");
    std::vector<ListRow> many;
    for (int i = 0; i < 24; ++i)
        many.push_back({"K" + std::to_string(i), i + 1});
    const QString list = List(many);
    const QString journal = install.filePath(QStringLiteral("S_10001/KEZStock.db-journal"));

    struct Case {
        const char* name;
        std::function<bool()> midRun;  // true once the run is where it is to be killed
    };
    const std::size_t seeded = 20;
    const Case cases[] = {
        {"during the synchronisation", [&] { return QFile::exists(journal); }},
        {"during the upload", [&] { return Dump()["rows"].size() > seeded + 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(install.filePath(QStringLiteral("S_10001"))).removeRecursively();
        sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=%1&version=7").arg(seeded));
        sim.Get(QStringLiteral("/__sim/stock?fail=none&call-ms=60"));
        QProcess p;
        p.start(testsupport::BinPath(QStringLiteral("kox-stock")), Args(list, 0, 0));
        ASSERT_TRUE(p.waitForStarted(10000));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool reached = false;
        while (!reached && std::chrono::steady_clock::now() < deadline && p.state() == QProcess::Running) {
            reached = c.midRun();
            if (!reached)
                p.waitForFinished(5);
        }
        ASSERT_TRUE(reached) << p.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        // A block the killed run had sent is still applied by the service;
        // the next run comes once it has been.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return sim.Get(QStringLiteral("/__sim/stock/stats")).trimmed().endsWith(" active 0"); }, 10000));

        sim.Get(QStringLiteral("/__sim/stock?call-ms=0"));
        UploadOk(list, 0, 0);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
        EXPECT_EQ(Dump()["rows"].size(), seeded + 24);  // each listed row online once
    }
}

TEST_F(UploadRunTest, PagesWithoutRowsInsideThePageCountStillGiveAGoodUpload) {
    Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=2;100000\n");  // 4 online rows in 2 pages
    const QString list = List({{"E1", 1}});
    struct Case {
        const char* name;
        // Runs the upload in its own way; the rows left online from the seeded ones.
        std::function<ToolRun()> run;
        std::size_t seededLeft;
    };
    const Case cases[] = {
        {"a page count that overshoots by one",
         [&] {
             sim.Get(QStringLiteral("/__sim/stock?fail=overshoot&method=GetStockICInsideResultEx"));
             return Upload(list, 0, 0);
         },
         4},
        {"the rows of the last page deleted online during the download",
         [&] {
             EXPECT_TRUE(sim.Hold(QStringLiteral("GetStockICInsideResultEx"), 1));  // page 2
             QStringList args = Args(list, 0, 0);
             args.remove(args.indexOf(QStringLiteral("--timeout")), 2);  // the held page waits for the test
             QProcess p;
             p.start(testsupport::BinPath(QStringLiteral("kox-stock")), args);
             EXPECT_TRUE(p.waitForStarted(10000));
             EXPECT_TRUE(sim.WaitHeld(QStringLiteral("GetStockICInsideResultEx")));
             const ToolRun deleted = stocktest::RunKoxStock(
                 {QStringLiteral("--install"), install.path(), QStringLiteral("--user-id"), QStringLiteral("10001"),
                  QStringLiteral("--user-name"), QStringLiteral("测试用户"), QStringLiteral("--password"),
                  QStringLiteral("secret"), QStringLiteral("call"), QStringLiteral("--binary"),
                  QStringLiteral("BlockAddEditStockIcInside"), QStringLiteral("Tarsk.BLL.Stock.StockICInSideBLL"),
                  QStringLiteral("Tarsk.Model.StockIC.StockICInsideSearchParm"),
                  QStringLiteral(R"({"DelInList":["SIM-GUID-2","SIM-GUID-3"]})")});
             EXPECT_TRUE(deleted.out.contains(QStringLiteral("\"SucessCount\":2"))) << deleted.out.toStdString();
             sim.Release(QStringLiteral("GetStockICInsideResultEx"));
             ToolRun r;
             if (p.waitForFinished(60000)) {
                 r.code = p.exitCode();
                 r.out = QString::fromUtf8(p.readAllStandardOutput());
                 r.err = QString::fromUtf8(p.readAllStandardError());
             }
             return r;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(install.filePath(QStringLiteral("S_10001"))).removeRecursively();
        sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=4&version=%1").arg(Version() + 1));
        const ToolRun r = c.run();
        sim.Get(QStringLiteral("/__sim/stock?fail=none"));
        EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral("added 1\nupdated 0\ndone\n"))) << r.out.toStdString();
        EXPECT_EQ(Dump()["rows"].size(), c.seededLeft + 1);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

TEST_F(UploadRunTest, AListThatKeepsNoRowDeletesNothing) {
    Base();
    const int version = Version();
    // Every row fails the quantity rule.
    const ToolRun r = Upload(List({{"N1", 0}, {"BAD", -3}}), 3, 4);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("total 2\nerror 2\ndump 0\nright 0\n"))) << r.out.toStdString();
    EXPECT_EQ(Online(), (Rows{"N1:10:2:2", "N2:20:2:2", "A1:30:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1"}));
    EXPECT_LE(Version(), version + 1);  // at most the dates' refresh of "delete all"
}

TEST_F(UploadRunTest, AListThatCannotBeReadChangesNothing) {
    Base();
    const Rows cache = CacheKeys();
    const Rows online = OnlineKeys();
    Write(QStringLiteral("broken.xlsx"), "not a spreadsheet");
    const ToolRun r = Upload(install.filePath(QStringLiteral("broken.xlsx")), 3, 4);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("文件加载出错!"))) << r.err.toStdString();
    EXPECT_EQ(OnlineKeys(), online);
    EXPECT_EQ(CacheKeys(), cache);
}

// The quota rules of the comparison against the amounts the service has
// left: each case starts from its own online rows and remaining amounts.
TEST_F(UploadRunTest, QuotaEdgeCases) {
    struct Case {
        const char* name;
        std::vector<OnlineRow> online;
        int total, advantage, inStock;  // left before the run
        int kind, mode;
        std::vector<ListRow> list;
        Rows after;
        const char* counts;
    };
    const std::vector<OnlineRow> normals = {{"N1", 10}, {"N2", 20}, {"N3", 30}};
    const Case cases[] = {
        {"no total left: changed rows are still sent again, no new row", normals, 0, 10, 10, 0, 0,
         {{"N1", 11}, {"N2", 20}, {"N3", 33}, {"NEW", 5}},
         {"N1:11:2:2", "N2:20:2:2", "N3:33:2:2"}, "added 0\nupdated 3\n"},
        {"no total left, three normal rows to delete: three new rows go", {{"N1", 10}, {"N2", 20}, {"N3", 30}, {"K1", 40}},
         0, 10, 10, 0, 4, {{"K1", 40}, {"M1", 1}, {"M2", 2}, {"M3", 3}, {"M4", 4}},
         {"K1:40:2:2", "M1:1:2:2", "M2:2:2:2", "M3:3:2:2"}, "added 3\nupdated 1\n"},
        {"in-stock beyond its own amount goes as normal", {}, 10, 10, 1, 2, 0,
         {{"X1", 1, "755"}, {"X2", 2, "755"}, {"X3", 3, "755"}}, {"X1:1:2:1", "X2:2:2:2", "X3:3:2:2"},
         "added 3\nupdated 0\n"},
        {"advantage beyond its own amount goes as normal", {}, 10, 1, 10, 1, 0, {{"A1", 1}, {"A2", 2}},
         {"A1:1:1:2", "A2:2:2:2"}, "added 2\nupdated 0\n"},
        // R2 fits no quota but counts as in-stock, so no room is left to move N1.
        {"a new row that fits no quota still counts", {{"N1", 10, 2, 2, "755"}}, 1, 10, 2, 2, 0,
         {{"R1", 1, "755"}, {"R2", 2, "755"}, {"N1", 10, "755"}}, {"N1:10:2:2", "R1:1:2:1"},
         "added 1\nupdated 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOnline(c.online);
        SetRemaining(c.total, c.advantage, c.inStock);
        const ToolRun r = Upload(List(c.list), c.kind, c.mode);
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.counts))) << r.out.toStdString();
        EXPECT_EQ(Online(), c.after);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

TEST_F(UploadRunTest, BlockAnswersThatNameNoFailuresMakeTheNextRunDownloadAgain) {
    // A service may accept blocks without listing failed rows; the cache
    // then cannot know which rows went, and the next run must not trust it.
    Base();
    const std::vector<ListRow> mixed = {{"N1", 11}, {"A1", 99}, {"NEW", 5}};
    sim.Get(QStringLiteral("/__sim/stock?fail=no-fail-lists&method=BlockAddEditStockIcInside"));
    UploadOk(List(mixed), 3, 0);
    sim.Get(QStringLiteral("/__sim/stock?fail=none"));
    const Rows online = {"N1:11:2:2", "N2:20:2:2", "A1:99:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"};
    EXPECT_EQ(Online(), online);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        UploadOk(List(mixed), 3, 0);
        EXPECT_EQ(Online(), online);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

// A service that answers a change only after deletions, and otherwise gives
// the rows added since the version: a run stopped between two add blocks
// leaves rows in the cache that come down again with the next pages.
TEST_F(UploadRunTest, RowsOfARunStoppedBetweenTwoBlocksAreCachedOnce) {
    Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=2;100000\n");
    sim.Get(QStringLiteral("/__sim/stock?changes=incremental"));
    UploadOk(List({{"B1", 1}}), 3, 0);
    const std::vector<ListRow> all = {{"B1", 1}, {"G1", 2}, {"G2", 3}, {"G3", 4}, {"G4", 5}};
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=http500&method=BlockAddEditStockIcInside&nth=2&count=1"))
                     .isEmpty());
    const ToolRun stopped = Upload(List(all), 3, 0);
    EXPECT_EQ(stopped.code, 1) << stopped.out.toStdString();
    EXPECT_EQ(Online(), (Rows{"B1:1:2:2", "G1:2:2:2", "G2:3:2:2"}));
    struct Step {
        const char* name;
        std::vector<ListRow> list;
        int mode;
        Rows online;
    };
    const Step steps[] = {
        {"the whole list again", all, 0, {"B1:1:2:2", "G1:2:2:2", "G2:3:2:2", "G3:4:2:2", "G4:5:2:2"}},
        {"a list of one row, deleting all others", {{"B1", 1}}, 4, {"B1:1:2:2"}},
        {"a row the last run deleted, listed again", {{"B1", 1}, {"G1", 2}}, 0, {"B1:1:2:2", "G1:2:2:2"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        UploadOk(List(step.list), 3, step.mode);
        EXPECT_EQ(Online(), step.online);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

// An answer of code 0 without a page fails the synchronisation, whether it
// is page 1 after the stock was changed on the web side or a middle page;
// the next run brings each listed row online once.
TEST_F(UploadRunTest, APageAnswerWithoutAPageFailsTheRun) {
    Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=2;100000\n");
    std::vector<ListRow> rows;
    Rows listed;
    std::vector<OnlineRow> webSide;
    for (int i = 1; i <= 9; ++i) {
        rows.push_back({"R" + std::to_string(i), i});
        listed.insert("R" + std::to_string(i) + ":" + std::to_string(i) + ":2:2");
        if (i > 1)
            webSide.push_back({"R" + std::to_string(i), i});
    }
    const QString list = List(rows);
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        EmptyStore();
        UploadOk(list, 3, 0);
        SetOnline(webSide);  // R1 deleted on the web side: the next run empties its cache
        const Rows before = CacheKeys();
        ASSERT_FALSE(
            sim.Get(QStringLiteral("/__sim/stock?fail=no-page&method=GetStockICInsideResultEx&nth=%1&count=1").arg(page))
                .isEmpty());
        const ToolRun failed = Upload(list, 3, 0);
        EXPECT_EQ(failed.code, 1) << failed.out.toStdString();
        EXPECT_TRUE(failed.err.contains(QStringLiteral("库存下载失败!"))) << failed.err.toStdString();
        EXPECT_EQ(CacheKeys(), before);
        QFile errors(install.filePath(QStringLiteral("S_10001/ImportIC/ic_error.txt")));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        EXPECT_TRUE(errors.readAll().contains(" : the answer holds no stock page"));  // after "库存下载", in the ANSI code page
        sim.Get(QStringLiteral("/__sim/stock?fail=none"));
        UploadOk(list, 3, 0);
        EXPECT_EQ(Online(), listed);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

// Two uploads of one user at once: the second refuses at once and touches
// nothing; the first holds the lock to its end, kill -9 included.
TEST_F(UploadRunTest, ASecondUploadOfTheUserRefusesWhileTheFirstRuns) {
    const QString blocks = QStringLiteral("BlockAddEditStockIcInside");
    const std::vector<ListRow> rows = {{"P1", 1}, {"P2", 2}, {"P3", 3}};
    const QString list = List(rows);
    const Rows listed = {"P1:1:2:2", "P2:2:2:2", "P3:3:2:2"};
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "the first killed" : "the first ending");
        EmptyStore();
        ASSERT_TRUE(sim.Hold(blocks));
        QProcess first;
        first.start(testsupport::BinPath(QStringLiteral("kox-stock")), Args(list, 3, 0));
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(sim.WaitHeld(blocks, 30000));
        const QByteArray statsBefore = sim.Get(QStringLiteral("/__sim/stock/stats"));
        const Rows cacheBefore = CacheKeys();

        const ToolRun second = Upload(list, 3, 0);
        EXPECT_EQ(second.code, 1) << second.out.toStdString();
        EXPECT_TRUE(second.err.contains(QStringLiteral("该用户的库存正在另一处上传,请等待其完成后再上传!")))
            << second.err.toStdString();
        EXPECT_EQ(sim.Get(QStringLiteral("/__sim/stock/stats")), statsBefore);  // not a call
        EXPECT_EQ(CacheKeys(), cacheBefore);

        if (kill) {
            ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
            first.waitForFinished(10000);
            sim.Drop(blocks);
        } else {
            sim.Release(blocks);
            ASSERT_TRUE(first.waitForFinished(30000));
            EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(Idle());
        UploadOk(list, 3, 0);
        EXPECT_EQ(Online(), listed);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
}

// A service that sends its counts and amounts as texts of their digits:
// the amounts let the new rows go, and an accepted deletion is followed by
// its replacement.
TEST_F(UploadRunTest, CountsSentAsTextsAreThoseCounts) {
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=text-counts")).isEmpty());
    UploadOk(List({{"T1", 1}, {"T2", 2}}), 3, 0);
    EXPECT_EQ(Online(), (Rows{"T1:1:2:2", "T2:2:2:2"}));
    const QString changed = List({{"T1", 11}, {"T2", 2}, {"T3", 3}});
    UploadOk(changed, 3, 0);
    EXPECT_EQ(Online(), (Rows{"T1:11:2:2", "T2:2:2:2", "T3:3:2:2"}));
    EXPECT_EQ(CacheKeys(), OnlineKeys());
    ExpectNothingSent(changed, 3, 3, 0);
    sim.Get(QStringLiteral("/__sim/stock?fail=none"));
}

// A lock file that cannot be opened refuses the upload as a held one does:
// two uploads that both went on without it could each send the list.
TEST_F(UploadRunTest, ALockFileThatCannotBeTakenRefusesTheUpload) {
    const QString list = List({{"L1", 1}});
    UploadOk(list, 3, 0);
    const QString folder = install.filePath(QStringLiteral("S_10001"));
    const QString lockFile = folder + QStringLiteral("/KEZStock.lock");
    const QString elsewhere = install.filePath(QStringLiteral("elsewhere.lock"));
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a folder", [&] { return QDir().mkpath(lockFile); }},
        {"a symlink to a file", [&] { return QFile(elsewhere).open(QIODevice::WriteOnly) && QFile::link(elsewhere, lockFile); }},
        {"a dangling symlink", [&] { return QFile::link(install.filePath(QStringLiteral("none")), lockFile); }},
        // Another user's 0600 file; root opens any file, so this case needs a user.
        {"a file that cannot be opened",
         [&] {
             QFile f(lockFile);
             return ::geteuid() != 0 && f.open(QIODevice::WriteOnly) && f.setPermissions({});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lockFile);
        QDir(lockFile).removeRecursively();
        if (!c.make()) {
            ASSERT_EQ(::geteuid(), 0u);
            continue;
        }
        QFile::remove(folder + QStringLiteral("/ImportIC/ic_error.txt"));
        const QByteArray statsBefore = sim.Get(QStringLiteral("/__sim/stock/stats"));
        const Rows cacheBefore = CacheKeys();
        const ToolRun r = Upload(List({{"L1", 1}, {"L2", 2}}), 3, 0);
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("该用户的库存正在另一处上传,请等待其完成后再上传!")))
            << r.err.toStdString();
        EXPECT_EQ(sim.Get(QStringLiteral("/__sim/stock/stats")), statsBefore);  // not a call
        EXPECT_EQ(CacheKeys(), cacheBefore);
        EXPECT_EQ(Online(), (Rows{"L1:1:2:2"}));
        QFile errors(folder + QStringLiteral("/ImportIC/ic_error.txt"));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        EXPECT_TRUE(errors.readAll().contains("KEZStock.lock")) << "the error log says why";
    }
    QFile::setPermissions(lockFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(lockFile);
    QDir(lockFile).removeRecursively();
    UploadOk(List({{"L1", 1}, {"L2", 2}}), 3, 0);
    EXPECT_EQ(Online(), (Rows{"L1:1:2:2", "L2:2:2:2"}));
}

// A cache that SQLite cannot read, or that holds what this program never
// writes, is only a copy of the online stock: the next run moves it aside
// and downloads the whole stock into a new one.
TEST_F(UploadRunTest, ADamagedCacheIsSetAsideAndDownloadedAgain) {
    const QString file = install.filePath(QStringLiteral("S_10001/KEZStock.db"));
    const QString aside = file + QStringLiteral(".damaged");
    auto rewrite = [&](qint64 at, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
    };
    auto size = [&] { return QFileInfo(file).size(); };
    struct Case {
        const char* name;
        std::function<bool()> damage;
        bool folder = false;
    };
    const Case cases[] = {
        {"truncated", [&] { return QFile::resize(file, 4096 * 2); }},
        {"overwritten", [&] { return rewrite(0, QByteArray(4096, 'x')); }},
        {"zeroed pages", [&] { return rewrite(4096, QByteArray(int(size() - 4096), '\0')); }},
        {"replaced by a folder", [&] { return QFile::remove(file) && QDir().mkpath(file + QStringLiteral("/inside")); },
         true},
        {"a quantity that is no number",
         [&] {
             SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
             return db.exec("UPDATE Stock SET Quantity='many' WHERE Model='N2'") == 1;
         }},
    };
    const std::vector<ListRow> mixed = {{"N1", 10}, {"A1", 99}, {"NEW", 5}};
    const Rows after = {"N1:10:2:2", "N2:20:2:2", "A1:99:1:2", "A2:40:1:2", "X1:50:2:1", "X2:60:2:1", "NEW:5:2:2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStore();
        Base();
        ASSERT_GT(size(), 4096 * 3);
        ASSERT_TRUE(c.damage());
        UploadOk(List(mixed), 3, 0);
        EXPECT_EQ(Online(), after);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
        // One damaged file kept, the one of this run.
        EXPECT_EQ(QFileInfo(aside).isDir(), c.folder);
        EXPECT_TRUE(QFileInfo::exists(aside));
        QFile errors(install.filePath(QStringLiteral("S_10001/ImportIC/ic_error.txt")));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        EXPECT_TRUE(errors.readAll().contains("moved aside as KEZStock.db.damaged"));
        // The new cache is whole: a further run sends nothing.
        ExpectNothingSent(List(mixed), 3, 3, 0);
    }
}

// A kind-"all" run stopped after its deletions notes the advantage rows
// whose replacements did not go; when the advantage amount is used up
// before the next run, the rows go as normal ones instead of being refused
// in their noted kind run after run.
TEST_F(UploadRunTest, NotedRowsOfAKindWithoutRoomGoAsNormalRows) {
    SetOnline({{"A1", 1, 1, 2}, {"A2", 2, 1, 2}, {"A3", 3, 1, 2}, {"N1", 4}});
    SetRemaining(100, 5, 10);
    const QString list = List({{"A1", 11}, {"A2", 12}, {"A3", 13}, {"N1", 4}});
    // The first block deletes the originals, the second, their replacements, fails.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=http500&method=BlockAddEditStockIcInside&nth=2&count=1"))
                     .isEmpty());
    const ToolRun stopped = Upload(list, 3, 0);
    EXPECT_EQ(stopped.code, 1) << stopped.out.toStdString();
    sim.Get(QStringLiteral("/__sim/stock?fail=none"));
    ASSERT_EQ(Online(), (Rows{"N1:4:2:2"}));
    SetRemaining(100, 0, 10);  // the advantage amount used up meanwhile
    const Rows listed = {"A1:11:2:2", "A2:12:2:2", "A3:13:2:2", "N1:4:2:2"};
    UploadOk(list, 3, 0);
    EXPECT_EQ(Online(), listed);
    EXPECT_EQ(CacheKeys(), OnlineKeys());
    ExpectNothingSent(list, 4, 3, 0);
}

// A run that gave up on its replacement block, which the service then
// applied, leaves notes of rows that are online: they end when a
// synchronisation finds the rows, or when a run of another kind replaces
// the stock; a later list of those keys sends them as the new rows they are.
TEST_F(UploadRunTest, NotesOfRowsBackOnlineEnd) {
    const QString blocks = QStringLiteral("BlockAddEditStockIcInside");
    const QString changed = List({{"A1", 11}, {"A2", 12}});
    struct Case {
        const char* name;
        std::function<void()> between;  // after the stopped run
        Rows before;                    // online before the list of the noted keys
    };
    const Case cases[] = {
        {"a synchronisation finds them, then the web side deletes them",
         [&] {
             UploadOk(List({{"C1", 1}}), 3, 0);
             SetOnline({{"C1", 1}});
         },
         {"C1:1:2:2"}},
        {"a run of another kind replaces them", [&] { UploadOk(List({{"B1", 1}}), 1, 4); }, {"B1:1:1:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(install.filePath(QStringLiteral("S_10001"))).removeRecursively();
        SetOnline({{"A1", 1, 1, 2}, {"A2", 2, 1, 2}});
        SetRemaining(100, 10, 10);
        ASSERT_TRUE(sim.Hold(blocks, 1));  // the replacements
        const ToolRun stopped = Upload(changed, 3, 0, 2000);
        EXPECT_EQ(stopped.code, 1) << stopped.out.toStdString();
        sim.Release(blocks);
        ASSERT_TRUE(Idle());
        ASSERT_EQ(Online(), (Rows{"A1:11:1:2", "A2:12:1:2"}));
        c.between();
        ASSERT_EQ(Online(), c.before);
        Rows listed = c.before;
        listed.insert({"A1:11:2:2", "A2:12:2:2"});
        UploadOk(changed, 3, 0);
        EXPECT_EQ(Online(), listed);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
        ExpectNothingSent(changed, 2, 3, 0);
    }
}

class SeededUploadRunTest : public UploadRunTest {
protected:
    SeededUploadRunTest() : UploadRunTest({QStringLiteral("--stock-seed"), QStringLiteral("10001:25")}) {}
};

TEST_F(SeededUploadRunTest, SeededStoreComesDownPageByPage) {
    Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=4;100000\n");  // 7 pages
    ASSERT_EQ(Dump()["rows"].size(), 25u);
    UploadOk(List({{"ONE", 1}}), 3, 0);
    EXPECT_EQ(Dump()["rows"].size(), 26u);
    EXPECT_EQ(CacheKeys(), OnlineKeys());
}

}  // namespace
