#include "updater/uStopClients.h"

#include "Helpers.h"
#include "Units/VemoStrings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::ScopedRuntimeDir;
using updater::TClientStopper;

namespace {

// Two installations side by side, each able to run a main client (the
// stand-in with its quit receiver), a stubborn one, one without any
// receiver, and Kox.
class StopClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString& name : {QStringLiteral("app"), QStringLiteral("other")}) {
            const QString dir = tmp.path() + QLatin1Char('/') + name + QLatin1Char('/');
            QDir().mkpath(dir);
            ASSERT_TRUE(QFile::copy(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-client"), dir + QStringLiteral("Vemo")));
            ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir + QStringLiteral("Kox")));
        }
        app = tmp.path() + QStringLiteral("/app/");
    }
    void TearDown() override {
        for (auto& p : running) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcess& Run(const QString& program, const QStringList& args, bool waitReady) {
        running.push_back(std::make_unique<QProcess>());
        QProcess& p = *running.back();
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(10000));
        if (waitReady) {
            QByteArray out;
            while (!out.contains("ready") && p.waitForReadyRead(10000))
                out += p.readAllStandardOutput();
            EXPECT_TRUE(out.contains("ready"));
        }
        return p;
    }
    static bool Alive(QProcess& p) { return p.state() == QProcess::Running && !p.waitForFinished(0); }

    ScopedRuntimeDir runtime;
    QTemporaryDir tmp;
    QString app;
    std::vector<std::unique_ptr<QProcess>> running;
};

TEST_F(StopClientsTest, MainClientsOfThisInstallationAreAskedToQuit) {
    QProcess& polite = Run(app + QStringLiteral("Vemo"), {}, true);
    QProcess& other = Run(tmp.path() + QStringLiteral("/other/Vemo"), {}, true);
    TClientStopper stopper(app, ::getuid());
    EXPECT_EQ(stopper.GetMainClientCount(), 1);
    // Time enough to quit on a busy machine: ended by a kill it would fail.
    stopper.StopMainClients(30000);
    ASSERT_TRUE(polite.waitForFinished(10000));
    // It quit by itself, not by a kill.
    EXPECT_EQ(polite.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(stopper.NeedStartVEMO());
    EXPECT_TRUE(Alive(other));
}

// The start-up's count: this installation's main clients of this user,
// the folder matched without regard to ASCII case, as on the platform.
TEST_F(StopClientsTest, MainClientsCountedForThisInstallationAndUser) {
    QProcess& first = Run(app + QStringLiteral("Vemo"), {}, true);
    Run(app + QStringLiteral("Vemo"), {}, true);
    Run(tmp.path() + QStringLiteral("/other/Vemo"), {}, true);
    TClientStopper stopper(units::AsciiUpperCase(app), ::getuid());
    EXPECT_EQ(stopper.GetMainClientCount(), 2);
    EXPECT_EQ(TClientStopper(app, ::getuid() + 4242).GetMainClientCount(), 0);
    first.kill();
    first.waitForFinished(5000);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return stopper.GetMainClientCount() == 1; }));
    EXPECT_TRUE(stopper.GetFullPath(static_cast<pid_t>(first.processId())).isEmpty());
}

TEST_F(StopClientsTest, AClientThatDoesNotQuitIsEndedOneWithoutReceiverIsLeft) {
    QProcess& stubborn = Run(app + QStringLiteral("Vemo"), {QStringLiteral("--stubborn")}, true);
    TClientStopper stopper(app, ::getuid());
    stopper.StopMainClients(300);
    ASSERT_TRUE(stubborn.waitForFinished(10000));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(stopper.NeedStartVEMO());

    // A main client that keeps no receiver cannot be asked, so it stays.
    QFile::remove(app + QStringLiteral("Vemo"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), app + QStringLiteral("Vemo")));
    QProcess& silent = Run(app + QStringLiteral("Vemo"), {QStringLiteral("60")}, false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return stopper.GetMainClientCount() == 1; }));
    TClientStopper fresh(app, ::getuid());
    fresh.StopMainClients(300);
    EXPECT_TRUE(Alive(silent));
    EXPECT_FALSE(fresh.NeedStartVEMO());
}

TEST_F(StopClientsTest, KoxOfThisInstallationAndUserIsEnded) {
    QProcess& kox = Run(app + QStringLiteral("Kox"), {QStringLiteral("60")}, false);
    QProcess& otherKox = Run(tmp.path() + QStringLiteral("/other/Kox"), {QStringLiteral("60")}, false);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return TClientStopper(app, ::getuid()).GetFullPath(static_cast<pid_t>(kox.processId())) ==
                     app + QStringLiteral("Kox"); }));

    // Processes of another user are never touched.
    TClientStopper foreign(app, ::getuid() + 4242);
    foreign.StopKox();
    EXPECT_TRUE(Alive(kox));
    EXPECT_FALSE(foreign.NeedStartVEMO());

    TClientStopper stopper(app, ::getuid());
    stopper.StopKox();
    ASSERT_TRUE(kox.waitForFinished(10000));
    EXPECT_TRUE(stopper.NeedStartVEMO());
    EXPECT_TRUE(Alive(otherKox));
    // Nothing left to stop: the flag stays as it was.
    stopper.StopKox();
    EXPECT_TRUE(stopper.NeedStartVEMO());
}

}  // namespace
