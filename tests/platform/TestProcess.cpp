/*
 * Checks the platform process helpers against real child processes and small shell scripts written
 * into a temporary folder owned by the fixture. StartProgram must hand over arguments byte for
 * byte, and it must report failures through its error string. OpenUrl, OpenWithSchemeHandler and
 * DefaultBrowserCommand are checked by pointing BROWSER or PATH at a recorder script and reading
 * back what it saw. StartDetached, FindFileNoCase and ProcessAlive are covered too. WaitExit and
 * Recorded poll until a child has finished or its output file appears, so no test reads early.
 */
#include "platform/Process.h"

#include "EnvVar.h"
#include "Helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::WaitUntil;
using testsupport::EnvVar;

namespace {

// Polls with WNOHANG so WaitUntil controls the wait. If WaitUntil returns before the child is
// reaped, the status stays -1, and the callers' WIFEXITED checks then fail.
int WaitExit(pid_t pid) {
    int status = -1;
    WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    return status;
}

// A missing or unreadable file yields an empty array, so the comparisons that follow fail instead
// of crashing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ProcessTest : public ::testing::Test {
protected:
    // Each test gets its own fresh folder; scripts and their output live here.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A script that records its argument count and arguments, one per line,
    // into "out" (written whole, then renamed, so readers never see half).
    QString Recorder(const QString& name) const {
        // PATH is pinned inside the script so printf and mv are still found when a test points the
        // process PATH at the temporary folder alone.
        const QString script = Path(name);
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The recorder writes "$#" and then each argument on its own line to out.tmp, then renames
        // it. For example, two arguments "--new-tab" and a URL give the text
        // "2\n--new-tab\n<url>\n".
        f.write("#!/bin/sh\nPATH=/usr/bin:/bin\nout='" + QFile::encodeName(Path(QStringLiteral("out"))) +
                "'\nprintf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        f.close();
        // The owner execute bit is what lets the script be started as a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // Waits for the renamed file, not the temporary one, so the content read is always complete.
    QByteArray Recorded() const {
        const QString out = Path(QStringLiteral("out"));
        WaitUntil([&] { return QFile::exists(out); });
        return ReadAll(out);
    }
};

// The child is /bin/sh -c with a script that takes its output path from $0 and prints "$@". Any
// shell in between would expand the quotes, `id`, $HOME, the semicolon and the glob, or drop the
// empty argument.
TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell) {
    const QStringList tricky = {QStringLiteral("two words"), QStringLiteral("\"quoted\""), QStringLiteral("it's"),
                                QStringLiteral("$HOME `id` ; rm -rf x"), QString(), QStringLiteral("中文 *")};
    const QString out = Path(QStringLiteral("args"));
    // The script becomes the -c argument and out becomes $0, so the tricky strings arrive as $1
    // onwards.
    QStringList args = {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\" > \"$0\""), out};
    args += tricky;
    QString error;
    const pid_t pid = platform::StartProgram(QStringLiteral("/bin/sh"), args, &error);
    ASSERT_GT(pid, 0) << error.toStdString();
    const int status = WaitExit(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each argument is followed by a newline, so the empty QString shows up as an empty line
    // between "$HOME…" and "中文 *".
    EXPECT_EQ(QString::fromUtf8(ReadAll(out)), tricky.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST_F(ProcessTest, ProgramLookupAndFailures) {
    QString error;
    // A bare name with no slash is looked up through PATH.
    const pid_t viaPath = platform::StartProgram(QStringLiteral("true"), {}, &error);
    ASSERT_GT(viaPath, 0) << error.toStdString();
    const int status = WaitExit(viaPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The three cases are a name not on PATH, an absolute path that does not exist, and an empty
    // name. Each must return -1 and leave a message.
    for (const QString& missing : {QStringLiteral("no-such-program-kox"), Path(QStringLiteral("absent")), QString()}) {
        error.clear();
        EXPECT_EQ(platform::StartProgram(missing, {}, &error), -1) << missing.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// The URL holds a space, quotes, & and $(id). It must reach the browser as one unaltered argument,
// whatever the form of BROWSER.
TEST_F(ProcessTest, OpenUrlPassesTheUrlAsOneArgument) {
    const QString recorder = Recorder(QStringLiteral("browser"));
    const QString url = QStringLiteral("http://127.0.0.1/a b?x=1&y='2';$(id)\"");
    struct Case {
        const char* what;
        QString browser;
        QString expected;  // recorded lines
    };
    // Case 1: BROWSER is just the program, so it gets 1 argument. Case 2: options are split into
    // words and %s is replaced by the URL, so 2 arguments. Case 3: a colon list whose first entry
    // is missing falls through to the recorder.
    const Case cases[] = {
        {"plain command", recorder, QStringLiteral("1\n") + url + QLatin1Char('\n')},
        {"with options and %s", recorder + QStringLiteral(" --new-tab %s"),
         QStringLiteral("2\n--new-tab\n") + url + QLatin1Char('\n')},
        {"first entry missing", Path(QStringLiteral("absent")) + QLatin1Char(':') + recorder,
         QStringLiteral("1\n") + url + QLatin1Char('\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's output so Recorded waits for this run.
        QFile::remove(Path(QStringLiteral("out")));
        EnvVar env("BROWSER", QFile::encodeName(c.browser));
        // DefaultBrowserCommand returns the variable's text as set, including the colon list and
        // %s.
        EXPECT_EQ(platform::DefaultBrowserCommand(), c.browser);
        QString error;
        ASSERT_TRUE(platform::OpenUrl(url, &error)) << error.toStdString();
        EXPECT_EQ(QString::fromUtf8(Recorded()), c.expected);
    }
}

// With BROWSER unset and PATH holding only the temporary folder, the only xdg-open that can be
// found is the recorder.
TEST_F(ProcessTest, OpenUrlFallsBackToXdgOpen) {
    Recorder(QStringLiteral("xdg-open"));
    EnvVar browser("BROWSER", std::nullopt);
    EnvVar searchPath("PATH", QFile::encodeName(dir.path()));
    EXPECT_TRUE(platform::DefaultBrowserCommand().isEmpty());
    ASSERT_TRUE(platform::OpenUrl(QStringLiteral("https://example.test/x y")));
    EXPECT_EQ(Recorded(), QByteArray("1\nhttps://example.test/x y\n"));
}

// BROWSER is /bin/true, which writes nothing. Recorded can only succeed if the link went to
// xdg-open.
TEST_F(ProcessTest, SchemeLinksGoToXdgOpenNotToTheBrowser) {
    Recorder(QStringLiteral("xdg-open"));
    // A browser that would take the link and record nothing.
    EnvVar env("BROWSER", QByteArray("/bin/true"));
    EnvVar searchPath("PATH", QFile::encodeName(dir.path()));
    const QString link = QStringLiteral("tarsk://?uid=12949&uname=uname&entuid=12949&roid=0");
    QString error;
    ASSERT_TRUE(platform::OpenWithSchemeHandler(link, &error)) << error.toStdString();
    EXPECT_EQ(QString::fromUtf8(Recorded()), QStringLiteral("1\n") + link + QLatin1Char('\n'));
    // A leading dash, a trailing newline and an empty link are refused with a message.
    for (const QString& bad : {QStringLiteral("--help"), QStringLiteral("tarsk://x\n"), QString()}) {
        error.clear();
        EXPECT_FALSE(platform::OpenWithSchemeHandler(bad, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// Each refused URL must fail before anything is started.
TEST_F(ProcessTest, OpenUrlRefusesOptionLikeAndControlText) {
    EnvVar env("BROWSER", QFile::encodeName(Recorder(QStringLiteral("browser"))));
    for (const QString& url : {QStringLiteral("--help"), QStringLiteral("http://x/\nrm"), QString()}) {
        EXPECT_FALSE(platform::OpenUrl(url)) << url.toStdString();
    }
    // No recorder run may have left an output file.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out"))));
}

// Each inner list is a program followed by its arguments, and the lists are tried in order. The
// missing program and the empty list fail, so the recorder starts with 2 arguments.
TEST_F(ProcessTest, StartDetachedStartsTheFirstThatStarts) {
    const QString recorder = Recorder(QStringLiteral("program"));
    QString error;
    ASSERT_TRUE(platform::StartDetached({{Path(QStringLiteral("absent")), QStringLiteral("x")},
                                         {},
                                         {recorder, QStringLiteral("a b"), QStringLiteral("--c")}},
                                        &error))
        << error.toStdString();
    EXPECT_EQ(Recorded(), QByteArray("2\na b\n--c\n"));

    error.clear();
    // When every candidate fails, the result is false and the error says why.
    EXPECT_FALSE(platform::StartDetached({{Path(QStringLiteral("absent"))}, {}}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Names are matched against single entries in the folder, ignoring case. The result carries the
// on-disk spelling, and folders match too. Prefixes, paths with "..", the empty name and a missing
// folder all give an empty string.
TEST_F(ProcessTest, FindFileNoCase) {
    for (const char* name : {"Update", "KOX.cfg", "KoxR.dll"}) {
        QFile f(Path(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Users")));
    struct Case {
        const char* asked;
        const char* found;  // nullptr: not found
    };
    const Case cases[] = {
        {"update", "Update"}, {"UPDATE", "Update"}, {"kox.CFG", "KOX.cfg"}, {"KoxR.dll", "KoxR.dll"},
        {"users", "Users"},   {"Updat", nullptr},   {"../Update", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const QString found = platform::FindFileNoCase(dir.path(), QString::fromLatin1(c.asked));
        EXPECT_EQ(found, c.found ? Path(QString::fromLatin1(c.found)) : QString()) << c.asked;
    }
    EXPECT_TRUE(platform::FindFileNoCase(Path(QStringLiteral("nowhere")), QStringLiteral("update")).isEmpty());
}

TEST_F(ProcessTest, ProcessAliveUntilEndedNotWhenZombie) {
    // The test's own process is alive; 0 and -1 are never treated as live processes.
    EXPECT_TRUE(platform::ProcessAlive(getpid()));
    EXPECT_FALSE(platform::ProcessAlive(0));
    EXPECT_FALSE(platform::ProcessAlive(-1));

    // exec makes the returned pid the sleep itself, so SIGKILL ends the process being checked.
    const pid_t pid = platform::StartProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 60")});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(platform::ProcessAlive(pid));
    ::kill(pid, SIGKILL);
    // Not reaped yet: a zombie, which counts as ended.
    EXPECT_TRUE(WaitUntil([pid] { return !platform::ProcessAlive(pid); }));
    // Once reaped the pid is gone altogether, and it still counts as not alive.
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(platform::ProcessAlive(pid));
}

}  // namespace
