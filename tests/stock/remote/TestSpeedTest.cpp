// The page size from the speed test: the choice as a table, the request
// against platform-sim with a clock the test sets.
#include "stock/remote/uSpeedTest.h"

#include "Helpers.h"
#include "../StockSimSupport.h"
#include "platform/HttpClient.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace stock;

namespace {

// WriteOnly truncates, so each call replaces the file, and empty bytes leave an empty file. A
// failed ASSERT returns from this helper only, and the test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Ticks handed out in order, the last one repeated.
std::function<std::uint32_t()> Ticks(std::vector<std::uint32_t> ticks) {
    // The shared state makes copies of the function advance one index, so Ticks({1000, 1730})
    // gives 1000, 1730, 1730 and so on.
    auto state = std::make_shared<std::pair<std::vector<std::uint32_t>, std::size_t>>(std::move(ticks), 0);
    return [state] {
        auto& [v, i] = *state;
        return v[std::min(i++, v.size() - 1)];
    };
}

}  // namespace

TEST(SpeedTest, ChoosesThePageSize) {
    const QStringList none;
    const QStringList ab = {"a=2000;500", "b=1000;1500"};
    struct Case { const char* name; QStringList entries; std::int32_t elapsed; std::int32_t size; };
    // Entries read as name=size;maxms, and the first entry whose maxms the time does not pass
    // wins: 1200 passes a's 500 but not b's 1500, so the size is 1000. Without entries the
    // built-in steps are 2000 up to 500, 1000 up to 900, then 500. A negative time, which means a
    // failed request, gives 2000. Entries with no ';' or a bad size are skipped, and a maxms that
    // is not a number matches only a failure.
    const Case cases[] = {
        {"built-in 450", none, 450, 2000},
        {"built-in 500", none, 500, 2000},
        {"built-in 501", none, 501, 1000},
        {"built-in 900", none, 900, 1000},
        {"built-in 901", none, 901, 500},
        {"failed request, no entries", none, -5000, 2000},
        {"second entry", ab, 1200, 1000},
        {"past every entry", ab, 1600, 500},
        {"first entry", ab, 10, 2000},
        {"earlier larger maxms wins", {"a=300;5000", "b=900;100"}, 50, 300},
        {"matching entry without ';' falls through", {"a=700"}, -1, 2000},
        {"matching entry with a bad size falls through", {"a=x;800"}, 600, 1000},
        {"maxms not a number matches only a failure", {"a=300;x", "b=800;9000"}, 10, 800},
        {"maxms not a number and a failure", {"a=300;x"}, -10, 300},
        {"blanks around the parts", {"a = 1500 ; 800 "}, 700, 1500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoosePageSize(c.entries, c.elapsed), c.size) << c.name;
}

// Only the [page] section counts, written as [page] here and [PAGE] in the tests below, and only
// name=value lines in it. A missing file and a file without the section both give nothing.
TEST(SpeedTest, ReadsOnlyThePageSectionInFileOrder) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ZARN.dat"));
    EXPECT_TRUE(ReadPageEntries(file).isEmpty());
    WriteFile(file,
              "[OTHER]\r\nx=1;1\r\n[page]\r\n; a comment\r\nb=1000;1500\r\na=2000;500\r\nnot an entry\r\n"
              "[MORE]\r\ny=2;2\r\n");
    EXPECT_EQ(ReadPageEntries(file), (QStringList{"b=1000;1500", "a=2000;500"}));
    WriteFile(file, "[OTHER]\nx=1;1\n");
    EXPECT_TRUE(ReadPageEntries(file).isEmpty());
}

struct SpeedAgainstSim : ::testing::Test {
    stocktest::StockSim sim;
    QTemporaryDir dir;
    QStringList log;
    TSpeedTest test;
    // Every measurement reads ZARN.dat from dir, sends its request to the sim's host and collects
    // its log lines in log.
    void SetUp() override {
        ASSERT_GT(sim.Port(), 0) << "platform-sim did not start";
        test.ProgramFolder = dir.path();
        test.WebHost = QStringLiteral("127.0.0.1:%1").arg(sim.Port());
        test.Log = [this](const QString& t) { log << t; };
        test.TimeoutMs = 5000;
    }
};

TEST_F(SpeedAgainstSim, TimesTheRequestAndLogsTheChoice) {
    // The ticks 1000 and 1730 give 730, which passes the built-in 500 but not 900, so the size is
    // 1000.
    test.Tick = Ticks({1000, 1730});
    EXPECT_EQ(MeasurePageSize(test), 1000);
    EXPECT_EQ(log, QStringList{QStringLiteral("网络测速,访问耗时 : 730 ; 页面大小 : 1000")});
}

