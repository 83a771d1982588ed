// The wizard's start after a recovery: the version it compares with the
// server's is the one the recovery left installed.
#include "updater/Main.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"
#include "UpdaterFixtures.h"

#include "Units/VemoImageBtn.h"
#include "updater/uWorkArea.h"
#include "platform/Ansi.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;
using namespace updatertest;

namespace {

// An install of 2.0 that died once its new "Version.xml" was in, with a
// journal that cannot be read: the recovery takes the installation back to
// 1.0, so the offer of 2.0 stands.
TEST(WizardRecovery, TheInstalledVersionIsReadAfterTheRecovery) {
    testinput::TAppFirst app;
    QTemporaryDir dir;
    const QString inst = dir.filePath(QStringLiteral("install/"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const testsupport::EnvVar appData("KOX_COMMON_APPDATA", QFile::encodeName(data));
    const QString work = data + QStringLiteral("/KezPimbo/") + WorkFolderName(inst) + QLatin1Char('/');
    WriteFile(inst + "Kox", "new Kox");
    WriteFile(inst + VersionFileName, VersionXml(QStringLiteral("2.0")));
    WriteFile(work + "KEZUPDATE/Kox", "new Kox");
    WriteFile(work + "KEZUPDATEBACK/Kox", "old Kox");
    WriteFile(work + "KEZUPDATEBACK/" + VersionFileName, VersionXml(QStringLiteral("1.0")));
    WriteFile(work + VersionFileName, VersionXml(QStringLiteral("2.0")));
    WriteFile(work + VersionListFileName, VersionList(FileEntry(QStringLiteral("\\Kox"), QStringLiteral("2"))));
    WriteFile(work + "install.journal", "{\"files\": [");

    TfrmMain w({QStringLiteral("1")}, inst);
    EXPECT_EQ(ReadFile(inst + "Kox"), "old Kox");
    EXPECT_EQ(w.AppVersion(), QStringLiteral("1.0"));
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.OkButton()->Caption(), QStringLiteral("立即升级"));
    EXPECT_TRUE(QFileInfo::exists(work + "KEZUPDATE/Kox"));
    w.Wizard().Click(w.Wizard().View().Cancel.Click);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return w.CloseRequested() && !w.isVisible(); }));
}

// The new updater of a finished install cannot be put in place (a folder
// stands where it goes): the run leaves the work folder with the new
// updater and its journal for the next run, and downloads nothing over it.
TEST(WizardRecovery, ASelfReplacementThatCannotBeMadeKeepsTheWorkFolder) {
    testinput::TAppFirst app;
    QTemporaryDir dir;
    const QString inst = dir.filePath(QStringLiteral("install/"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const testsupport::EnvVar appData("KOX_COMMON_APPDATA", QFile::encodeName(data));
    const QString work = data + QStringLiteral("/KezPimbo/") + WorkFolderName(inst) + QLatin1Char('/');
    WriteFile(inst + VersionFileName, VersionXml(QStringLiteral("2.0")));
    WriteFile(inst + "Update/in the way", "x");
    WriteFile(work + "KEZUPDATE/Update", "new updater");
    WriteFile(work + VersionFileName, VersionXml(QStringLiteral("2.0")));
    WriteFile(work + VersionListFileName,
              VersionList(FileEntry(QStringLiteral("\\Update"), QStringLiteral("2")), "<Setting Silence=\"1\"/>"));
    const QByteArray journal = "{\"app\": \"" + QFile::encodeName(inst) + "\", \"self\": {\"source\": \"Update\", "
                               "\"target\": \"Update\", \"md5\": \"" + Md5Hex("new updater").toLatin1() + "\"}}";
    WriteFile(work + "install.journal", journal);

    TfrmMain w({QStringLiteral("0")}, inst);
    // The run ends once its close has run.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return platform::FromAnsi(ReadFile(data + QStringLiteral("/KezPimbo/Update.log")))
            .contains(QStringLiteral("退出更新程序."));
    }));
    EXPECT_EQ(ReadFile(work + "KEZUPDATE/Update"), "new updater");
    EXPECT_EQ(ReadFile(work + "install.journal"), journal);
}

// An installation whose path differs only by case from one whose update is
// half done in their shared work folder: its own run offers the update from
// the descriptions there, and leaves the other's journal and backups alone.
TEST(WizardRecovery, AnInstallationIsOfferedItsUpdateWhileItsTwinIsMidUpdate) {
    testinput::TAppFirst app;
    QTemporaryDir dir;
    const QString inst = dir.filePath(QStringLiteral("Install/"));
    const QString twin = dir.filePath(QStringLiteral("install/"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const testsupport::EnvVar appData("KOX_COMMON_APPDATA", QFile::encodeName(data));
    const QString work = data + QStringLiteral("/KezPimbo/") + WorkFolderName(inst) + QLatin1Char('/');
    ASSERT_EQ(WorkFolderName(inst), WorkFolderName(twin));
    WriteFile(inst + VersionFileName, VersionXml(QStringLiteral("1.0")));
    WriteFile(twin + "Kox", "the twin's new Kox");
    WriteFile(work + "KEZUPDATE/Kox", "the twin's new Kox");
    WriteFile(work + "KEZUPDATEBACK/Kox", "the twin's old Kox");
    WriteFile(work + VersionFileName, VersionXml(QStringLiteral("2.0")));
    WriteFile(work + VersionListFileName, VersionList(FileEntry(QStringLiteral("\\Kox"), QStringLiteral("2"))));
    const QByteArray journal = "{\"app\": \"" + QFile::encodeName(twin) + "\", \"files\": [{\"path\": \"Kox\", "
                               "\"existed\": true, \"md5\": \"" + Md5Hex("the twin's new Kox").toLatin1() +
                               "\"}], \"before\": \"\", \"after\": \"\"}";
    WriteFile(work + "install.journal", journal);

    TfrmMain w({QStringLiteral("1")}, inst);
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.OkButton()->Caption(), QStringLiteral("立即升级"));
    EXPECT_EQ(w.UpdatePath(), OwnArea(work, inst));
    w.Wizard().Click(w.Wizard().View().Cancel.Click);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return w.CloseRequested() && !w.isVisible(); }));
    EXPECT_EQ(ReadFile(work + "install.journal"), journal);
    EXPECT_EQ(ReadFile(work + "KEZUPDATE/Kox"), "the twin's new Kox");
    EXPECT_EQ(ReadFile(work + "KEZUPDATEBACK/Kox"), "the twin's old Kox");
    EXPECT_EQ(ReadFile(twin + "Kox"), "the twin's new Kox");
}

}  // namespace
