// The install's journal read back by a later run: damaged or gone in
// parts, left by a run through another work folder, or belonging to an
// installation whose path differs only in letter case.
#include "updater/uUpdateInstall.h"
#include "updater/uUpdateStart.h"
#include "updater/uWorkArea.h"

#include "UpdaterTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

using updater::TDownloadFile;
using updater::TUpdateInstall;
using namespace updater_test;

namespace {

const Tree kOld = {
    {QStringLiteral("Kox"), "old Kox"},
    {QStringLiteral("skin/a.png"), "old picture"},
    {QStringLiteral("keep.txt"), "not part of the update"},
    {QStringLiteral("Version.xml"), "<Version><Ver>1.0</Ver></Version>"},
};
const Tree kNew = {
    {QStringLiteral("Kox"), "new Kox"},
    {QStringLiteral("plugins/x.so"), "added in a new folder"},
    {QStringLiteral("skin/a.png"), "new picture"},
};
const QByteArray kNewVersion = "<Version><Ver>2.0</Ver></Version>";

// Stands for the run dying at its nth file replacement.
struct Killed {};

class Journal : public ::testing::Test {
protected:
    // A work folder holding a complete download of 2.0 for app.
    static void Download(const QString& app, const QString& work, const Tree& fresh, const QByteArray& version) {
        WriteTree(work + QStringLiteral("KEZUPDATE"), fresh);
        const Tree installed = ReadTree(app);
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            if (installed.contains(it.key()))
                WriteFile(work + QStringLiteral("KEZUPDATEBACK/") + it.key(), installed.value(it.key()));
        }
        WriteFile(work + QStringLiteral("Version.xml"), version);
    }
    static std::vector<TDownloadFile> Files(const Tree& fresh) {
        std::vector<TDownloadFile> files;
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            files.push_back(FileFor(it.key(), it.value()));
        return files;
    }
    TUpdateInstall Make(const QString& app, const QString& work, int dieAt = 0) {
        TUpdateInstall::Hooks hooks;
        hooks.log = [this](const QString& l) { log << l; };
        hooks.stopRunningFile = [dieAt, n = 0](const QString&) mutable {
            if (++n == dieAt)
                throw Killed{};
            return true;
        };
        return TUpdateInstall(app, work, hooks);
    }
    // The install of 2.0 into app through work, dead before its nth replacement.
    void InstallDyingAt(const QString& app, const QString& work, int n) {
        Download(app, work, kNew, kNewVersion);
        auto install = Make(app, work, n);
        EXPECT_THROW(install.WMUpdateInstall(Files(kNew), nullptr), Killed);
        ASSERT_TRUE(QFileInfo(work + QStringLiteral("install.journal")).isFile());
    }
    Tree Updated(const Tree& fresh, const QByteArray& version) const {
        Tree t = kOld;
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            t.insert(it.key(), it.value());
        t.insert(QStringLiteral("Version.xml"), version);
        return t;
    }
    QString Log() const { return log.join(QLatin1Char('\n')); }

    QTemporaryDir tmp;
    QString app = tmp.filePath(QStringLiteral("app/"));
    QString work = tmp.filePath(QStringLiteral("work/"));
    QStringList log;
};

