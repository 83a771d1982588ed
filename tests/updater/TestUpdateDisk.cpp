// The ground under an installation: links where folders were expected, a
// full file system under the self-replacement and the rollback, and the
// self-replacement script killed while one of its commands runs. Full disks
// are small tmpfs mounts; where the test may not mount, those cases skip.
#include "updater/uInstallLock.h"
#include "updater/uUpdateDownload.h"
#include "updater/uUpdateFiles.h"
#include "updater/uUpdateFinish.h"
#include "updater/uUpdateInstall.h"

#include "Helpers.h"
#include "TestApp.h"
#include "UpdaterTestSupport.h"

#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using updater::TDownloadFile;
using updater::TUpdateFinish;
using updater::TUpdateInstall;
using namespace updater_test;

namespace {

constexpr int DeadlineMs = 30000;

// A tmpfs of the given size at path for the life of the object.
class SmallDisk {
public:
    SmallDisk(const QString& path, int kib) : FPath(QFile::encodeName(path)) {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        FMounted = ::mount("tmpfs", FPath.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (FMounted)
            ::umount2(FPath.constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }

private:
    QByteArray FPath;
    bool FMounted = false;
};

// A file that takes kib of the disk (real blocks, not a hole).
void Fill(const QString& path, int kib) { WriteFile(path, QByteArray(kib * 1024, 'f')); }

Tree Outside() {
    return {{QStringLiteral("precious.txt"), "not the updater's"}, {QStringLiteral("sub/deep.txt"), "nor this"}};
}

// Links planted where the updater expects its folders lead it nowhere: a
// link is removed in place of what it points at, and real folders follow.
TEST(Links, WorkFolderLinksLeaveTheFoldersTheyPointAtAlone) {
    enum class Step { PrepareDownload, EndOfRun, StartOfRun };
    const struct {
        const char* what;
        const char* link;  // below the work folder; "" is the work folder itself
        Step step;
    } cases[] = {
        {"KEZUPDATE cleared for the download", "KEZUPDATE", Step::PrepareDownload},
        {"KEZUPDATEBACK cleared for the download", "KEZUPDATEBACK", Step::PrepareDownload},
        {"the work folder removed after success", "", Step::EndOfRun},
        {"the work folder made at the start", "", Step::StartOfRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        WriteTree(outside, Outside());
        const QString app = tmp.filePath(QStringLiteral("app/"));
        QDir().mkpath(app);
        const QString work = tmp.filePath(QStringLiteral("work/"));
        const QString link = work + QLatin1String(c.link);
        QDir().mkpath(QFileInfo(QDir::cleanPath(link)).absolutePath());
        ASSERT_TRUE(QFile::link(outside, QDir::cleanPath(link)));
        switch (c.step) {
        case Step::PrepareDownload:
            updater::TUpdateDownload(app, work, {}).PrepareFolders();
            break;
        case Step::EndOfRun:
            TUpdateFinish(app, work, {}).FormClose(true, false);
            break;
        case Step::StartOfRun:
            EXPECT_TRUE(updater::MakeRealFolder(work));
            break;
        }
        EXPECT_EQ(ReadTree(outside), Outside());
        const QFileInfo left(QDir::cleanPath(link));
        EXPECT_FALSE(left.isSymLink());
        EXPECT_EQ(left.isDir(), c.step != Step::EndOfRun);
    }
}

// A download left complete beside a link in place of its backup folder
// is fetched again, which puts a folder there: the install that would
// refuse the link then never stays refused.
TEST(Links, ABackupFolderLinkBesideACompleteDownloadIsReplaced) {
    QTemporaryDir tmp;
    const QString app = tmp.filePath(QStringLiteral("app/"));
    const QString work = tmp.filePath(QStringLiteral("work/"));
    WriteFile(work + QStringLiteral("KEZUPDATE/Kox"), "new Kox");
    QDir().mkpath(tmp.filePath(QStringLiteral("outside")));
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("outside")), work + QStringLiteral("KEZUPDATEBACK")));
    updater::TUpdateDownload download(app, work, {});
    EXPECT_FALSE(download.CheckDownloadedFiles({FileFor(QStringLiteral("Kox"), "new Kox")}));
    QFile::remove(work + QStringLiteral("KEZUPDATEBACK"));
    QDir().mkpath(work + QStringLiteral("KEZUPDATEBACK"));
    EXPECT_TRUE(download.CheckDownloadedFiles({FileFor(QStringLiteral("Kox"), "new Kox")}));
}

// A folder of the installation that is a link to another place: an entry
// below it is refused with a log line, nothing outside is written or
// deleted, and the installation stays as it was.
TEST(Links, AFolderLinkInTheInstallationIsNeverFollowed) {
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    WriteTree(outside, Outside());
    const QString app = tmp.filePath(QStringLiteral("app/"));
    const QString work = tmp.filePath(QStringLiteral("work/"));
    WriteFile(app + QStringLiteral("Kox"), "old Kox");
    WriteFile(app + QStringLiteral("Version.xml"), "<Version><Ver>1.0</Ver></Version>");
    ASSERT_TRUE(QFile::link(outside, app + QStringLiteral("skin")));
    const Tree fresh = {{QStringLiteral("Kox"), "new Kox"},
                        {QStringLiteral("skin/precious.txt"), "replaced"},
                        {QStringLiteral("skin/added.png"), "created"}};
    WriteTree(work + QStringLiteral("KEZUPDATE"), fresh);
    WriteFile(work + QStringLiteral("KEZUPDATEBACK/Kox"), "old Kox");
    WriteFile(work + QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
    std::vector<TDownloadFile> files;
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        files.push_back(FileFor(it.key(), it.value()));
    QStringList log;
    TUpdateInstall install(app, work, {[&](const QString& l) { log << l; }, {}, {}, {}});
    const Tree before = ReadTree(app);
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(outside), Outside());
    EXPECT_EQ(ReadTree(app), before);
    EXPECT_FALSE(log.filter(QStringLiteral("路径经过符号链接，已拒绝: ") + app + QStringLiteral("skin")).isEmpty())
        << log.join('\n').toStdString();

    // The backup the download makes of such an entry is refused too.
    QString error;
    EXPECT_FALSE(updater::BackUpInstalledFile(app, work, QStringLiteral("skin/precious.txt"), &error));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATEBACK/skin")));
}

// An installation at 1.0 on a small disk, and a work folder on a roomy
// one holding what a download of 2.0 left.
class MountedInstall : public ::testing::Test {
protected:
    void SetUp() override {
        app = tmp.filePath(QStringLiteral("app/"));
        work = tmp.filePath(QStringLiteral("work/"));
        disk = std::make_unique<SmallDisk>(app, 512);
        if (!disk->Mounted())
            GTEST_SKIP() << "cannot mount a small file system here";
        WriteFile(app + QStringLiteral("Version.xml"), "<Version><Ver>1.0</Ver></Version>");
        WriteFile(work + QStringLiteral("Version.xml"), "<Version><Ver>2.0</Ver></Version>");
    }
    TUpdateInstall Make() {
        return TUpdateInstall(app, work, {[this](const QString& l) { log << l; }, {}, {}, {}});
    }
    // Installs 2.0 of these files, whose old versions are backed up.
    void Stage(const Tree& old, const Tree& fresh) {
        WriteTree(app, old);
        WriteTree(work + QStringLiteral("KEZUPDATE"), fresh);
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            files.push_back(FileFor(it.key(), it.value()));
            if (old.contains(it.key()))
                WriteFile(work + QStringLiteral("KEZUPDATEBACK/") + it.key(), old.value(it.key()));
        }
    }
    QString Log() const { return log.join(QLatin1Char('\n')); }

