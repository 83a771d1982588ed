// A whole update as real processes: the stand-in main client places the
// descriptions that update-gen wrote and starts Update; platform-sim serves
// the packed files; Update stops the running main client and Kox, replaces
// them, a file in a subfolder and itself, runs one install action of each
// kind against its fake, and starts the new main client.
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

using namespace updater;
using namespace updatertest;

namespace {

constexpr int DeadlineMs = 30000;
// The new main client notes each start beside the installation.
constexpr const char* NewMainClient = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/../started.txt\"\n";

using updater_test::ReadTree;
using updater_test::Tree;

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
    void Generate(const QStringList& servers) {
        QStringList args{QStringLiteral("--from"), FDir.filePath(QStringLiteral("new")), QStringLiteral("--out"),
                         FDir.filePath(QStringLiteral("server")), QStringLiteral("--ver"), QStringLiteral("2.0"),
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
    void RunUpdate() {
        FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   {"--update-files", FDir.filePath(QStringLiteral("server")), "--timeout", "90", "start", FApp + "Update"});
        ASSERT_TRUE(FSim.WaitFinished(90000)) << FSim.StdErr().toStdString();
        EXPECT_TRUE(FSim.HasLine(QStringLiteral("exited 0"))) << FSim.Lines().join('\n').toStdString();
    }
    QString Log() const { return platform::FromAnsi(ReadFile(FData + QStringLiteral("/KezPimbo/Update.log"))); }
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
    Tree KillWhen(const std::function<bool()>& reached) {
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
        // Never a finished install: the descriptions are still the old ones.
        EXPECT_EQ(killed.value(VersionFileName), FBefore.value(VersionFileName));
        EXPECT_TRUE(QFileInfo::exists(FWork + QStringLiteral("install.journal")));
        return killed;
    }
    void ExpectTheNextRunMendsIt() {
        RunUpdate();
        WaitForTheNewVersion();
        EXPECT_TRUE(Log().contains(QStringLiteral("上次更新未完成，正在回滚...")));
        EXPECT_EQ(ReadTree(FApp), NewTree(FBefore));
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