// A journal that cannot be read is rebuilt from the download and backup
// folders, and the installation goes back wholly to 1.0; with a backup
// gone too, nothing can, and the journal stays as the evidence.
TEST_F(Journal, ADamagedJournalIsRebuiltFromWhatTheRunLeft) {
    enum class Damage { Truncated, Empty, NotJson, WrongShape, AFolder, AfterTheDescriptions, BackupGone };
    const struct {
        const char* what;
        Damage damage;
        bool whole;
    } cases[] = {
        {"truncated", Damage::Truncated, true},
        {"empty", Damage::Empty, true},
        {"not JSON", Damage::NotJson, true},
        {"a wrong shape", Damage::WrongShape, true},
        {"a folder in its place", Damage::AFolder, true},
        {"damaged once the new Version.xml was in", Damage::AfterTheDescriptions, true},
        {"whole, but a backup gone", Damage::BackupGone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(app).removeRecursively();
        QDir(work).removeRecursively();
        log.clear();
        WriteTree(app, kOld);
        InstallDyingAt(app, work, 3);
        ASSERT_NE(ReadTree(app), kOld);
        const QString journal = work + QStringLiteral("install.journal");
        const QByteArray text = ReadFile(journal);
        switch (c.damage) {
        case Damage::Truncated:
            WriteFile(journal, text.left(text.size() / 2));
            break;
        case Damage::Empty:
            WriteFile(journal, QByteArray());
            break;
        case Damage::NotJson:
            WriteFile(journal, "\x01\x02 not a journal");
            break;
        case Damage::WrongShape:
            WriteFile(journal, "{\"files\": 3, \"app\": [1]}");
            break;
        case Damage::AFolder:
            QFile::remove(journal);
            WriteFile(journal + QStringLiteral("/inside"), "x");
            break;
        case Damage::AfterTheDescriptions:
            WriteFile(app + QStringLiteral("Version.xml"), kNewVersion);
            WriteFile(journal, "[]");
            break;
        case Damage::BackupGone:
            QFile::remove(work + QStringLiteral("KEZUPDATEBACK/Kox"));
            break;
        }
        auto next = Make(app, work);
        EXPECT_TRUE(next.RecoverInterrupted());
        EXPECT_TRUE(log.contains(QStringLiteral("上次更新未完成，正在回滚..."))) << Log().toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("更新记录已损坏，按下载和备份目录回滚: ")).size(), c.damage == Damage::BackupGone ? 0 : 1);
        if (c.whole) {
            EXPECT_EQ(ReadTree(app), kOld) << Log().toStdString();
            EXPECT_EQ(next.LastRecovery(), TUpdateInstall::TRecovery::Done);
            EXPECT_FALSE(QFileInfo::exists(journal));
            // A later install is not blocked by what stood there.
            Download(app, work, kNew, kNewVersion);
            ASSERT_TRUE(Make(app, work).WMUpdateInstall(Files(kNew), nullptr)) << Log().toStdString();
            EXPECT_EQ(ReadTree(app), Updated(kNew, kNewVersion));
        } else {
            EXPECT_EQ(next.LastRecovery(), TUpdateInstall::TRecovery::Mixed);
            EXPECT_TRUE(QFileInfo::exists(journal));
            EXPECT_TRUE(Log().contains(QStringLiteral("回滚未完成，安装仍不完整，保留更新记录: ")));
        }
    }
}

// An update that died in one work folder of the installation, and one
// made since through another (a second base folder): the stale journal
// never takes the installation back, whatever version the other made.
TEST_F(Journal, AStaleJournalOfAnotherWorkFolderChangesNothing) {
    const struct {
        const char* what;
        QByteArray version;
        QByteArray kox;
    } cases[] = {
        {"the same version made there", kNewVersion, "new Kox"},
        {"a later version made there", "<Version><Ver>3.0</Ver></Version>", "Kox 3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        WriteTree(app, kOld);
        InstallDyingAt(app, work, 2);
        const QString other = tmp.filePath(QStringLiteral("other base/work/"));
        Tree fresh = kNew;
        fresh.insert(QStringLiteral("Kox"), c.kox);
        Download(app, other, fresh, c.version);
        ASSERT_TRUE(Make(app, other).WMUpdateInstall(Files(fresh), nullptr)) << Log().toStdString();
        const Tree made = ReadTree(app);
        ASSERT_EQ(made, Updated(fresh, c.version));

        auto stale = Make(app, work);
        stale.RecoverInterrupted();
        EXPECT_EQ(ReadTree(app), made) << Log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("install.journal")));
    }
}

// Two installations whose paths differ only in letter case share one work
// folder: the journal of one is never applied to the other, and stays for
// its own installation's next run.
TEST_F(Journal, AJournalIsAppliedOnlyToItsOwnInstallation) {
    const QString upper = tmp.filePath(QStringLiteral("Inst/"));
    const QString lower = tmp.filePath(QStringLiteral("inst/"));
    WriteTree(upper, kOld);
    WriteTree(lower, {{QStringLiteral("Kox"), "the other installation's Kox"}});
    InstallDyingAt(upper, work, 3);
    const Tree half = ReadTree(upper);

    auto other = Make(lower, work);
    EXPECT_TRUE(other.RecoverInterrupted());
    EXPECT_EQ(other.LastRecovery(), TUpdateInstall::TRecovery::Foreign);
    EXPECT_EQ(ReadTree(lower), (Tree{{QStringLiteral("Kox"), "the other installation's Kox"}}));
    EXPECT_EQ(ReadTree(upper), half);
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("install.journal")));

    auto own = Make(upper, work);
    EXPECT_TRUE(own.RecoverInterrupted());
    EXPECT_EQ(ReadTree(upper), kOld) << Log().toStdString();
}