    QTemporaryDir tmp;
    QString app, work;
    std::unique_ptr<SmallDisk> disk;
    std::vector<TDownloadFile> files;
    QStringList log;
};

// The script cannot copy the new updater onto the full disk: it leaves
// no partial copy, keeps the work folder with the journal's self step, and
// the next run with space places the updater.
TEST_F(MountedInstall, TheSelfReplacementEndsWhollyAtOneVersionWithTheNextRun) {
    const QByteArray oldUpdater(64 * 1024, 'o'), newUpdater(200 * 1024, 'n');
    Stage({{QStringLiteral("Update"), oldUpdater}}, {{QStringLiteral("Update"), newUpdater}});
    {
        auto install = Make();
        ASSERT_TRUE(install.WMUpdateInstall(files, nullptr)) << Log().toStdString();
        ASSERT_TRUE(install.SelfReplacementPending());
    }
    Fill(app + QStringLiteral("filler"), 300);

    for (const bool script : {true, false}) {
        SCOPED_TRACE(script ? "the script" : "the next run while the disk is full");
        if (script) {
            TUpdateFinish finish(app, work, [this](const QString& l) { log << l; });
            finish.SetSelfUpdatePause(0);
            finish.FormClose(true, true, Md5Hex(newUpdater));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(app + QStringLiteral("autoupdate.sh")); },
                                               DeadlineMs));
        } else {
            auto install = Make();
            EXPECT_TRUE(install.RecoverInterrupted());
            EXPECT_EQ(install.LastRecovery(), TUpdateInstall::TRecovery::SelfPending);
            // The end of that run keeps the work folder too.
            TUpdateFinish(app, work, {}).FormClose(true, false);
        }
        EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), oldUpdater);
        // No partial copy is left filling the disk.
        EXPECT_EQ(QDir(app).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{"Update", "Version.xml", "filler"}));
        EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATE/Update")), newUpdater);
        EXPECT_TRUE(Make().SelfReplacementPending());
    }

    QFile::remove(app + QStringLiteral("filler"));
    auto next = Make();
    EXPECT_TRUE(next.RecoverInterrupted());
    EXPECT_EQ(next.LastRecovery(), TUpdateInstall::TRecovery::Done);
    EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), newUpdater);
    EXPECT_EQ(ReadFile(app + QStringLiteral("Version.xml")), "<Version><Ver>2.0</Ver></Version>");
    EXPECT_FALSE(QFileInfo::exists(next.JournalPath()));
}