TEST_F(SpeedAgainstSim, FailedRequestsCountAsNegativeTime) {
    struct Case {
        const char* name;
        QString host;
        std::uint32_t t0;
        QByteArray settings;
        std::int32_t size;
        QString last;
    };
    const QString sim404 = QStringLiteral("127.0.0.1:%1/missing").arg(sim.Port());
    // A failed request logs minus its start tick, so T0 5000 gives -5000. With "a=300;x" the
    // failure takes entry a.
    const Case cases[] = {
        {"error status, no entries", sim404, 5000, "", 2000,
         QStringLiteral("网络测速,访问耗时 : -5000 ; 页面大小 : 2000")},
        {"error status takes the first entry", sim404, 5000, "[PAGE]\na=300;x\nb=900;99999\n", 300,
         QStringLiteral("网络测速,访问耗时 : -5000 ; 页面大小 : 300")},
        // 0 - T0 would wrap to a positive time once the tick count passes 2^31.
        {"late tick count still negative", sim404, 0x80000001u, "[PAGE]\na=300;0\n", 300,
         QStringLiteral("网络测速,访问耗时 : -1 ; 页面大小 : 300")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        WriteFile(dir.filePath(QStringLiteral("ZARN.dat")), c.settings);
        test.WebHost = c.host;
        // The second tick would give 10 if it were used; the expected negative times show that a
        // failure ignores it.
        test.Tick = Ticks({c.t0, c.t0 + 10});
        EXPECT_EQ(MeasurePageSize(test), c.size);
        ASSERT_EQ(log.size(), 2);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("测试网络速度 : "))) << log[0].toStdString();
        EXPECT_EQ(log[1], c.last);
    }
}

TEST_F(SpeedAgainstSim, UnreachableHostAndUnusableSizes) {
    // A server that is started and then stopped leaves a port where nothing listens, and the
    // failed connection falls to the built-in 2000.
    testing_support::SimServer gone;
    ASSERT_TRUE(gone.Running());
    const int port = gone.Port();
    gone.Stop();
    test.WebHost = QStringLiteral("127.0.0.1:%1").arg(port);
    test.Tick = Ticks({100});
    EXPECT_EQ(MeasurePageSize(test), 2000);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("测试网络速度 : ")));

    // A size below 1 from the file would never move a block along.
    log.clear();
    // The entry matches the time 20, but its size -5 is raised to 1.
    WriteFile(dir.filePath(QStringLiteral("ZARN.dat")), "[PAGE]\na=-5;100000\n");
    test.WebHost = QStringLiteral("127.0.0.1:%1").arg(sim.Port());
    test.Tick = Ticks({0, 20});
    EXPECT_EQ(MeasurePageSize(test), 1);
    EXPECT_EQ(log.last(), QStringLiteral("网络测速,访问耗时 : 20 ; 页面大小 : 1"));
}

TEST_F(SpeedAgainstSim, ASlowerResponseCountsAsTheTimeOut) {
    // platform-sim holds the request; the clock then passes 12 s, and the
    // test counts it as a response of its 10 s time-out: a slow line, not a
    // failed one, so no entry that only a failure reaches.
    struct Case {
        const char* name;
        QByteArray settings;
        std::int32_t size;
    };
    const Case cases[] = {
        {"no entries", "", 500},
        {"an entry only a failure reaches", "[PAGE]\na=2000;x\n", 500},
        {"the entry of a 10 s response", "[PAGE]\na=2000;500\nb=800;20000\n", 800},
    };
    test.TimeoutMs = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        WriteFile(dir.filePath(QStringLiteral("ZARN.dat")), c.settings);
        ASSERT_TRUE(sim.Hold(QStringLiteral("speed")));
        // Atomic because the helper thread writes the clock while MeasurePageSize reads it.
        std::atomic<std::uint32_t> clock{1000};
        test.Tick = [&clock] { return clock.load(); };
        // Once the sim holds the request, the clock jumps from 1000 to 13000. That 12000 passes
        // the 10000 time-out and is logged as 10000. With no entries, 10000 passes the built-in
        // 900, giving 500. In the last case it passes a's 500 but not b's 20000, giving 800.
        std::thread later([&] {
            if (sim.WaitHeld(QStringLiteral("speed")))
                clock = 13000;
        });
        EXPECT_EQ(MeasurePageSize(test), c.size);
        later.join();
        // Frees the held request before the next case holds one again.
        sim.Release(QStringLiteral("speed"));
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[0], QStringLiteral("测试网络速度 : no response within 10000 ms"));
        EXPECT_EQ(log[1], QStringLiteral("网络测速,访问耗时 : 10000 ; 页面大小 : %1").arg(c.size));
    }

    // The transfer's own time-out counts the same way.
    log.clear();
    WriteFile(dir.filePath(QStringLiteral("ZARN.dat")), "");
    ASSERT_TRUE(sim.Hold(QStringLiteral("speed")));
    test.TimeoutMs = 300;
    // Without a set clock, the transfer's own 300 time-out ends the wait, and 300 is logged as the
    // time.
    test.Tick = nullptr;
    EXPECT_EQ(MeasurePageSize(test), 2000);
    sim.Release(QStringLiteral("speed"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("测试网络速度 : no response within 300 ms"),
                                QStringLiteral("网络测速,访问耗时 : 300 ; 页面大小 : 2000")}));
}