// The two of them, each updated while the other's update is half done in
// the shared work folder: each keeps its download, backups and journal in
// a place of its own, neither waits for the other, and each one's next run
// takes its own installation back whole.
TEST_F(Journal, InstallationsThatDifferByCaseKeepTheirUpdatesApart) {
    const QString upper = tmp.filePath(QStringLiteral("Inst/"));
    const QString lower = tmp.filePath(QStringLiteral("inst/"));
    ASSERT_EQ(updater::WorkFolderName(upper), updater::WorkFolderName(lower));
    const Tree lowerOld = {{QStringLiteral("Kox"), "lower Kox"}, {QStringLiteral("Version.xml"), "<Version><Ver>1.1</Ver></Version>"}};
    const auto log = [this](const QString& l) { this->log << l; };
    WriteTree(upper, kOld);
    WriteTree(lower, lowerOld);

    // The upper one dies half way through its install.
    ASSERT_EQ(updater::ChooseWorkArea(work, upper, log), work);
    InstallDyingAt(upper, work, 3);
    const Tree upperHalf = ReadTree(upper);
    const QByteArray upperJournal = ReadFile(work + QStringLiteral("install.journal"));

    // The lower one updates meanwhile, from the descriptions at the top.
    const QString lowerArea = updater::ChooseWorkArea(work, lower, log);
    ASSERT_EQ(lowerArea, updater::OwnArea(work, lower)) << Log().toStdString();
    EXPECT_EQ(ReadFile(lowerArea + QStringLiteral("Version.xml")), kNewVersion);
    Download(lower, lowerArea, kNew, kNewVersion);
    auto lowerRun = Make(lower, lowerArea);
    EXPECT_FALSE(lowerRun.RecoverInterrupted());
    ASSERT_TRUE(lowerRun.WMUpdateInstall(Files(kNew), nullptr)) << Log().toStdString();
    EXPECT_TRUE(updater::RemoveWorkFolder(lowerArea));
    Tree lowerNew = lowerOld;
    for (auto it = kNew.begin(); it != kNew.end(); ++it)
        lowerNew.insert(it.key(), it.value());
    lowerNew.insert(QStringLiteral("Version.xml"), kNewVersion);
    EXPECT_EQ(ReadTree(lower), lowerNew);
    EXPECT_EQ(ReadTree(upper), upperHalf);
    EXPECT_EQ(ReadFile(work + QStringLiteral("install.journal")), upperJournal);

    // The upper one's next run finds its journal and its own backups.
    ASSERT_EQ(updater::ChooseWorkArea(work, upper, log), work);
    auto upperRun = Make(upper, work);
    EXPECT_TRUE(upperRun.RecoverInterrupted());
    EXPECT_EQ(upperRun.LastRecovery(), TUpdateInstall::TRecovery::Done);
    EXPECT_EQ(ReadTree(upper), kOld) << Log().toStdString();

    // Now the lower one dies half way (back at 1.1 first), and the upper
    // one's update ends, removing the work folder: the lower one's area
    // outlives it, and its next run rolls back from there.
    QDir(lower).removeRecursively();
    WriteTree(lower, lowerOld);
    const QString again = updater::ChooseWorkArea(work, lower, log);
    ASSERT_EQ(again, lowerArea);
    InstallDyingAt(lower, again, 2);
    ASSERT_EQ(updater::ChooseWorkArea(work, upper, log), work);
    Download(upper, work, kNew, kNewVersion);
    ASSERT_TRUE(Make(upper, work).WMUpdateInstall(Files(kNew), nullptr)) << Log().toStdString();
    EXPECT_TRUE(updater::RemoveWorkFolder(work));
    EXPECT_EQ(ReadTree(upper), Updated(kNew, kNewVersion));
    EXPECT_TRUE(QFileInfo(lowerArea + QStringLiteral("install.journal")).isFile());
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE")));

    ASSERT_EQ(updater::ChooseWorkArea(work, lower, log), lowerArea);
    auto lowerNext = Make(lower, lowerArea);
    EXPECT_TRUE(lowerNext.RecoverInterrupted());
    EXPECT_EQ(ReadTree(lower), lowerOld) << Log().toStdString();
}