// The install fails on its last file; putting back the first needs the
// room that the file it added takes. The rollback removes that one first,
// and the installation is wholly the old one.
TEST_F(MountedInstall, ARollbackMakesRoomBeforeItPutsTheOldFilesBack) {
    const Tree old = {{QStringLiteral("a.bin"), QByteArray(160 * 1024, 'a')}};
    Stage(old, {{QStringLiteral("a.bin"), QByteArray(160 * 1024, 'A')},
                {QStringLiteral("new.bin"), QByteArray(160 * 1024, 'N')},
                {QStringLiteral("z.bin"), "cannot go in"}});
    QDir().mkpath(app + QStringLiteral("z.bin/in the way"));
    Fill(app + QStringLiteral("filler"), 96);
    const Tree before = ReadTree(app);
    auto install = Make();
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(ReadTree(app), before) << Log().toStdString();
    EXPECT_EQ(install.LastRecovery(), TUpdateInstall::TRecovery::Nothing);
    EXPECT_FALSE(QFileInfo::exists(install.JournalPath()));
}

// A rollback that cannot make the installation whole (the backup of a
// replaced file is gone) keeps its journal and says so; it never calls
// the mix recovered. A new description's install then goes over it.
TEST_F(MountedInstall, ARollbackThatCannotMakeTheInstallationWholeKeepsItsJournal) {
    Stage({{QStringLiteral("a.bin"), "old a"}, {QStringLiteral("b.bin"), "old b"}},
          {{QStringLiteral("a.bin"), "new a"}, {QStringLiteral("b.bin"), "new b"}, {QStringLiteral("z.bin"), "blocked"}});
    QDir().mkpath(app + QStringLiteral("z.bin/in the way"));
    int placed = 0;
    TUpdateInstall::Hooks hooks;
    hooks.log = [this](const QString& l) { log << l; };
    hooks.stopRunningFile = [&](const QString&) {
        if (++placed == 3)
            QFile::remove(work + QStringLiteral("KEZUPDATEBACK/a.bin"));
        return true;
    };
    TUpdateInstall install(app, work, hooks);
    EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
    EXPECT_EQ(install.LastRecovery(), TUpdateInstall::TRecovery::Mixed);
    EXPECT_TRUE(QFileInfo(install.JournalPath()).isFile());
    EXPECT_EQ(ReadFile(app + QStringLiteral("b.bin")), "old b");
    EXPECT_TRUE(Log().contains(QStringLiteral("回滚未完成，安装仍不完整，保留更新记录: "))) << Log().toStdString();

    auto next = Make();
    EXPECT_TRUE(next.RecoverInterrupted());
    EXPECT_EQ(next.LastRecovery(), TUpdateInstall::TRecovery::Mixed);
    EXPECT_TRUE(QFileInfo(next.JournalPath()).isFile());

    QDir(app + QStringLiteral("z.bin")).removeRecursively();
    WriteFile(work + QStringLiteral("KEZUPDATEBACK/a.bin"), "new a");
    auto again = Make();
    ASSERT_TRUE(again.WMUpdateInstall(files, nullptr)) << Log().toStdString();
    EXPECT_EQ(ReadFile(app + QStringLiteral("a.bin")), "new a");
    EXPECT_EQ(ReadFile(app + QStringLiteral("z.bin")), "blocked");
    EXPECT_FALSE(QFileInfo::exists(again.JournalPath()));
}

