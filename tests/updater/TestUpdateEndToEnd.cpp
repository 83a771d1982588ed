// Whole updates as real processes, from the offer to the new main client:
// what an update replaces and runs, and what it leaves as it was.
#include "EndToEndFixture.h"
#include "Processes.h"

#include "updater/uUpdateStart.h"

#include "platform/Registry.h"
#include "platform/Services.h"

#include <csignal>

using namespace updater;
using namespace updatertest;

namespace {

using updater_test::ReadTree;
using updater_test::Tree;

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
    EXPECT_FALSE(testsupport::HoldsFile(slow, LockFile()));
    EXPECT_TRUE(LockIsFree());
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

}  // namespace
