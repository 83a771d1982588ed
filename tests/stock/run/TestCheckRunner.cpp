// The check's worker thread as the form owns it: messages wait for the
// owner, a stop lets a waiting message go, and the owner's end joins it.
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestApp.h"
#include "stock/run/uCheckRunner.h"

using namespace stock;

namespace {

// Folder of fixture files, taken from the STOCK_FIXTURES build definition.
const QString kFixtures = QStringLiteral(STOCK_FIXTURES);

// Builds a QString from a UTF-16 literal, as the expected messages are written.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Each test gets a new runner whose Message and Finished signals are collected into `messages` and
// `report`. The tests check what reaches the owner.
class CheckRunner : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        runner = std::make_unique<TCheckRunner>();
        QObject::connect(runner.get(), &TCheckRunner::Message, [this](const QString& t) { messages << t; });
        QObject::connect(runner.get(), &TCheckRunner::Finished,
                         [this](std::shared_ptr<TCheckReport> r) { report = std::move(r); });
    }
    TCheckJob Job(const QString& file) {
        TCheckJob job;
        job.FileName = file;
        job.ImportICFolder = dir.path();
        return job;
    }
    // Waits up to 10000 ms for the Finished report to be delivered.
    bool WaitFinished() { return testsupport::WaitUntil([&] { return report != nullptr; }, 10000); }

    QTemporaryDir dir;
    std::unique_ptr<TCheckRunner> runner;
    QStringList messages;
    QStringList log;
    std::shared_ptr<TCheckReport> report;
};

TEST_F(CheckRunner, ReportsTheRunOnTheOwnersThread) {
    ASSERT_TRUE(runner->Start(Job(QDir(kFixtures).filePath(QStringLiteral("stocklist.xls"))), {}, {}));
    EXPECT_TRUE(runner->Running());
    // A second Start is refused while a run is still going.
    EXPECT_FALSE(runner->Start(Job(QString()), {}, {}));
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(runner->Running());
    EXPECT_TRUE(report->CheckOK);
    EXPECT_EQ(report->RightCount, 2);
    EXPECT_TRUE(messages.isEmpty());
    // A second run after the first has been delivered.
    report.reset();
    ASSERT_TRUE(runner->Start(Job(QDir(kFixtures).filePath(QStringLiteral("stocklist.csv"))), {}, {}));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(report->CheckOK);
}

TEST_F(CheckRunner, EachMessageWaitsUntilTheOwnerClosesIt) {
    // This slot closes every message at once, so the worker moves past each one. The writer is
    // called on the worker and gathers the log lines.
    QObject::connect(runner.get(), &TCheckRunner::Message, [this] { runner->MessageClosed(); });
    auto writer = [this](const QString& t) { log << t; };  // called on the worker
    // The file does not exist, so the check fails with two messages and two log lines.
    ASSERT_TRUE(runner->Start(Job(dir.filePath(QStringLiteral("gone.csv"))), {}, writer));
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(report->CheckOK);
    EXPECT_EQ(messages, (QStringList{U(u"文件加载出错!"), U(u"上传文件检测失败!")}));
    EXPECT_EQ(log.size(), 2);
}

TEST_F(CheckRunner, StopReleasesAWaitingMessageAndJoins) {
    std::atomic<bool> codesAsked{false};
    // The codes callback is asked before the first message appears.
    ASSERT_TRUE(runner->Start(
        Job(dir.filePath(QStringLiteral("gone.csv"))),
        [&] {
            codesAsked = true;
            return QStringList();
        },
        {}));
    // The first message is never closed: the worker waits for it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_TRUE(codesAsked);
    // Stop lets the waiting message go, so no second message is shown.
    runner->Stop();
    EXPECT_EQ(messages.size(), 1);
    // The Finished signal is still queued when the runner is destroyed, and the event processing
    // after that delivers nothing.
    runner.reset();  // destroyed with its end still queued: nothing is delivered
    QCoreApplication::processEvents();
    EXPECT_EQ(report, nullptr);
}

TEST_F(CheckRunner, DestroyedMidRunStopsTheCheck) {
    // 200000 rows make the check long enough that it is still running when the runner is destroyed
    // right after Start. Destroying it must stop the check without delivering a report.
    QByteArray bytes("Model,Productor,ProductDate,Package,Quantity\r\n");
    for (int i = 0; i < 200000; ++i)
        bytes += QByteArray("LM") + QByteArray::number(i) + ",TI,2024,SOP8,5\r\n";
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(runner->Start(Job(path), {}, {}));
    runner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(report, nullptr);
}

}  // namespace
