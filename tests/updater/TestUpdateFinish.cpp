/*
 * Tests TUpdateFinish, the end of an update, and ShellQuote. The quoting is checked by running its
 * output through /bin/sh. The fixture uses an app path full of shell-special characters and a work
 * folder that holds a new and a backup Update. Make injects a logger, a zero self-update pause and
 * a fake starter that records the program (relative to app) and its arguments, and fails on
 * demand. The tests cover the self-replacement script and its digest check, keeping or removing
 * the work folder, sparing another installation's area, starting the main client, a real start as
 * the session user, and the reaping of registration processes.
 */
#include "updater/uUpdateFinish.h"

#include "EnvVar.h"
#include "Helpers.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using updater::TUpdateFinish;
using namespace updater_test;

namespace {

// printf %s prints its argument unchanged, so the output equals the text only if the quoted form
// reaches sh as exactly one word, the empty string included.
TEST(ShellQuote, AnyTextIsOneWord) {
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("with blank"), QStringLiteral("it's"),
                             QStringLiteral("$HOME `id` \"q\" \\ *"), QStringLiteral("中文 路径"), QString()};
    for (const QString& text : texts) {
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + updater::ShellQuote(text)});
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }
}

class UpdateFinishTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder name that a shell would take apart in every way it can.
        app = tmp.path() + QStringLiteral("/安装 目录 'it''s' \"q\" $HOME `x`/");
        // "$1" in the work path, whose parent must survive when the work folder is removed.
        work = tmp.path() + QStringLiteral("/work $1/ABCDEF/");
        WriteFile(app + QStringLiteral("Update"), "old updater");
        WriteFile(app + QStringLiteral("Vemo"), "main client");
        WriteFile(work + QStringLiteral("KEZUPDATE/Update"), "new updater");
        WriteFile(work + QStringLiteral("KEZUPDATEBACK/Update"), "old updater");
    }
    std::unique_ptr<TUpdateFinish> Make() {
        auto finish = std::make_unique<TUpdateFinish>(app, work, [this](const QString& l) { log.append(l); });
        finish->SetSelfUpdatePause(0);
        // Records "program args" instead of starting anything; with failStart set it reports an
        // error and returns false.
        finish->SetStarter([this](const QString& program, const QStringList& args, QString* error) {
            started.append(QDir(app).relativeFilePath(program) + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
            if (failStart)
                *error = QStringLiteral("CreateProcessWithToken Error #2 no such file");
            return !failStart;
        });
        return finish;
    }

    QTemporaryDir tmp;
    QString app, work;
    QStringList log, started;
    bool failStart = false;
};

TEST_F(UpdateFinishTest, TheScriptReplacesTheUpdaterAndRemovesTheWorkFolderWhateverThePath) {
    auto finish = Make();
    // A matching digest lets FormClose write autoupdate.sh in the app folder and run it; the wait
    // ends when the script has deleted itself.
    finish->FormClose(true, true, Md5Hex("new updater"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(app + QStringLiteral("autoupdate.sh")); }));
    EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "new updater");
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("Update")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(work));
    // Only the work folder itself goes, not its parent.
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/work $1")));
    EXPECT_EQ(ReadTree(app), (Tree{{QStringLiteral("Update"), "new updater"}, {QStringLiteral("Vemo"), "main client"}}));
}

TEST_F(UpdateFinishTest, ANewUpdaterThatDoesNotMatchItsDigestIsNotInstalled) {
    auto finish = Make();
    // A digest that does not match the new Update means no script is written, the old updater
    // stays and a line is logged.
    finish->FormClose(true, true, Md5Hex("what the description promised"));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("autoupdate.sh")));
    EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "old updater");
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("新的更新程序校验失败，未替换: ")));

    // Changed between the check and the copy: the script leaves it too.
    const QString script = finish->WriteAutoUpdateBat(Md5Hex("new updater"));
    WriteFile(work + QStringLiteral("KEZUPDATE/Update"), "swapped later");
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "old updater");
}

TEST_F(UpdateFinishTest, TheEndsKeepOrRemoveTheWorkFolder) {
    struct Case {
        const char* what;
        bool success;
        bool keeps;
    };
    // After success the work folder is removed; after an error or cancel it is kept. Without
    // self-replacement the updater is never touched.
    const Case cases[] = {{"after an update", true, false}, {"after an error or a cancel", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(work + QStringLiteral("KEZUPDATE/x"), "x");
        Make()->FormClose(c.success, false);
        EXPECT_EQ(QFileInfo::exists(work), c.keeps);
        EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "old updater");
    }
}

