// A whole update as real processes: the stand-in main client places the
// descriptions that update-gen wrote and starts Update; platform-sim serves
// the packed files; Update stops the running main client and Kox, replaces
// them, a file in a subfolder and itself, runs one install action of each
// kind against its fake, and starts the new main client.
#include "updater/uInstallLock.h"
#include "updater/uUpdateStart.h"

#include "Helpers.h"
#include "TestApp.h"
#include "UpdaterFixtures.h"
#include "UpdaterTestSupport.h"

#include "platform/Ansi.h"
#include "platform/Registry.h"
#include "platform/Services.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

using namespace updater;
using namespace updatertest;

namespace {

constexpr int DeadlineMs = 30000;
// The new main client notes each start beside the installation.
constexpr const char* NewMainClient = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/../started.txt\"\n";

using updater_test::ReadTree;
using updater_test::Tree;

// Live processes (zombies have no arguments) with this argument.
std::vector<pid_t> ProcessesWithArgument(const QString& word) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toLongLong(&ok));
        if (ok && ReadFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0').contains(QFile::encodeName(word)))
            found.push_back(pid);
    }
    return found;
}

using updater_test::ChildOf;

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        FApp = FDir.filePath(QStringLiteral("install/"));
        FData = FDir.filePath(QStringLiteral("data"));
        qputenv("KOX_COMMON_APPDATA", QFile::encodeName(FData));
        qputenv("KOX_FAKE_SERVICES", QFile::encodeName(FDir.filePath(QStringLiteral("services"))));
        qputenv("KOX_REGISTRY_FILE", QFile::encodeName(FDir.filePath(QStringLiteral("registry.json"))));
        qputenv("KOX_TEST_COMPONENT_MARK", QFile::encodeName(FDir.filePath(QStringLiteral("registered"))));
        FUpdater = ReadFile(testsupport::BinPath(QStringLiteral("Update")));
        // The installed version 1.0: the updater, a main client that answers
        // the quit message, Kox (a program that waits), a skin picture.
        WriteFile(FApp + "Update", FUpdater);
        WriteFile(FApp + "Vemo", ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-client")));
        WriteFile(FApp + "Kox", ReadFile(QStringLiteral("/bin/sleep")));
        for (const char* name : {"Update", "Vemo", "Kox"})
            QFile::setPermissions(FApp + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(FApp + "skin/a.png", "old picture");
        WriteFile(FApp + "keep.txt", "not part of the update");
        WriteFile(FApp + VersionFileName, VersionXml(QStringLiteral("1.0")));
        FWork = FData + QStringLiteral("/KezPimbo/") + WorkFolderName(FApp) + QLatin1Char('/');

        // Version 2.0 as update-gen packs it.
        const QString fresh = FDir.filePath(QStringLiteral("new/"));
        FNewUpdater = FUpdater + "\n# 2.0\n";
        WriteFile(fresh + "Update", FNewUpdater);
        WriteFile(fresh + "Vemo", NewMainClient);
        WriteFile(fresh + "Kox", "#!/bin/sh\nexec sleep 60\n");
        WriteFile(fresh + "skin/a.png", "new picture");
        WriteFile(fresh + "svc", "#!/bin/sh\nexec sleep 60\n");
        WriteFile(fresh + "tool.dll", ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_good.so")));
        WriteFile(FDir.filePath(QStringLiteral("actions.xml")),
                  "<Actions><FILE Name='\\tool.dll' OperateType='REG'/>"
                  "<FILE Name='\\svc' OperateType='INSTALL' Params='KezSvc;\"Kez Service\";Runs'/>"
                  "<REGISTRY Root='HKEY_CURRENT_USER' Path='Software\\Kez' Key='Dir' KeyType='STRING' "
                  "KeyValue='%InstallDir%bin'/></Actions>");
        QDir().mkpath(FDir.filePath(QStringLiteral("server/files")));
        FServer = std::make_unique<testing_support::SimServer>(
            QStringList{QStringLiteral("--update-root"), FDir.filePath(QStringLiteral("server/files"))});
        ASSERT_TRUE(FServer->Running()) << FServer->StartError().toStdString();
    }
    void TearDown() override {
        for (const char* name : {"KOX_COMMON_APPDATA", "KOX_FAKE_SERVICES", "KOX_REGISTRY_FILE", "KOX_TEST_COMPONENT_MARK"})
            qunsetenv(name);
        for (auto& p : FRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Packs version 2.0 for these servers: paths on platform-sim, or full URLs.
    void Generate(const QStringList& servers, const QString& ver = QStringLiteral("2.0"),
                  const QString& from = QStringLiteral("new"), const QString& out = QStringLiteral("server")) {
        QStringList args{QStringLiteral("--from"), FDir.filePath(from), QStringLiteral("--out"),
                         FDir.filePath(out), QStringLiteral("--ver"), ver,
                         QStringLiteral("--silence"), QStringLiteral("--actions"), FDir.filePath(QStringLiteral("actions.xml"))};
        for (const QString& server : servers)
            args << QStringLiteral("--server") << (server.startsWith(QLatin1String("http")) ? server : FServer->Url(server));
        QProcess gen;
        gen.start(testsupport::BinPath(QStringLiteral("update-gen")), args);
        ASSERT_TRUE(gen.waitForFinished(DeadlineMs));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    }
    QProcess& Run(const QString& program, const QStringList& args, bool waitReady) {
        FRunning.push_back(std::make_unique<QProcess>());
        QProcess& p = *FRunning.back();
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(DeadlineMs));
        QByteArray out;
        while (waitReady && !out.contains("ready") && p.waitForReadyRead(DeadlineMs))
            out += p.readAllStandardOutput();
        return p;
    }
    // mainclient-sim places the descriptions, starts Update silent and
    // waits for its end.
    void RunUpdate(const QString& server = QStringLiteral("server")) {
        FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   {"--update-files", FDir.filePath(server), "--timeout", "90", "start", FApp + "Update"});
        ASSERT_TRUE(FSim.WaitFinished(90000)) << FSim.StdErr().toStdString();
        EXPECT_TRUE(FSim.HasLine(QStringLiteral("exited 0"))) << FSim.Lines().join('\n').toStdString();
    }
    QString Log() const { return platform::FromAnsi(ReadFile(FData + QStringLiteral("/KezPimbo/Update.log"))); }
    // Whether a run could take the installation now.
    bool LockIsFree() const {
        updater::TInstallLock lock;
        return lock.TryLock(InstallLockFile(FData + QStringLiteral("/KezPimbo/"), FApp));
    }
    // The self-replacement script while it runs.
    pid_t Script() const {
        const std::vector<pid_t> found = ProcessesWithArgument(FApp + QStringLiteral("autoupdate.sh"));
        return found.size() == 1 ? found.front() : 0;
    }
    // The script in its pause (started with a long one): the script and its sleep.
    std::pair<pid_t, pid_t> ScriptInItsPause() const {
        pid_t script = 0, sleeper = 0;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return (script = Script()) && (sleeper = ChildOf(script)); }, DeadlineMs))
            << Log().toStdString();
        return {script, sleeper};
    }
    // The installation as version 2.0 leaves it.
    Tree NewTree(const Tree& before) const {
        Tree tree = before;
        const Tree fresh = ReadTree(FDir.filePath(QStringLiteral("new")));
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            tree.insert(it.key(), it.value());
        for (const QString& name : {QString::fromLatin1(VersionFileName), QString::fromLatin1(VersionListFileName)})
            tree.insert(name, ReadFile(FDir.filePath(QStringLiteral("server/")) + name));
        return tree;
    }
    // Waits for the end that follows a successful run: the updater replaced
    // and the work folder gone.
    void WaitForTheNewVersion() {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(FApp + "Update") == FNewUpdater; }, DeadlineMs))
            << Log().toStdString();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FWork); }, DeadlineMs));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FApp + "autoupdate.sh"); }, DeadlineMs));
    }

    QTemporaryDir FDir;
    QString FApp, FData, FWork;
    QByteArray FUpdater, FNewUpdater;
    testsupport::ScopedRuntimeDir FRuntime;
    testsupport::LineProcess FSim;
    std::unique_ptr<testing_support::SimServer> FServer;
    std::vector<std::unique_ptr<QProcess>> FRunning;
};

