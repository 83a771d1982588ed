// Upload runs stopped at a chosen block: an HTTP 500, a SOAP fault or a
// time-out there, or kill -9 while it is on the wire. Each is followed by one
// run that must leave every listed row online exactly once and the cache
// equal to the online store.
#include "../UploadRunSupport.h"

#include <QProcess>

#include <algorithm>
#include <csignal>

using namespace uploadrun;

namespace {

// The in-stock kind, deleting the old in-stock rows, in blocks of 2 rows:
// the deletions (6 rows the list lost, then the originals of the 6 moved
// and the 6 changed rows) are blocks 1 to 9, the moves into in-stock 10 to
// 12, the new rows 13 to 15 and the changed rows 16 to 18.
constexpr int kKind = 2;
constexpr int kMode = 4;
const QString kBlocks = QStringLiteral("BlockAddEditStockIcInside");

struct Position {
    const char* name;
    int block;
};
const Position kPositions[] = {
    {"first delete block", 1},     {"middle delete block", 5},  {"last delete block", 9},
    {"first kind-move block", 10}, {"middle kind-move block", 11}, {"last kind-move block", 12},
    {"first new block", 13},       {"middle new block", 14},    {"last new block", 15},
    {"first changed block", 16},   {"middle changed block", 17}, {"last changed block", 18},
};

class InterruptedUpload : public UploadRunFixture {
protected:
    void SetUp() override {
        UploadRunFixture::SetUp();
        Write(QStringLiteral("ZARN.dat"), "[PAGE]\na=2;100000\n");
        std::vector<ListRow> rows;
        for (int i = 1; i <= 6; ++i) {
            const std::string n = std::to_string(i);
            base.push_back({"D" + n, i, 2, 1, "755"});        // in-stock, not listed: deleted
            base.push_back({"K" + n, 10 + i, 2, 2, "755"});   // normal, listed: moved into in-stock
            base.push_back({"U" + n, 20 + i, 2, 1, "755"});   // in-stock, listed changed: sent again
            rows.push_back({"K" + n, 10 + i, "755"});
            rows.push_back({"U" + n, 120 + i, "755"});
            rows.push_back({"N" + n, 30 + i, "755"});          // new
            after.insert("K" + n + ":" + std::to_string(10 + i) + ":2:1");
            after.insert("U" + n + ":" + std::to_string(120 + i) + ":2:1");
            after.insert("N" + n + ":" + std::to_string(30 + i) + ":2:1");
        }
        // Deleted rows come first in the store, so first in the deletions.
        std::stable_partition(base.begin(), base.end(), [](const OnlineRow& r) { return r.model[0] == 'D'; });
        base.push_back({"A1", 99, 1, 2});  // another kind's row: untouched
        after.insert("A1:99:1:2");
        list = List(rows);
    }
    // The store as the last run left it, with nothing held or failing.
    void Start() {
        sim.Get(QStringLiteral("/__sim/stock?fail=none"));
        sim.Release(kBlocks);
        SetOnline(base);
    }
    // The block answers with that failure.
    void Failing(const char* fail, int block) {
        Start();
        ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=%1&method=%2&nth=%3&count=1")
                                 .arg(QLatin1String(fail), kBlocks)
                                 .arg(block))
                         .isEmpty());
    }
    // The block waits for the test.
    void Holding(int block) {
        Start();
        ASSERT_TRUE(sim.Hold(kBlocks, block - 1));
    }
    void FailedRun(int timeoutMs = 3000) {
        const ToolRun r = Upload(list, kKind, kMode, timeoutMs);
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("库存上传服务器失败!"))) << r.err.toStdString();
    }
    void Repaired() {
        ASSERT_TRUE(Idle());
        sim.Get(QStringLiteral("/__sim/stock?fail=none"));
        UploadOk(list, kKind, kMode);
        EXPECT_EQ(Online(), after);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
    }
    // An answered failure: the cache holds what the accepted blocks did.
    void Answered(const char* fail) {
        for (const Position& p : kPositions) {
            SCOPED_TRACE(p.name);
            Failing(fail, p.block);
            FailedRun();
            EXPECT_EQ(CacheKeys(), OnlineKeys());
            Repaired();
        }
    }

    std::vector<OnlineRow> base;
    Rows after;
    QString list;
};

class Http500 : public InterruptedUpload {};
class SoapFault : public InterruptedUpload {};
class TimeOut : public InterruptedUpload {};
class Killed : public InterruptedUpload {};

}  // namespace

TEST_F(Http500, OnTheFirstAMiddleAndTheLastBlockOfEachList) { Answered("http500"); }

TEST_F(SoapFault, OnTheFirstAMiddleAndTheLastBlockOfEachList) { Answered("fault"); }

// The block is held until the run has given up on it, then applied: the
// run never learns that the service took it.
TEST_F(TimeOut, OnTheFirstAMiddleAndTheLastBlockOfEachList) {
    for (const Position& p : kPositions) {
        SCOPED_TRACE(p.name);
        Holding(p.block);
        FailedRun(2000);
        sim.Release(kBlocks);
        Repaired();
    }
}

// kill -9 while the next block after k accepted ones is on the wire; that
// block never reaches the store.
TEST_F(Killed, AfterKOfNReplacementBlocks) {
    struct Case {
        const char* name;
        int block;                // held
        std::size_t heldOnline;  // rows online while it is held
    };
    // Every deletion has gone before the first row is sent: A1 and what the
    // accepted blocks added are online.
    const Case cases[] = {
        {"1 of 3 changed-row blocks accepted", 17, 1 + 6 + 6 + 2},
        {"2 of 3 changed-row blocks accepted", 18, 1 + 6 + 6 + 4},
        {"1 of 3 kind-move blocks accepted", 11, 1 + 2},
        {"2 of 3 kind-move blocks accepted", 12, 1 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holding(c.block);
        QProcess p;
        p.start(testsupport::BinPath(QStringLiteral("kox-stock")), Args(list, kKind, kMode));
        ASSERT_TRUE(p.waitForStarted(10000));
        const bool held = sim.WaitHeld(kBlocks, 30000);
        const std::size_t online = Online().size();
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        sim.Drop(kBlocks);
        ASSERT_TRUE(held) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(online, c.heldOnline);
        EXPECT_EQ(CacheKeys(), OnlineKeys());
        Repaired();
    }
}