// The work folder is shared with an installation whose path differs only by
// case, and that one's update, in its area below, is half done: neither the
// end nor the self-replacement script removes that area with the folder.
TEST_F(UpdateFinishTest, AnotherInstallationsAreaMidUpdateOutlivesTheEnd) {
    // An area named by 32 hex characters under the shared work folder, holding another
    // installation's journal and backup.
    const QString twin = work + QStringLiteral("0123456789ABCDEF0123456789ABCDEF/");
    const Tree twins = {{QStringLiteral("install.journal"), "{\"app\": \"/elsewhere/\"}"},
                        {QStringLiteral("KEZUPDATEBACK/Kox"), "the twin's backup"}};
    for (const bool self : {false, true}) {
        SCOPED_TRACE(self ? "the self-replacement script" : "the end of an update");
        WriteFile(app + QStringLiteral("Update"), "old updater");
        WriteFile(work + QStringLiteral("KEZUPDATE/Update"), "new updater");
        // install.owner names this app folder as the owner of the work folder.
        WriteFile(work + QStringLiteral("install.owner"), QFile::encodeName(app));
        WriteTree(twin, twins);
        Make()->FormClose(true, self, self ? Md5Hex("new updater") : QString());
        if (self) {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(app + QStringLiteral("autoupdate.sh")); }));
            EXPECT_EQ(ReadFile(app + QStringLiteral("Update")), "new updater");
        }
        // The twin's area is left byte for byte, while this installation's KEZUPDATE and owner
        // file are gone.
        EXPECT_EQ(ReadTree(twin), twins);
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE")));
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("install.owner")));
    }
}

TEST_F(UpdateFinishTest, TheMainClientIsStartedAsTheSessionUser) {
    auto finish = Make();
    EXPECT_TRUE(finish->StartMainClientNoUpdate());
    finish->FinishUpdate(false, QStringLiteral("2.0"));
    // The no-update start passes "noupdate"; FinishUpdate starts Vemo with no arguments, hence the
    // trailing space, and logs the version and the start.
    EXPECT_EQ(started, (QStringList{QStringLiteral("Vemo noupdate"), QStringLiteral("Vemo ")}));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Pimbo更新完成: 2.0"), QStringLiteral("已启动Pimbo.")}));

    // A failed start is logged only when not silent, and not retried.
    failStart = true;
    for (bool silent : {false, true}) {
        log.clear();
        started.clear();
        finish->FinishUpdate(silent, QStringLiteral("2.0"));
        // Each FinishUpdate call tries once, whether silent or not.
        EXPECT_EQ(started.size(), 1);
        EXPECT_EQ(log.contains(QStringLiteral("启动Pimbo失败: CreateProcessWithToken Error #2 no such file")), !silent);
    }
}

TEST_F(UpdateFinishTest, TheRealStartRunsTheClientInItsFolderWithItsArguments) {
    // Run as root, the updater starts the client as the invoking user only.
    const bool root = ::geteuid() == 0;
    std::optional<testsupport::EnvVar> sudoUid;
    if (root) {
        // Under root the client is expected to run as the SUDO_UID user. Every folder down to app
        // is opened with 0777 so that user can reach the client and write the mark.
        sudoUid.emplace("SUDO_UID", QByteArray("65534"));
        for (QString dir = app; dir.size() > 1 && dir.startsWith(tmp.path()); dir = QFileInfo(dir).absolutePath())
            ::chmod(QFile::encodeName(dir).constData(), 0777);
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0777);
    }
    const QString mark = tmp.path() + QStringLiteral("/started");
    WriteFile(app + QStringLiteral("VEMO"),
              QStringLiteral("#!/bin/sh\necho \"$(id -u)|$PWD|$*\" > %1\n").arg(updater::ShellQuote(mark)).toUtf8());
    // Only VEMO exists, so the start has to find the client under another letter case.
    QFile::remove(app + QStringLiteral("Vemo"));
    ::chmod(QFile::encodeName(app + QStringLiteral("VEMO")).constData(), 0755);
    TUpdateFinish finish(app, work, [](const QString& l) { ADD_FAILURE() << l.toStdString(); });
    ASSERT_TRUE(finish.StartMainClientNoUpdate());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(mark).endsWith('\n'); }));
    const QString uid = root ? QStringLiteral("65534") : QString::number(::getuid());
    // The mark shows the user, a working folder equal to the app folder, and the single argument
    // noupdate.
    EXPECT_EQ(QString::fromUtf8(ReadFile(mark)), uid + QLatin1Char('|') + QDir(app).absolutePath() + QStringLiteral("|noupdate\n"));
}

// The registrations run apart, not waited for, and are reaped once they
// end: none is left as a zombie of the updater.
TEST_F(UpdateFinishTest, RegistrationsAreReapedWhenTheyEnd) {
    WriteFile(app + QStringLiteral("VemoTalk.ocx"), "component");
    WriteFile(app + QStringLiteral("ImageOle.dll"), "component");
    auto finish = Make();
    // /bin/true as registrar makes each registration end at once, so only reaping is left to
    // observe.
    finish->SetRegistrar(QStringLiteral("/bin/true"));
    finish->RegisterComponents();
    // Children of ours named "true", ended or not.
    const auto registrations = [] {
        int found = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(entry));
            // In /proc/<pid>/stat the command name is in parentheses; after the last ")" and a
            // space come the state and then the parent pid, so rest[1] is the parent.
            const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            found += stat.contains(" (true) ") && rest.size() > 1 && rest[1].toLongLong() == ::getpid();
        }
        return found;
    };
    // Polls until no child named true remains, ended or running.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return registrations() == 0; })) << "a registration left unreaped";
}

}  // namespace
