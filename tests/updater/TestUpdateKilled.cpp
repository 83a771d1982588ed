// Update killed in the middle of its run, and the self-replacement script
// killed or overtaken in its pause: the next run mends the installation.
#include "EndToEndFixture.h"

#include "updater/uUpdateStart.h"

#include <csignal>
#include <functional>

using namespace updater;
using namespace updatertest;

namespace {

using updater_test::ReadTree;
using updater_test::Tree;

// Update itself killed with SIGKILL in the middle of its install: the
// installation is half new until the next run, which puts the old files
// back first and then installs the whole update.
class UpdateKilled : public UpdateEndToEnd {
protected:
    // Starts the update, waits until reached() and kills Update there;
    // returns the installation as the kill left it.
    Tree KillWhen(const std::function<bool()>& reached, bool committed = false) {
        Generate({QStringLiteral("/update/")});
        FBefore = ReadTree(FApp);
        const QString started = StartUpdate();
        EXPECT_FALSE(started.isEmpty()) << FSim.StdErr().toStdString();
        qunsetenv("KOX_TEST_UPDATE_PAUSE_AT");
        const pid_t pid = pid_t(started.section(QLatin1Char(' '), 1).toLongLong());
        EXPECT_TRUE(testsupport::WaitUntil(reached, DeadlineMs)) << Log().toStdString();
        EXPECT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_TRUE(FSim.WaitFinished(DeadlineMs));
        EXPECT_TRUE(FSim.HasLine(QStringLiteral("exited crash"))) << FSim.Lines().join('\n').toStdString();
        const Tree killed = ReadTree(FApp);
        // Never a finished install: the descriptions are still the old ones
        // until the commit, the updater after it.
        if (committed)
            EXPECT_EQ(killed.value("Update"), FUpdater);
        else
            EXPECT_EQ(killed.value(VersionFileName), FBefore.value(VersionFileName));
        EXPECT_TRUE(QFileInfo::exists(FWork + QStringLiteral("install.journal")));
        return killed;
    }
    // The next run, of any kind, places the new updater before anything else.
    void ExpectTheNextRunFinishesIt() {
        RunUpdate();
        EXPECT_TRUE(Log().contains(QStringLiteral("上次更新未完成，正在替换更新程序..."))) << Log().toStdString();
        EXPECT_EQ(ReadTree(FApp), NewTree(FBefore));
        EXPECT_FALSE(QFileInfo::exists(FWork + QStringLiteral("install.journal")));
    }
    void ExpectTheNextRunMendsIt() {
        RunUpdate();
        WaitForTheNewVersion();
        EXPECT_TRUE(Log().contains(QStringLiteral("上次更新未完成，正在回滚...")));
        EXPECT_EQ(ReadTree(FApp), NewTree(FBefore));
    }
    // A whole update whose script then pauses for long: the script and its sleep.
    std::pair<pid_t, pid_t> UpdateAndPauseTheScript() {
        qputenv("KOX_TEST_UPDATE_SELF_PAUSE", "600");
        Generate({QStringLiteral("/update/")});
        FBefore = ReadTree(FApp);
        RunUpdate();
        qunsetenv("KOX_TEST_UPDATE_SELF_PAUSE");
        return ScriptInItsPause();
    }
    Tree FBefore;
};

TEST_F(UpdateKilled, BetweenTwoFileReplacements) {
    qputenv("KOX_TEST_UPDATE_PAUSE_AT", "2");
    const Tree killed = KillWhen([&] { return Log().count(QStringLiteral("正在更新文件: ")) >= 2; });
    // One program replaced, the others not yet.
    const Tree fresh = ReadTree(FDir.filePath(QStringLiteral("new")));
    int replaced = 0;
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        replaced += killed.value(it.key()) == it.value() && FBefore.value(it.key()) != it.value();
    EXPECT_EQ(replaced, 1);
    ExpectTheNextRunMendsIt();
}

// Inside a registration that never returns, after every file was replaced.
TEST_F(UpdateKilled, InsideAnInstallAction) {
    WriteFile(FDir.filePath(QStringLiteral("new/tool.dll")),
              ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_hanging.so")));
    const QString mark = FDir.filePath(QStringLiteral("registered"));
    const Tree killed = KillWhen([&] { return ReadFile(mark) == "hanging\n"; });
    EXPECT_EQ(killed.value("Kox"), "#!/bin/sh\nexec sleep 60\n");
    ExpectTheNextRunMendsIt();
    EXPECT_EQ(ReadFile(mark), "hanging\nregistered\n");
}

// After the commit, before the self-replacement script is started: the
// files are new, the updater is not yet.
TEST_F(UpdateKilled, AfterTheCommitBeforeTheScript) {
    qputenv("KOX_TEST_UPDATE_PAUSE_AT", "commit");
    const QString journal = FWork + QStringLiteral("install.journal");
    KillWhen([&] { return ReadFile(journal).contains("\"self\""); }, true);
    ExpectTheNextRunFinishesIt();
}

// The script killed in its pause: the lock goes with it, and the next run
// places the new updater.
TEST_F(UpdateKilled, TheScriptInItsPause) {
    const auto [script, sleeper] = UpdateAndPauseTheScript();
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(LockIsFree());
    ::kill(script, SIGKILL);
    ::kill(sleeper, SIGKILL);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LockIsFree(); }, DeadlineMs));
    EXPECT_EQ(ReadFile(FApp + "Update"), FUpdater);
    ExpectTheNextRunFinishesIt();
    EXPECT_FALSE(QFileInfo::exists(FApp + "autoupdate.sh"));
}

// A second updater started while the script pauses, with a newer version
// placed for it: it ends as a run beside another updater does, and the
// script then finishes; the installation is wholly the first version.
TEST_F(UpdateKilled, ASecondUpdateDuringTheScriptsPause) {
    const auto [script, sleeper] = UpdateAndPauseTheScript();
    ASSERT_GT(sleeper, 0);

    Tree three = ReadTree(FDir.filePath(QStringLiteral("new")));
    for (auto it = three.begin(); it != three.end(); ++it)
        it.value() += "\n# 3.0\n";
    updater_test::WriteTree(FDir.filePath(QStringLiteral("new3")), three);
    QDir().mkpath(FDir.filePath(QStringLiteral("server3/files")));
    testing_support::SimServer server3({QStringLiteral("--update-root"), FDir.filePath(QStringLiteral("server3/files"))});
    ASSERT_TRUE(server3.Running());
    Generate({server3.Url(QStringLiteral("/update/"))}, QStringLiteral("3.0"), QStringLiteral("new3"), QStringLiteral("server3"));
    // Were it to install, it would stop for good half way.
    qputenv("KOX_TEST_UPDATE_PAUSE_AT", "2");
    const QString started = StartUpdate(QStringLiteral("server3"));
    qunsetenv("KOX_TEST_UPDATE_PAUSE_AT");
    const bool ended = FSim.WaitFinished(DeadlineMs);
    if (!ended)
        ::kill(pid_t(started.section(QLatin1Char(' '), 1).toLongLong()), SIGKILL);
    EXPECT_TRUE(ended) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("另一个升级程序正在更新此安装，退出本次更新: ")));

    ::kill(sleeper, SIGKILL);
    WaitForTheScriptsEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FWork); }, DeadlineMs));
    EXPECT_EQ(ReadTree(FApp), NewTree(FBefore));
    EXPECT_TRUE(LockIsFree());
}

}  // namespace