TEST_F(UpdateEndToEnd, AFullUpdateReplacesTheClientsASubfolderFileAndItself) {
    Generate({QStringLiteral("/update/")});
    QProcess& client = Run(FApp + "Vemo", {}, true);
    QProcess& kox = Run(FApp + "Kox", {QStringLiteral("60")}, false);
    RunUpdate();
    // The old clients were stopped: the main client asked, Kox ended.
    auto ended = [](QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(DeadlineMs); };
    EXPECT_TRUE(ended(client));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(ended(kox));

    // The new main client was started (without "noupdate").
    const QString started = FDir.filePath(QStringLiteral("started.txt"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(started).contains('\n'); }, DeadlineMs)) << Log().toStdString();
    EXPECT_EQ(ReadFile(started), "new \n");
    // The updater is replaced once it has ended, and the work folder goes.
    WaitForTheNewVersion();
    if (HasFatalFailure())
        return;

    const Tree tree = ReadTree(FApp);
    EXPECT_EQ(tree.value("Kox"), "#!/bin/sh\nexec sleep 60\n");
    EXPECT_EQ(tree.value("Vemo"), NewMainClient);
    EXPECT_EQ(tree.value("skin/a.png"), "new picture");
    EXPECT_EQ(tree.value("keep.txt"), "not part of the update");
    EXPECT_EQ(tree.value(VersionFileName), ReadFile(FDir.filePath(QStringLiteral("server/Version.xml"))));
    EXPECT_TRUE(QFileInfo(FApp + "Kox").isExecutable());

    // Each kind of install action ran against its fake.
    EXPECT_EQ(ReadFile(FDir.filePath(QStringLiteral("registered"))), "registered\n");
    auto scm = platform::FolderServiceManager(FDir.filePath(QStringLiteral("services")));
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("KezSvc")));
    EXPECT_EQ(platform::RegistryStore(FDir.filePath(QStringLiteral("registry.json")))
                  .Read(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kez"), QStringLiteral("Dir")),
              platform::RegistryData(QDir(FApp).absolutePath() + QStringLiteral("/BIN")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Pimbo更新完成: 2.0")));
}

// The components registered at the end, one crashing its process, one that
// never returns: the update is whole, the updater replaced, and no lock is
// held while the slow registration still runs.
TEST_F(UpdateEndToEnd, AComponentThatCrashesOrHangsChangesNothingOfTheUpdate) {
    WriteFile(FApp + "VemoTalk.ocx", ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_crashing.so")));
    WriteFile(FApp + "ImageOle.dll", ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_slow.so")));
    const QString slowMark = FDir.filePath(QStringLiteral("slow"));
    qputenv("KOX_TEST_COMPONENT_SLOW_MARK", QFile::encodeName(slowMark));
    Generate({QStringLiteral("/update/")});
    const Tree before = ReadTree(FApp);
    RunUpdate();
    qunsetenv("KOX_TEST_COMPONENT_SLOW_MARK");
    WaitForTheNewVersion();
    EXPECT_EQ(ReadTree(FApp), NewTree(before)) << Log().toStdString();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(slowMark).endsWith('\n'); }, DeadlineMs));
    const pid_t slow = pid_t(ReadFile(slowMark).trimmed().toLongLong());
    ASSERT_GT(slow, 0);
    EXPECT_EQ(::kill(slow, 0), 0) << "the slow registration still runs";
    EXPECT_TRUE(LockIsFree());
    ::kill(slow, SIGKILL);
}

TEST_F(UpdateEndToEnd, WhenNoServerDeliversTheInstallationStaysAsItWas) {
    Generate({QStringLiteral("/update-fault/size/"), QStringLiteral("/update-fault/drop/"), QStringLiteral("/nothing/")});
    const Tree before = ReadTree(FApp);
    RunUpdate();
    EXPECT_EQ(ReadTree(FApp), before);
    EXPECT_TRUE(Log().contains(QStringLiteral("文件下载失败: \\")));
    // The old main client is started again with "noupdate"; the downloads stay.
    EXPECT_TRUE(QFileInfo::exists(FWork + QStringLiteral("KEZUPDATE")));
}

// A failing action between two others: each is logged, the others run,
// and the update stands with the service started from its new program.
TEST_F(UpdateEndToEnd, AFailingInstallActionIsLoggedAndTheUpdateStands) {
    WriteFile(FDir.filePath(QStringLiteral("new/tool.dll")),
              ReadFile(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_noentry.so")));
    WriteFile(FDir.filePath(QStringLiteral("actions.xml")),
              "<Actions><FILE Name='\\svc' OperateType='INSTALL' Params='KezSvc;\"Kez Service\";Runs'/>"
              "<FILE Name='\\tool.dll' OperateType='REG'/>"
              "<REGISTRY Root='HKEY_CURRENT_USER' Path='Software\\Kez' Key='Dir' KeyType='STRING' "
              "KeyValue='%InstallDir%bin'/></Actions>");
    Generate({QStringLiteral("/update/")});
    const Tree before = ReadTree(FApp);
    RunUpdate();
    WaitForTheNewVersion();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ReadTree(FApp), NewTree(before));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("安装操作完成: FILE INSTALL \\svc"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("安装操作失败: FILE REG \\tool.dll: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("has no DllRegisterServer")));
    EXPECT_TRUE(log.contains(QStringLiteral("安装操作完成: REGISTRY HKEY_CURRENT_USER\\Software\\Kez Dir")));
    EXPECT_FALSE(log.contains(QStringLiteral("更新失败，正在回滚更新操作...")));
    auto scm = platform::FolderServiceManager(FDir.filePath(QStringLiteral("services")));
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("KezSvc")));
    EXPECT_TRUE(QFileInfo(FApp + "svc").isFile());
    EXPECT_TRUE(platform::RegistryStore(FDir.filePath(QStringLiteral("registry.json")))
                    .Read(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kez"), QStringLiteral("Dir")));
}

// A description that spells names its own way: "/" for the leading "\",
// other letter cases than the installation's (the updater's own name
// too). The installed files are replaced, none is added beside them.
TEST_F(UpdateEndToEnd, NamesSpeltOtherwiseReplaceTheInstalledFiles) {
    Generate({QStringLiteral("/update/")});
    const QString list = FDir.filePath(QStringLiteral("server/")) + VersionListFileName;
    QByteArray xml = ReadFile(list);
    for (const auto& [from, to] : {std::pair{"sname=\"\\skin\\a.png\"", "sname=\"/skin//a.png\""},
                                   std::pair{"sname=\"\\Kox\"", "sname=\"\\KOX\""},
                                   std::pair{"sname=\"\\Update\"", "sname=\"\\UPDATE\""}}) {
        ASSERT_TRUE(xml.contains(from)) << from;
        xml.replace(from, to);
    }
    WriteFile(list, xml);
    const Tree before = ReadTree(FApp);
    RunUpdate();
    WaitForTheNewVersion();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ReadTree(FApp), NewTree(before)) << Log().toStdString();
}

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
        FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   {"--update-files", FDir.filePath(QStringLiteral("server")), "--timeout", "90", "start", FApp + "Update"});
        const QString started = FSim.WaitLine(QStringLiteral("started "), DeadlineMs);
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
    FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
               {"--update-files", FDir.filePath(QStringLiteral("server3")), "--timeout", "90", "start", FApp + "Update"});
    const QString started = FSim.WaitLine(QStringLiteral("started "), DeadlineMs);
    qunsetenv("KOX_TEST_UPDATE_PAUSE_AT");
    const bool ended = FSim.WaitFinished(DeadlineMs);
    if (!ended)
        ::kill(pid_t(started.section(QLatin1Char(' '), 1).toLongLong()), SIGKILL);
    EXPECT_TRUE(ended) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("另一个升级程序正在更新此安装，退出本次更新: ")));

    ::kill(sleeper, SIGKILL);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FApp + "autoupdate.sh"); }, DeadlineMs))
        << Log().toStdString() << ReadFile(FApp + "autoupdate.sh").constData();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FWork); }, DeadlineMs));
    EXPECT_EQ(ReadTree(FApp), NewTree(FBefore));
    EXPECT_TRUE(LockIsFree());
}

