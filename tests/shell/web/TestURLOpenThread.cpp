// URL download threads against platform-sim: one outcome per thread, on the
// window thread, and nothing left behind when its owner or the process goes.
#include "../PlatformSimSupport.h"
#include "TestApp.h"
#include "shell/web/uURLOpenThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace shell;

namespace {

constexpr int OutcomeMs = 20000;

struct Outcome {
    int completes = 0;
    int fails = 0;
    std::int32_t reason = 0;
    QByteArray body;
    QString error;
    bool onWindowThread = true;
};

// Starts a thread for the URL whose handlers record into out.
QPointer<TURLOpenThread> Fetch(const QString& url, Outcome& out, int totalMs = 10000, QObject* parent = nullptr) {
    auto* t = new TURLOpenThread(
        url, {},
        [&out](TURLOpenThread* s) {
            ++out.completes;
            out.body = s->Stream();
            out.onWindowThread &= QThread::currentThread() == qApp->thread();
        },
        [&out](TURLOpenThread* s, std::int32_t reason) {
            ++out.fails;
            out.reason = reason;
            out.error = s->ErrorText();
            out.onWindowThread &= QThread::currentThread() == qApp->thread();
        },
        true, parent);
    t->SetTimeouts(2000, totalMs);
    t->Start();
    return t;
}

class URLOpenThread : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        ASSERT_GT(sim.Port(), 0);
    }
    void TearDown() override { EXPECT_TRUE(TURLOpenThread::WaitForAll(OutcomeMs)); }

    simtest::PlatformSim sim;
};

TEST_F(URLOpenThread, EachDownloadEndsInOneHandlerOnTheWindowThreadAndFreesItself) {
    struct Case {
        const char* name;
        QString url;
        int totalMs;
        bool complete;
        std::int32_t reason;
        qsizetype bodySize;
    };
    const Case cases[] = {
        // Chunked without a length: several writes, read to the end.
        {"chunked body", sim.Url("/__sim/bytes?n=300000&chunked=1"), 10000, true, 0, 300000},
        {"small page", sim.Url("/login.htm"), 10000, true, 0, -1},
        {"empty body", sim.Url("/__sim/bytes?n=0"), 10000, false, E_ABORT, 0},
        {"not found", sim.Url("/no-such-page.htm"), 10000, false, INET_E_DOWNLOAD_FAILURE, 0},
        {"refused", QStringLiteral("http://127.0.0.1:1/"), 10000, false, INET_E_DOWNLOAD_FAILURE, 0},
        // The server would answer after 20 s; the total limit ends it first.
        {"no answer", sim.Url("/__sim/stall?ms=20000"), 500, false, INET_E_DOWNLOAD_FAILURE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out;
        QPointer<TURLOpenThread> t = Fetch(c.url, out, c.totalMs);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return out.completes + out.fails > 0 && !t; }, OutcomeMs));
        EXPECT_EQ(out.completes, c.complete ? 1 : 0);
        EXPECT_EQ(out.fails, c.complete ? 0 : 1);
        EXPECT_TRUE(out.onWindowThread);
        if (c.complete) {
            if (c.bodySize >= 0) {
                EXPECT_EQ(out.body.size(), c.bodySize);
                EXPECT_EQ(out.body.count('x'), c.bodySize);
            } else {
                EXPECT_FALSE(out.body.isEmpty());
            }
        } else {
            EXPECT_EQ(out.reason, c.reason);
            EXPECT_FALSE(out.error.isEmpty());
        }
        // Nothing more arrives once it has ended.
        EXPECT_TRUE(TURLOpenThread::WaitForAll(OutcomeMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(out.completes + out.fails, 1);
    }
}

TEST_F(URLOpenThread, WithoutHandlersItFetchesAndEndsSilently) {
    QPointer<TURLOpenThread> t = new TURLOpenThread(sim.Url("/login.htm"), {}, {}, {}, false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !t; }, OutcomeMs));
    EXPECT_FALSE(sim.WaitRequest("/login.htm", OutcomeMs).isEmpty());
}

TEST_F(URLOpenThread, TerminatedOrOrphanedThreadsCallNoCompletion) {
    // Asked to stop while the server holds the answer back: cancelled at once.
    Outcome stopped;
    QPointer<TURLOpenThread> t = Fetch(sim.Url("/__sim/stall?ms=3000"), stopped);
    t->Terminate();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !t; }, OutcomeMs));
    EXPECT_EQ(stopped.completes, 0);
    EXPECT_EQ(stopped.fails, 1);
    EXPECT_EQ(stopped.reason, E_ABORT);

    // Its owner goes first: no handler runs, the transfer still ends.
    Outcome orphaned;
    auto* owner = new QObject;
    Fetch(sim.Url("/__sim/stall?ms=500"), orphaned, 10000, owner);
    delete owner;
    ASSERT_TRUE(TURLOpenThread::WaitForAll(OutcomeMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(orphaned.completes + orphaned.fails, 0);
    // Both transfers reached the server; the answers went nowhere.
    EXPECT_FALSE(sim.WaitRequest("/__sim/stall?ms=500", OutcomeMs).isEmpty());
}

// Run as a child process: leaves while a transfer is still under way.
TEST(URLOpenThreadChild, DISABLED_EndsWhileATransferRuns) {
    testsupport::EnsureCoreApp();
    const QByteArray url = qgetenv("KOX_TEST_STALL_URL");
    ASSERT_FALSE(url.isEmpty());
    auto* owner = new QObject;
    Outcome out;
    Fetch(QString::fromUtf8(url), out, 10000, owner);
    new TURLOpenThread(QString::fromUtf8(url), {}, {}, [](TURLOpenThread*, std::int32_t) {}, false);
    ASSERT_EQ(TURLOpenThread::RunningCount(), 2);
    delete owner;
}

TEST_F(URLOpenThread, TheProcessEndsCleanlyWhileTransfersRun) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOX_TEST_STALL_URL"), sim.Url("/__sim/stall?ms=4000"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=URLOpenThreadChild.DISABLED_EndsWhileATransferRuns"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(OutcomeMs));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString() << child.readAllStandardOutput().toStdString();
}

}  // namespace
