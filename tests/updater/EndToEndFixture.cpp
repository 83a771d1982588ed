/*
 * Fixture for updater end-to-end cases. SetUp points the updater's data folder, fake services,
 * registry file and component mark into the case's temporary folder through environment variables,
 * installs version 1.0 under install/, lays out version 2.0 under new/ with an actions file, and
 * starts a sim server that serves server/files. A case then packs an update with Generate, starts
 * it through mainclient-sim with StartUpdate or RunUpdate, and waits on the script, the lock and
 * the installed files. TearDown stops the server, kills what Run started and every process
 * carrying this case's data folder in its environment, then clears the variables.
 */
#include "EndToEndFixture.h"

#include "Processes.h"

#include "updater/uInstallLock.h"
#include "updater/uUpdateStart.h"

#include "platform/Ansi.h"

namespace updatertest {

using namespace updater;
using updater_test::ReadTree;

namespace {

// The variables SetUp sets; TearDown unsets each, so a later case starts without them.
constexpr const char* kTestVariables[] = {"KOX_COMMON_APPDATA", "KOX_FAKE_SERVICES", "KOX_REGISTRY_FILE",
                                          "KOX_TEST_COMPONENT_MARK", "KOX_TEST_SHORT_PAUSES"};

}  // namespace

void UpdateEndToEnd::SetUp() {
    testsupport::EnsureCoreApp();
    // The trailing slash lets FApp + name form file paths directly.
    FApp = FDir.filePath(QStringLiteral("install/"));
    FData = FDir.filePath(QStringLiteral("data"));
    // Set before anything starts, so every process this case starts inherits it; TearDown finds
    // them by it.
    qputenv("KOX_COMMON_APPDATA", QFile::encodeName(FData));
    qputenv("KOX_FAKE_SERVICES", QFile::encodeName(FDir.filePath(QStringLiteral("services"))));
    qputenv("KOX_REGISTRY_FILE", QFile::encodeName(FDir.filePath(QStringLiteral("registry.json"))));
    qputenv("KOX_TEST_COMPONENT_MARK", QFile::encodeName(FDir.filePath(QStringLiteral("registered"))));
    // No case here looks at the pause before the download or at the
    // script's (those that act in the script's pause set their own).
    qputenv("KOX_TEST_SHORT_PAUSES", "1");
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
    // The appended line makes the 2.0 updater differ byte for byte from 1.0, which
    // WaitForTheNewVersion relies on.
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

void UpdateEndToEnd::TearDown() {
    // The server goes first, before the processes that might still be talking to it are killed.
    FServer.reset();
    for (auto& p : FRunning) {
        p->kill();
        p->waitForFinished(5000);
    }
    // Everything else started here carries the case's data folder in its
    // environment.
    EXPECT_TRUE(testsupport::EndProcessesWithEnvironment("KOX_COMMON_APPDATA=" + QFile::encodeName(FData)));
    for (const char* name : kTestVariables)
        qunsetenv(name);
}

void UpdateEndToEnd::Generate(const QStringList& servers, const QString& ver, const QString& from, const QString& out) {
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

QProcess& UpdateEndToEnd::Run(const QString& program, const QStringList& args, bool waitReady) {
    // Each QProcess is on the heap, so the returned reference stays valid when FRunning grows.
    FRunning.push_back(std::make_unique<QProcess>());
    QProcess& p = *FRunning.back();
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(DeadlineMs));
    QByteArray out;
    // Output accumulates across reads, so "ready" split over two chunks is still found; a read
    // that times out ends the wait.
    while (waitReady && !out.contains("ready") && p.waitForReadyRead(DeadlineMs))
        out += p.readAllStandardOutput();
    return p;
}

QString UpdateEndToEnd::StartUpdate(const QString& server) {
    FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
               {"--update-files", FDir.filePath(server), "--timeout", "90", "start", FApp + "Update"});
    // The "started " line, or empty if it did not come within DeadlineMs.
    return FSim.WaitLine(QStringLiteral("started "), DeadlineMs);
}

void UpdateEndToEnd::RunUpdate(const QString& server) {
    FSim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
               {"--update-files", FDir.filePath(server), "--timeout", "90", "start", FApp + "Update"});
    // 90000 ms matches the 90 passed to mainclient-sim as its timeout.
    ASSERT_TRUE(FSim.WaitFinished(90000)) << FSim.StdErr().toStdString();
    EXPECT_TRUE(FSim.HasLine(QStringLiteral("exited 0"))) << FSim.Lines().join('\n').toStdString();
}

QString UpdateEndToEnd::Log() const {
    return platform::FromAnsi(ReadFile(FData + QStringLiteral("/KezPimbo/Update.log")));
}

QString UpdateEndToEnd::LockFile() const { return InstallLockFile(FData + QStringLiteral("/KezPimbo/"), FApp); }

bool UpdateEndToEnd::LockIsFree() const {
    // A successful TryLock means no other process holds this installation's lock.
    updater::TInstallLock lock;
    return lock.TryLock(LockFile());
}

pid_t UpdateEndToEnd::Script() const {
    const std::vector<pid_t> found = testsupport::ProcessesWithArgument(FApp + QStringLiteral("autoupdate.sh"));
    // Zero both when there is no script process and when there is more than one.
    return found.size() == 1 ? found.front() : 0;
}

std::pair<pid_t, pid_t> UpdateEndToEnd::ScriptInItsPause() const {
    pid_t script = 0, sleeper = 0;
    // The assignments inside the condition leave the last values found, and it holds only when
    // both are nonzero.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return (script = Script()) && (sleeper = updater_test::ChildOf(script)); },
                                       DeadlineMs))
        << Log().toStdString();
    return {script, sleeper};
}

UpdateEndToEnd::Tree UpdateEndToEnd::NewTree(const Tree& before) const {
    // The expected installation: the files before the update, overlaid by every file of version
    // 2.0, plus the two version files as the server holds them.
    Tree tree = before;
    const Tree fresh = ReadTree(FDir.filePath(QStringLiteral("new")));
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        tree.insert(it.key(), it.value());
    for (const QString& name : {QString::fromLatin1(VersionFileName), QString::fromLatin1(VersionListFileName)})
        tree.insert(name, ReadFile(FDir.filePath(QStringLiteral("server/")) + name));
    return tree;
}

void UpdateEndToEnd::WaitForTheScriptsEnd() {
    // The script holds the lock until its shell has ended, a while after
    // its last line removed the script's file.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FApp + "autoupdate.sh") && Script() == 0; },
                                       DeadlineMs))
        << Log().toStdString();
}

void UpdateEndToEnd::WaitForTheNewVersion() {
    // The new updater in place comes first, then the work folder's removal, then the script's end.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(FApp + "Update") == FNewUpdater; }, DeadlineMs))
        << Log().toStdString();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(FWork); }, DeadlineMs));
    WaitForTheScriptsEnd();
}

}  // namespace updatertest