// Each download fault on the first server, end to end: the faults of a
// transfer move on to the next server; a delivered body that is wrong
// (digest, stream) ends the run; with no server left the installation is
// the old one, byte for byte.
struct DownloadFault {
    const char* what;
    QStringList servers;  // paths on platform-sim, or a full URL
    bool installs;
    const char* logged;  // in the log when the run fails
};

class UpdateEndToEndFaults : public UpdateEndToEnd, public ::testing::WithParamInterface<DownloadFault> {};

TEST_P(UpdateEndToEndFaults, MovesOnOrLeavesTheOldInstallation) {
    const DownloadFault& c = GetParam();
    Generate(c.servers);
    if (HasFatalFailure())
        return;

    const Tree before = ReadTree(FApp);
    RunUpdate();
    if (c.installs) {
        WaitForTheNewVersion();
        EXPECT_EQ(ReadTree(FApp), NewTree(before)) << Log().toStdString();
        return;
    }
    EXPECT_EQ(ReadTree(FApp), before);
    EXPECT_TRUE(Log().contains(QString::fromUtf8(c.logged))) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(FWork + QStringLiteral("install.journal")));
}

const QString kRefused = QStringLiteral("http://127.0.0.1:%1/update/").arg(updater_test::ClosedPort());

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateEndToEndFaults,
    ::testing::Values(
        DownloadFault{"TimeOutThenGood", {"/update-fault/stall/", "/update/"}, true, ""},
        DownloadFault{"RefusedThenGood", {kRefused, "/update/"}, true, ""},
        DownloadFault{"WrongSizeThenGood", {"/update-fault/size/", "/update/"}, true, ""},
        DownloadFault{"TimeOutAndRefused", {"/update-fault/stall/", kRefused}, false, "文件下载失败: \\"},
        DownloadFault{"DamagedStream", {"/update-fault/stream/", "/update/"}, false, "文件下载失败: 解压失败,\\"},
        DownloadFault{"WrongDigest", {"/update-fault/digest/", "/update/"}, false, "文件下载失败：MD5校验失败,\\"}),
    [](const ::testing::TestParamInfo<DownloadFault>& info) { return std::string(info.param.what); });

}  // namespace
