// The worker of one upload step: messages wait for the owner, progress is
// coalesced, the end arrives on the owner's thread, and a stop ends it.
#include "stock/run/uStockRunner.h"

#include "TestApp.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace stock;
using testsupport::WaitUntil;

TEST(StockRunner, MessagesWaitProgressIsCoalescedAndTheEndArrivesOnTheOwnersThread) {
    testsupport::EnsureCoreApp();
    TStockRunner runner;
    QStringList messages;
    std::vector<qint64> progress;
    std::optional<bool> finished;
    QThread* finishedOn = nullptr;
    std::atomic<bool> afterMessage{false};
    QObject::connect(&runner, &TStockRunner::Message, [&](const QString& t) { messages << t; });
    QObject::connect(&runner, &TStockRunner::Progress, [&](qint64 done, qint64) { progress.push_back(done); });
    QObject::connect(&runner, &TStockRunner::Finished, [&](bool ok) {
        finished = ok;
        finishedOn = QThread::currentThread();
    });
    ASSERT_TRUE(runner.Start(
        [&](const TStockRunner::TContext& c) {
            for (qint64 i = 1; i <= 100000; ++i)
                c.Progress(i, 100000);
            c.Report.Message(QStringLiteral("库存下载失败!"));
            afterMessage = true;
            return false;
        },
        {}));
    EXPECT_FALSE(runner.Start([](const TStockRunner::TContext&) { return true; }, {}));  // one at a time
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_FALSE(afterMessage);  // the worker waits for the box
    runner.MessageClosed();
    ASSERT_TRUE(WaitUntil([&] { return finished.has_value(); }, 10000));
    EXPECT_EQ(*finished, false);
    EXPECT_EQ(finishedOn, QThread::currentThread());
    EXPECT_TRUE(afterMessage);
    EXPECT_LE(progress.size(), 1001u);
    EXPECT_EQ(progress.back(), 100000);
    EXPECT_FALSE(runner.Running());
}

TEST(StockRunner, StopEndsAWaitingStepAndDestructionJoinsIt) {
    testsupport::EnsureCoreApp();
    std::atomic<bool> sawStop{false};
    std::atomic<bool> ended{false};
    bool delivered = false;
    {
        auto runner = std::make_unique<TStockRunner>();
        QObject::connect(runner.get(), &TStockRunner::Finished, [&](bool) { delivered = true; });
        std::atomic<bool> inMessage{false};
        QObject::connect(runner.get(), &TStockRunner::Message, [&](const QString&) { inMessage = true; });
        ASSERT_TRUE(runner->Start(
            [&](const TStockRunner::TContext& c) {
                c.Report.Message(QStringLiteral("x"));  // never closed by the owner
                sawStop = c.StopRequested();
                ended = true;
                return true;
            },
            {}));
        ASSERT_TRUE(WaitUntil([&] { return inMessage.load(); }, 10000));
        runner.reset();  // the form closes with the box still open
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sawStop);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);  // nothing reaches a closed form
}
