// The wizard's start after a recovery: the version it compares with the
// server's is the one the recovery left installed.
#include "updater/Main.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"
#include "UpdaterFixtures.h"

#include "Units/VemoImageBtn.h"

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

}  // namespace
