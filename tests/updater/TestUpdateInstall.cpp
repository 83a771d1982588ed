#include "updater/uUpdateInstall.h"

#include "updater/uUpdateActions.h"

#include "UpdaterTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using updater::TDownloadFile;
using updater::TUpdateInstall;
using namespace updater_test;

namespace {

const Tree kOld = {
    {QStringLiteral("Kox"), "#!/bin/sh\necho old Kox\n"},
    {QStringLiteral("skin/a.png"), "old picture"},
    {QStringLiteral("Update"), "old updater"},
    {QStringLiteral("keep.txt"), "not part of the update"},
    {QStringLiteral("Version.xml"), "<Version><Ver>1.0</Ver></Version>"},
    {QStringLiteral("VersionList.xml"), "<VersionList>old</VersionList>"},
};
const Tree kNew = {
    {QStringLiteral("Kox"), "#!/bin/sh\necho new Kox\n"},
    {QStringLiteral("skin/a.png"), "new picture"},
    {QStringLiteral("skin/b.png"), "added picture"},
    {QStringLiteral("plugins/new/x.so"), "added in a new folder"},
    {QStringLiteral("Update"), "new updater"},
};

// An installation at version 1.0 and a work folder holding what a complete
// download of version 2.0 leaves: the new files, their backups and the
// new descriptions.
class UpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = tmp.path() + QStringLiteral("/app/");
        work = tmp.path() + QStringLiteral("/work/");
        WriteTree(app, kOld);
        ::chmod(QFile::encodeName(app + QStringLiteral("Kox")).constData(), 0755);
        WriteTree(work + QStringLiteral("KEZUPDATE"), kNew);
        for (auto it = kNew.begin(); it != kNew.end(); ++it) {
            files.push_back(FileFor(it.key(), it.value()));
            if (kOld.contains(it.key()))
                WriteFile(work + QStringLiteral("KEZUPDATEBACK/") + it.key(), kOld.value(it.key()));
        }
        WriteFile(work + QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
        WriteFile(work + QStringLiteral("VersionList.xml"), "<VersionList>new</VersionList>");
    }

    TUpdateInstall Make() {
        TUpdateInstall::Hooks hooks;
        hooks.log = [this](const QString& line) { log.append(line); };
        hooks.progress = [this](int p) { progress.append(p); };
        hooks.userQuit = [this] { return quitAfter >= 0 && progress.size() > quitAfter; };
        hooks.stopRunningFile = [this](const QString& path) {
            stopped.append(QDir(app).relativeFilePath(path));
            return true;
        };
        return TUpdateInstall(app, work, hooks);
    }

    // The install actions of doc, against fakes of the services and the registry.
    void SetUpActions(updater::TUpdateActions& actions, const QDomDocument& doc) {
        actions.SetAppPath(app);
        actions.SetUpdatePath(work + QStringLiteral("KEZUPDATE/"));
        actions.SetServiceManager(platform::FolderServiceManager(tmp.path() + QStringLiteral("/services")));
        actions.SetRegistryStore(std::make_unique<platform::RegistryStore>(tmp.path() + QStringLiteral("/reg.json")));
        actions.LoadFromNode(doc.documentElement());
    }