// What stands in the work folder's top when a run picks its place there:
// another installation's leftovers are never taken for its own, a damaged
// owner record neither blocks nor hangs the run, and a link where its own
// area would be is never followed.
TEST_F(Journal, TheWorkAreaIsChosenSafelyWhateverStandsThere) {
    const QString me = tmp.filePath(QStringLiteral("Inst/"));
    const QString twin = tmp.filePath(QStringLiteral("inst/"));
    const QString outside = tmp.filePath(QStringLiteral("outside/"));
    const QString owner = work + QStringLiteral("install.owner");
    const QString mine = updater::OwnArea(work, me);
    enum class Top { Mine, Own };
    const struct {
        const char* what;
        std::function<void()> make;
        Top expected;
        bool leftoversStay;
    } cases[] = {
        {"the twin's complete download without a journal",
         [&] { WriteFile(owner, QFile::encodeName(twin)); }, Top::Own, true},
        {"a leftover download, no owner recorded", [] {}, Top::Mine, false},
        {"an owner record that is a folder", [&] { WriteFile(owner + QStringLiteral("/x"), "x"); }, Top::Mine, false},
        {"an owner record that is a FIFO",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(owner).constData(), 0600), 0); }, Top::Mine, false},
        {"an owner record that is a link to the twin's record",
         [&] {
             WriteFile(outside + QStringLiteral("owner"), QFile::encodeName(twin));
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("owner"), owner));
         },
         Top::Mine, false},
        {"my area a link to a folder holding a journal",
         [&] {
             WriteFile(outside + QStringLiteral("install.journal"), "{}");
             QDir().mkpath(work);
             ASSERT_TRUE(QFile::link(QDir::cleanPath(outside), QDir::cleanPath(mine)));
         },
         Top::Mine, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(work).removeRecursively();
        QDir(outside).removeRecursively();
        log.clear();
        WriteFile(work + QStringLiteral("Version.xml"), kNewVersion);
        WriteFile(work + QStringLiteral("KEZUPDATE/Kox"), "a download");
        WriteFile(work + QStringLiteral("KEZUPDATEBACK/Kox"), "a backup");
        c.make();
        const Tree outsideBefore = ReadTree(outside);
        const QString area = updater::ChooseWorkArea(work, me, [this](const QString& l) { log << l; });
        EXPECT_EQ(area, c.expected == Top::Mine ? work : mine) << Log().toStdString();
        EXPECT_EQ(QFileInfo::exists(work + QStringLiteral("KEZUPDATEBACK/Kox")), c.leftoversStay);
        EXPECT_EQ(ReadTree(outside), outsideBefore);
        if (c.expected == Top::Mine) {
            EXPECT_EQ(ReadFile(owner), QFile::encodeName(me));
            EXPECT_FALSE(QFileInfo(QDir::cleanPath(mine)).isSymLink());
        } else {
            EXPECT_EQ(ReadFile(mine + QStringLiteral("Version.xml")), kNewVersion);
            EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("KEZUPDATEBACK")));
        }
    }
}

// A rollback puts back only what the run placed: a file changed by
// someone else since, and one its replacement never reached, are left alone.
TEST_F(Journal, ARollbackTouchesOnlyWhatTheRunPlaced) {
    WriteTree(app, kOld);
    InstallDyingAt(app, work, 3);
    WriteFile(app + QStringLiteral("Kox"), "changed by the user since");
    auto next = Make(app, work);
    EXPECT_TRUE(next.RecoverInterrupted());
    Tree expected = kOld;
    expected.insert(QStringLiteral("Kox"), "changed by the user since");
    EXPECT_EQ(ReadTree(app), expected) << Log().toStdString();

}

// New folders spelt in two letter cases by the description are one folder,
// as the installed ones are matched without regard to case.
TEST_F(Journal, NewFoldersSpeltInTwoCasesAreOne) {
    WriteTree(app, kOld);
    const Tree fresh = {{QStringLiteral("NewDir/A.bin"), "first spelling"}, {QStringLiteral("newdir/b.bin"), "second"}};
    Download(app, work, fresh, kNewVersion);
    ASSERT_TRUE(Make(app, work).WMUpdateInstall(Files(fresh), nullptr)) << Log().toStdString();
    EXPECT_EQ(QDir(app).entryList({QStringLiteral("*dir")}, QDir::Dirs), QStringList{QStringLiteral("NewDir")});
    EXPECT_EQ(ReadFile(app + QStringLiteral("NewDir/b.bin")), "second");
}

}  // namespace