// A file that cannot be replaced (another file mounted over it): the
// install rolls back, for "Version.xml" as for any other file, instead
// of ending as 1.0; the file whose replacement failed is still the old one
// and is not tried again.
TEST_F(MountedInstall, AnUnreplaceableFileRollsTheInstallBack) {
    Stage({{QStringLiteral("a.bin"), "old a"}}, {{QStringLiteral("a.bin"), "new a"}});
    for (const char* name : {"Version.xml", "a.bin"}) {
        SCOPED_TRACE(name);
        log.clear();
        const QByteArray path = QFile::encodeName(app + QLatin1String(name));
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot mount a file here";
        const auto unmount = qScopeGuard([&] { ::umount2(path.constData(), MNT_DETACH); });
        const Tree before = ReadTree(app);
        auto install = Make();
        EXPECT_FALSE(install.WMUpdateInstall(files, nullptr));
        EXPECT_EQ(ReadTree(app), before);
        EXPECT_TRUE(Log().contains(QStringLiteral("更新失败，正在回滚更新操作..."))) << Log().toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("替换文件出错: ")).size(), QLatin1String(name) == QLatin1String("a.bin") ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(install.JournalPath()));
    }
}

// The script killed while one of its commands runs (here the digest of a
// new updater that never ends arriving): the command holds no copy of
// the lock, so the next run can take the installation.
TEST(SelfReplacementScript, AKilledScriptLeavesNoLockHolder) {
    QTemporaryDir tmp;
    const QString app = tmp.filePath(QStringLiteral("app/"));
    const QString work = tmp.filePath(QStringLiteral("work/"));
    WriteFile(app + QStringLiteral("Update"), "old updater");
    QDir().mkpath(work + QStringLiteral("KEZUPDATE"));
    const QString fifo = work + QStringLiteral("KEZUPDATE/Update");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString lockFile = tmp.filePath(QStringLiteral("install.lock"));
    auto lock = std::make_unique<updater::TInstallLock>();
    ASSERT_TRUE(lock->TryLock(lockFile));

    TUpdateFinish finish(app, work, {});
    finish.SetSelfUpdatePause(0);
    const QString script = tmp.filePath(QStringLiteral("autoupdate.sh"));
    WriteFile(script, finish.WriteAutoUpdateBat(Md5Hex("new updater")).toUtf8());
    const pid_t shell = platform::StartProgramPassing(app, QStringLiteral("/bin/sh"), {script},
                                                      {{lock->Fd(), updater::kScriptLockFd}});
    ASSERT_GT(shell, 0);
    lock.reset();
    // The digest's reader waits on the pipe: the shell's command
    // substitution has started it, and the shell waits for both.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ChildOf(ChildOf(shell)) != 0; }, DeadlineMs));
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    updater::TInstallLock next;
    const bool free = next.TryLock(lockFile);
    // Let the digest's reader end: a writer that opens and closes the pipe.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(free);
}

// A script that cannot be started keeps the work folder and its journal
// for the next run, and leaves no script behind.
TEST(SelfReplacementScript, AScriptThatCannotStartKeepsTheWorkFolder) {
    QTemporaryDir tmp;
    const QString app = tmp.filePath(QStringLiteral("app/"));
    const QString work = tmp.filePath(QStringLiteral("work/"));
    WriteFile(app + QStringLiteral("Update"), "old updater");
    WriteFile(work + QStringLiteral("KEZUPDATE/Update"), "new updater");
    WriteFile(work + QStringLiteral("install.journal"), "{}");
    TUpdateFinish finish(app, work, {});
    finish.SetLockFd(1000);  // not open: the start fails
    finish.FormClose(true, true, Md5Hex("new updater"));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("install.journal")).isFile());
    EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATE/Update")), "new updater");
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("autoupdate.sh")));
    EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "old updater");
}

}  // namespace