    Tree Expected(bool updated) const {
        Tree t = kOld;
        if (updated) {
            for (auto it = kNew.begin(); it != kNew.end(); ++it) {
                if (it.key() != QLatin1String("Update"))
                    t.insert(it.key(), it.value());
            }
            t.insert(QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
            t.insert(QStringLiteral("VersionList.xml"), "<VersionList>new</VersionList>");
        }
        return t;
    }

    QTemporaryDir tmp;
    QString app, work;
    std::vector<TDownloadFile> files;
    QStringList log, stopped;
    QList<int> progress;
    int quitAfter = -1;
};

TEST_F(UpdateInstallTest, InstallsTheListedFilesAndLeavesTheUpdaterForLater) {
    WriteFile(work + QStringLiteral("KEZUPDATE/planted.so"), "not in the list");
    auto install = Make();
    ASSERT_TRUE(install.WMUpdateInstall(files, nullptr)) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadTree(app), Expected(true));
    EXPECT_TRUE(install.IsNeedUpdateSelf());
    // The journal names the new updater alone; a later run that finds it
    // places the updater and rolls nothing back.
    EXPECT_TRUE(install.SelfReplacementPending());
    EXPECT_TRUE(install.Rollback());
    EXPECT_EQ(ReadTree(app), Expected(true));
    EXPECT_TRUE(install.SelfReplacementPending());
    EXPECT_TRUE(Make().RecoverInterrupted());
    Tree whole = Expected(true);
    whole.insert(QStringLiteral("Update"), "new updater");
    EXPECT_EQ(ReadTree(app), whole);
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("Update")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(install.JournalPath()));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE")));
    EXPECT_TRUE(log.contains(QStringLiteral("上次更新未完成，正在替换更新程序...")));
    // A replaced program stays a program; programs are stopped before.
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("Kox")).isExecutable());
    EXPECT_TRUE(stopped.contains(QStringLiteral("Kox")));
    EXPECT_TRUE(stopped.contains(QStringLiteral("skin/a.png")));
    // Four entries at the top (Kox, Update, plugins, skin with two files):
    // 22 at the start, one step per entry, then 90 and 100.
    EXPECT_EQ(progress, (QList<int>{22, 22, 45, 68, 90, 90, 100}));
    EXPECT_TRUE(log.contains(QStringLiteral("正在更新文件: ") + work + QStringLiteral("KEZUPDATE/Kox")));
}

TEST_F(UpdateInstallTest, AFailedCopyRollsBackToTheOldTreeByteForByte) {
    // The new skin folder cannot take files: the copy fails half way.
    QDir(app).mkpath(QStringLiteral("plugins"));
    WriteFile(app + QStringLiteral("plugins/new"), "a file where a folder should be");
    Tree before = ReadTree(app);
    auto install = Make();
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(app), before);
    EXPECT_TRUE(log.filter(QStringLiteral("替换文件出错: ") + app + QStringLiteral("plugins/new/x.so(")).size() == 1);
    EXPECT_TRUE(log.contains(QStringLiteral("更新失败，正在回滚更新操作...")));
    EXPECT_FALSE(QFileInfo::exists(install.JournalPath()));
}

TEST_F(UpdateInstallTest, TheUserQuittingMidwayRollsBack) {
    quitAfter = 2;
    auto install = Make();
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(app), Expected(false));
    const qsizetype quit = log.indexOf(QStringLiteral("用户退出更新!"));
    ASSERT_GE(quit, 0);
    EXPECT_EQ(log.indexOf(QStringLiteral("更新失败，正在回滚更新操作...")), quit + 1);
    // Folders the update created are gone again.
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("plugins")));
}

// The description may spell installed names in other letters: they replace
// the installed files, the running updater included, and a rollback puts
// the same files back (the download backed them up under the installed
// names, as the fixture's backups are).
TEST_F(UpdateInstallTest, NamesMatchTheInstallationWithoutRegardToCase) {
    const Tree spelt = {
        {QStringLiteral("KOX"), "#!/bin/sh\necho new Kox\n"},
        {QStringLiteral("SKIN/A.png"), "new picture"},
        {QStringLiteral("update"), "new updater"},
    };
    QDir(work + QStringLiteral("KEZUPDATE")).removeRecursively();
    WriteTree(work + QStringLiteral("KEZUPDATE"), spelt);
    files.clear();
    for (auto it = spelt.begin(); it != spelt.end(); ++it)
        files.push_back(FileFor(it.key(), it.value()));
    Tree expected = Expected(false);
    expected.insert(QStringLiteral("Kox"), spelt.value(QStringLiteral("KOX")));
    expected.insert(QStringLiteral("skin/a.png"), "new picture");
    expected.insert(QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
    expected.insert(QStringLiteral("VersionList.xml"), "<VersionList>new</VersionList>");
    const struct {
        int quitAfter;
        bool installs;
    } cases[] = {{-1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quitAfter);
        WriteTree(app, kOld);
        progress.clear();
        stopped.clear();
        quitAfter = c.quitAfter;
        auto install = Make();
        EXPECT_EQ(install.WMUpdateInstall(files, nullptr), c.installs) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadTree(app), c.installs ? expected : Expected(false));
        EXPECT_EQ(install.IsNeedUpdateSelf(), c.installs);
        if (c.installs) {
            EXPECT_TRUE(stopped.contains(QStringLiteral("Kox")));
        }
    }
}

// An earlier entry for a file the download left as the later one names
// it: the later entry is what is installed.
TEST_F(UpdateInstallTest, AFileNamedTwiceInstallsTheLaterEntry) {
    for (const QString& spelt : {QStringLiteral("\\skin\\a.png"), QStringLiteral("/skin/a.png")}) {
        SCOPED_TRACE(spelt.toStdString());
        WriteTree(app, kOld);
        TDownloadFile earlier = FileFor(QStringLiteral("skin/a.png"), "an earlier picture");
        earlier.LocalName = spelt;
        std::vector<TDownloadFile> twice{earlier};
        twice.insert(twice.end(), files.begin(), files.end());
        auto install = Make();
        ASSERT_TRUE(install.WMUpdateInstall(twice, nullptr)) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadTree(app), Expected(true));
    }
}

TEST_F(UpdateInstallTest, AFileChangedAfterItsDownloadIsNotInstalled) {
    WriteFile(work + QStringLiteral("KEZUPDATE/skin/b.png"), "swapped after the check");
    auto install = Make();
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(app), Expected(false));
    EXPECT_TRUE(log.contains(QStringLiteral("更新文件校验失败: \\skin\\b.png")));
}

// Once the files are in, nothing is rolled back: an action before the
// failing one may have started a service from a file just installed.
TEST_F(UpdateInstallTest, AFailedOrThrowingInstallActionLeavesTheUpdateInstalled) {
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<Actions><FILE Name='\\Kox' OperateType='INSTALL' Params='KoxSvc;Kox;Runs'/>"
        "<REGISTRY Root='hkey_current_user' Path='Software\\Kez' Key='M' KeyType='STRING' KeyValue='x'/>"
        "<REGISTRY Root='HKEY_CURRENT_USER' Path='Software\\Kez' Key='N' KeyType='DWORD' KeyValue='ten'/>"
        "</Actions>")));
    updater::TUpdateActions actions;
    SetUpActions(actions, doc);
    actions.SetOnLog([this](const QString& line) { log.append(line); });
    auto install = Make();
    ASSERT_TRUE(install.WMUpdateInstall(files, &actions)) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadTree(app), Expected(true));
    EXPECT_TRUE(install.SelfReplacementPending());
    EXPECT_TRUE(platform::FolderServiceManager(tmp.path() + QStringLiteral("/services"))->IsRunning(QStringLiteral("KoxSvc")));
    EXPECT_EQ(log.filter(QStringLiteral("安装操作完成: FILE INSTALL \\Kox")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("安装操作失败: REGISTRY hkey_current_user\\Software\\Kez M: ")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("安装操作失败: REGISTRY HKEY_CURRENT_USER\\Software\\Kez N: ")).size(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("更新失败，正在回滚更新操作...")));
}

// An INSTALL action that fails before its copy, or never runs because an
// earlier action threw: the update stands, and the install puts the file
// in place itself.
TEST_F(UpdateInstallTest, AServiceFileItsActionDidNotPlaceIsInstalledAnyway) {
    const char* const lists[] = {
        "<Actions><FILE Name='\\Kox' OperateType='INSTALL' Params='KoxSvc;Kox'/></Actions>",
        "<Actions><REGISTRY Root='HKEY_CURRENT_USER' Path='Software\\Kez' Key='N' KeyType='DWORD' KeyValue='ten'/>"
        "<FILE Name='\\Kox' OperateType='INSTALL' Params='KoxSvc;Kox;Runs'/></Actions>",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        WriteTree(app, kOld);
        log.clear();
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString::fromUtf8(list)));
        updater::TUpdateActions actions;
        SetUpActions(actions, doc);
        auto install = Make();
        ASSERT_TRUE(install.WMUpdateInstall(files, &actions)) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadTree(app), Expected(true));
        EXPECT_TRUE(QFileInfo(app + QStringLiteral("Kox")).isExecutable());
        EXPECT_TRUE(log.contains(QStringLiteral("安装操作未替换文件，已直接安装: ") + app + QStringLiteral("Kox")))
            << log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(UpdateInstallTest, ServiceFilesAreLeftToTheirAction) {
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<Actions><FILE Name='\\Kox' OperateType='install' Params='KoxSvc;\"Kox Service\";Runs'/></Actions>")));
    updater::TUpdateActions actions;
    SetUpActions(actions, doc);
    EXPECT_TRUE(actions.IsDelayed(QStringLiteral("\\KOX")));
    EXPECT_FALSE(actions.IsDelayed(QStringLiteral("\\skin\\a.png")));
    auto install = Make();
    ASSERT_TRUE(install.WMUpdateInstall(files, &actions)) << log.join(QLatin1Char('\n')).toStdString();
    // The copy left Kox alone; the action placed it and made the service.
    EXPECT_FALSE(stopped.contains(QStringLiteral("Kox")));
    EXPECT_EQ(ReadTree(app), Expected(true));
    auto scm = platform::FolderServiceManager(tmp.path() + QStringLiteral("/services"));
    EXPECT_TRUE(scm->Exists(QStringLiteral("KoxSvc")));
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("KoxSvc")));
}

// Without a backup of the installed "Version.xml" a rollback could not put
// it back, and the old files would be named the new version: the install
// must not begin. Here a folder stands where the backup goes, and the last
// step (the new "VersionList.xml") fails because a folder stands there too.
TEST_F(UpdateInstallTest, ADescriptionThatCannotBeBackedUpStopsTheInstallBeforeAnyChange) {
    QDir().mkpath(work + QStringLiteral("KEZUPDATEBACK/Version.xml/x"));
    QFile::remove(app + QStringLiteral("VersionList.xml"));
    QDir().mkpath(app + QStringLiteral("VersionList.xml/x"));
    const Tree before = ReadTree(app);
    auto install = Make();
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(app), before);
    EXPECT_FALSE(QFileInfo::exists(install.JournalPath()));
}

// The backups of the listed files are the download's, also those of a
// download an earlier run left: the install adds the descriptions only.
TEST_F(UpdateInstallTest, TheInstallBacksUpTheDescriptionsAlone) {
    QFile::remove(work + QStringLiteral("KEZUPDATEBACK/skin/a.png"));
    auto install = Make();
    ASSERT_TRUE(install.WMUpdateInstall(files, nullptr)) << log.join(QLatin1Char('\n')).toStdString();
    Tree backups;
    for (const char* name : {"Kox", "Update", "Version.xml", "VersionList.xml"})
        backups.insert(QLatin1String(name), kOld.value(QLatin1String(name)));
    EXPECT_EQ(ReadTree(work + QStringLiteral("KEZUPDATEBACK")), backups);
}

TEST_F(UpdateInstallTest, NothingToInstallStillInstallsTheDescriptions) {
    auto install = Make();
    ASSERT_TRUE(install.WMUpdateInstall({}, nullptr));
    Tree expected = kOld;
    expected.insert(QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
    expected.insert(QStringLiteral("VersionList.xml"), "<VersionList>new</VersionList>");
    EXPECT_EQ(ReadTree(app), expected);
    EXPECT_EQ(progress, (QList<int>{90, 100}));
}

TEST_F(UpdateInstallTest, AnInstallKilledMidwayIsRolledBackByTheNextRun) {
    QString list;
    for (const TDownloadFile& f : files)
        list += f.LocalName + QLatin1Char('\t') + f.MD5Str + QLatin1Char('\n');
    WriteFile(tmp.path() + QStringLiteral("/list"), list.toUtf8());
    // Killed before the first, the second and the last replacement.
    for (int killAt : {1, 2, 4}) {
        SCOPED_TRACE(killAt);
        QProcess child;
        child.start(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-install"),
                    {app, work, tmp.path() + QStringLiteral("/list"), QString::number(killAt)});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("paused") && child.waitForReadyRead(10000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("paused")) << out.toStdString();
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        // Half new for now; the next run puts the old one back.
        if (killAt > 1) {
            EXPECT_NE(ReadTree(app), Expected(false));
        }
        auto install = Make();
        EXPECT_TRUE(install.RecoverInterrupted());
        EXPECT_EQ(ReadTree(app), Expected(false));
        EXPECT_FALSE(install.RecoverInterrupted());
    }
}

TEST(InstallPercent, RoundsHalvesToEven) {
    EXPECT_EQ(TUpdateInstall::InstallPercent(1, 3), 30);
    EXPECT_EQ(TUpdateInstall::InstallPercent(1, 4), 22);  // 22.5
    EXPECT_EQ(TUpdateInstall::InstallPercent(3, 4), 68);  // 67.5
    EXPECT_EQ(TUpdateInstall::InstallPercent(0, 0), 90);
}

}  // namespace
