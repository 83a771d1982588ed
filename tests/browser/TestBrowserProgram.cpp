// VemoBrowser as a real process: started by the stand-in main client
// against the stand-in platform, with the outside browser a recorder script.
#include "../shell/PlatformSimSupport.h"
#include "EnvVar.h"
#include "SignOnKey.h"
#include "TestApp.h"

#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "browser/uBrowserCommandLine.h"
#include "platform/Ansi.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>

using namespace browser;

namespace {

// Deadline for every wait on another process, a page load or a file in these tests.
constexpr int WaitMs = 30000;

// Served by the platform process; its script follows a vemoopen: kox link as soon as it runs,
// which sends the link to the outside browser.
const char PageHtml[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>p</title></head>
<body><script>setTimeout(function () { location.href = 'vemoopen:kox,/Shop/Index.aspx?ID=7'; }, 0);</script>
</body></html>)";

// Records the arguments of every start as the default browser: their
// count, then one a line, in one file written whole.
const char RecorderScript[] = R"(#!/bin/sh
out="$(dirname "$0")/opened"
printf '%s\n' "$#" "$@" > "$out.part" && mv "$out.part" "$out"
)";

// Each test gets its own runtime directory, temporary directory and platform process serving that
// directory. SetUp writes the page and recorder there and points BROWSER at the recorder, and
// TearDown kills any browser still running.
class BrowserProgram : public ::testing::Test {
protected:
    // Creates the Qt core application once for all tests of the suite.
    static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }
    void SetUp() override {
        QFile page(dir.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(PageHtml);
        page.close();
        QFile recorder(dir.filePath(QStringLiteral("recorder.sh")));
        ASSERT_TRUE(recorder.open(QIODevice::WriteOnly));
        recorder.write(RecorderScript);
        recorder.close();
        // Owner-only execute rights let the script be run as a program through its shebang line.
        recorder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The browser's outside opens now run the recorder, which writes "opened" next to itself;
        // the optional lets a test drop this setting early.
        browserEnv.emplace("BROWSER", QFile::encodeName(recorder.fileName()));
    }
    void TearDown() override {
        // A browser that a failed test left behind is no child of ours: end it here.
        for (const qint64 pid : started) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // Kills only when /proc shows the pid still runs the browser binary, so a pid reused
            // by another process is left alone.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(QFile::encodeName(Program())))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    // The pid of the browser that the client reports as started; 0 when none.
    qint64 WaitStarted(testsupport::LineProcess& client) {
        const QString line = client.WaitLine(QStringLiteral("started "), WaitMs);
        // The client prints "started <pid>"; an empty line parses as 0.
        const qint64 pid = line.mid(int(qstrlen("started "))).toLongLong();
        // Only real pids are kept for TearDown.
        if (pid > 0)
            started << pid;
        return pid;
    }

    // The main client with the user 10001 张三 and flag 1, its web host the
    // stand-in platform, starting the browser with params.
    void StartWithUserBlock(testsupport::LineProcess& client, const QStringList& params) {
        // The options give the client user 10001 张三 with flag 1 and the platform's address as web
        // host, so the shared block it writes points links at that process.
        client.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                     QStringList{QStringLiteral("--control"), QStringLiteral("--user-id"), QStringLiteral("10001"),
                                 QStringLiteral("--user-name"), QString::fromUtf8("张三"), QStringLiteral("--flag"),
                                 QStringLiteral("1"), QStringLiteral("--web-host"),
                                 QStringLiteral("127.0.0.1:%1").arg(sim.Port()), QStringLiteral("start"), Program()} +
                         params);
    }

    QString Program() const { return testsupport::BinPath(QStringLiteral("VemoBrowser")); }
    // Six parameters: flag 1, the page URL, 640 by 480, a title and the close-with-creator value.
    QStringList Params(const QString& closeWithCreator) const {
        return {QStringLiteral("1"), sim.Url(QStringLiteral("/page.html")), QStringLiteral("640"), QStringLiteral("480"),
                QStringLiteral("报价"), closeWithCreator};
    }
    // The same name the browser derives, from its program path followed by the parameters.
    QString EventName(const QStringList& params) const { return InstanceEventName(QStringList{Program()} + params); }
    static bool EventHeld(const QString& name) {
        // The event exists only while some process holds it, so a successful Open means the
        // browser is up.
        return testsupport::WaitUntil([&] { return platform::NamedEvent::Open(name) != nullptr; }, WaitMs);
    }
    // Exit code of a start that ends by itself, or -1 when it does not finish in time.
    static int RunToEnd(const QString& program, const QStringList& args) {
        testsupport::LineProcess p;
        p.Start(program, args);
        return p.WaitFinished(WaitMs) ? p.ExitCode() : -1;
    }

    testsupport::ScopedRuntimeDir runtime;
    QTemporaryDir dir;
    // The platform process serves the temporary directory, so the files written there are
    // reachable by URL.
    simtest::PlatformSim sim{{QStringLiteral("--root"), dir.path()}};
    std::optional<testsupport::EnvVar> browserEnv;
    // Pids of browsers this test started, for TearDown.
    QList<qint64> started;
};

TEST_F(BrowserProgram, SecondStartWakesTheFirstAndTheCreatorClosesIt) {
    const QStringList params = Params(QStringLiteral("1"));
    testsupport::LineProcess client;
    // With --control the client takes commands from its standard input, as the close-browser line
    // below.
    client.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                 QStringList{QStringLiteral("--control"), QStringLiteral("start"), Program()} + params);
    ASSERT_GT(WaitStarted(client), 0) << client.StdErr().toStdString();
    ASSERT_TRUE(EventHeld(EventName(params)));

    // Another page with the same flag and last parameter only wakes the first.
    QStringList second = params;
    // Only the URL changes; flag and last parameter, and so the event name, stay the same.
    second[1] = sim.Url(QStringLiteral("/other.html"));
    // The second start signals the first and exits 0 without a window of its own.
    EXPECT_EQ(RunToEnd(Program(), second), 0);
    EXPECT_FALSE(client.HasLine(QStringLiteral("exited")));
    // The platform saw no request for the second page.
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/other.html")), 0) << "the first keeps its page";

    // With close value 1 the browser takes the close event; the client then reports it exited 0.
    client.Process().write("close-browser\n");
    EXPECT_FALSE(client.WaitLine(QStringLiteral("done close-browser"), WaitMs).isEmpty());
    EXPECT_FALSE(client.WaitLine(QStringLiteral("exited 0"), WaitMs).isEmpty()) << client.StdErr().toStdString();
    EXPECT_TRUE(client.WaitFinished(WaitMs));
    EXPECT_EQ(client.ExitCode(), 0);
}

TEST_F(BrowserProgram, ClientClosesTheBrowserAfterAWhile) {
    // Not an integer: the window closes with its creator.
    testsupport::LineProcess client;
    // The client closes its browser by itself after the given seconds, with no command on standard
    // input.
    client.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                 QStringList{QStringLiteral("--close-browser-after"), QStringLiteral("0.5"), QStringLiteral("start"),
                             Program()} +
                     Params(QStringLiteral("x")));
    ASSERT_GT(WaitStarted(client), 0) << client.StdErr().toStdString();
    EXPECT_FALSE(client.WaitLine(QStringLiteral("exited 0"), WaitMs).isEmpty()) << client.StdErr().toStdString();
    EXPECT_TRUE(client.WaitFinished(WaitMs));
    EXPECT_EQ(client.ExitCode(), 0);
}

// The main client closes a browser that makes its close event late (here:
// once the test lets it start) all the same, by either way of asking.
TEST_F(BrowserProgram, TheClientWaitsForTheCloseEventBeforeItSetsIt) {
    // Named as the browser, so that the events carry the browser's name.
    const QString late = dir.filePath(QStringLiteral("late/VemoBrowser"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(late).path()));
    QFile script(late);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Spins until a file named go appears beside it, then execs the real browser with the same
    // arguments, so the browser's events exist only once the test allows.
    script.write("#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\nexec \"" +
                 QFile::encodeName(Program()) + "\" \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString go = dir.filePath(QStringLiteral("late/go"));

    const struct {
        const char* way;
        QStringList options;
        QByteArray input;
    } cases[] = {
        {"--close-browser-after", {QStringLiteral("--close-browser-after"), QStringLiteral("0")}, {}},
        {"close-browser", {QStringLiteral("--control")}, "close-browser\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // Removes the go file of the previous case so the wrapper waits again.
        QFile::remove(go);
        testsupport::LineProcess client;
        client.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                     c.options + QStringList{QStringLiteral("start"), late} + Params(QStringLiteral("1")));
        ASSERT_GT(WaitStarted(client), 0) << client.StdErr().toStdString();
        client.Process().write(c.input);
        // Asked before the browser runs: nothing to set yet, and no failure.
        EXPECT_FALSE(client.WaitAnyLine(QStringLiteral("done"), 0));
        EXPECT_EQ(client.Process().state(), QProcess::Running);
        // Creating the empty go file releases the wrapper; the client must then close the late
        // browser and exit 0.
        ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
        EXPECT_FALSE(client.WaitLine(QStringLiteral("exited 0"), WaitMs).isEmpty()) << client.StdErr().toStdString();
        EXPECT_TRUE(client.WaitFinished(WaitMs));
        EXPECT_EQ(client.ExitCode(), 0) << client.StdErr().toStdString();
        if (!c.input.isEmpty()) {
            EXPECT_TRUE(client.HasLine(QStringLiteral("done close-browser")));
        }
    }
}

TEST_F(BrowserProgram, CrashedFirstInstanceLeavesNothingThatBlocksTheNext) {
    // about:blank needs no server; with two parameters the URL is also the last one, so a repeat
    // start has the same event name.
    const QStringList params{QStringLiteral("1"), QStringLiteral("about:blank")};
    const QString name = EventName(params);
    testsupport::LineProcess first;
    first.Start(Program(), params);
    ASSERT_TRUE(EventHeld(name));
    ::kill(pid_t(first.Pid()), SIGKILL);
    ASSERT_TRUE(first.WaitFinished(WaitMs));

    testsupport::LineProcess next;
    next.Start(Program(), params);
    // A new start becomes the holder despite the crashed one.
    ASSERT_TRUE(EventHeld(name)) << next.StdErr().toStdString();
    EXPECT_EQ(next.Process().state(), QProcess::Running);
    // It is the first instance now: a further start hands over to it.
    EXPECT_EQ(RunToEnd(Program(), params), 0);
    EXPECT_EQ(next.Process().state(), QProcess::Running);

    ::kill(pid_t(next.Pid()), SIGTERM);
    ASSERT_TRUE(next.WaitFinished(WaitMs));
    EXPECT_EQ(next.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(platform::NamedEvent::Open(name), nullptr) << "a closed browser releases its event";
}

TEST_F(BrowserProgram, SignalEndsTheProgramWhileTheCallerCheckBoxIsUp) {
    // All nine parameters and no block: the box comes up before the event loop runs.
    const QStringList params = Params(QStringLiteral("1")) +
                               QStringList{QStringLiteral("10001"), QString::fromUtf8("张三"), QStringLiteral("1")};
    // Each of these signals must end the program with code 0 while the box waits for an answer.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        testsupport::LineProcess browser;
        browser.Start(Program(), params);
        // The refusal is logged just before the box opens.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                browser.WaitAnyLine(QStringLiteral("\x01"), 0);  // takes in what was written so far
                return browser.StdErr().contains(QStringLiteral("no shared block"));
            },
            WaitMs))
            << browser.StdErr().toStdString();
        ::kill(pid_t(browser.Pid()), signal);
        // A still-open box would keep the process alive past the deadline.
        ASSERT_TRUE(browser.WaitFinished(WaitMs)) << "still running with its box";
        EXPECT_EQ(browser.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(browser.ExitCode(), 0);
        // The runtime directory must be empty afterwards: nothing the browser made there outlives
        // it.
        EXPECT_EQ(QDir(runtime.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "what the browser held is released";
        // The refusal comes before any load, so the page was never requested.
        EXPECT_EQ(sim.CountRequests(QStringLiteral("/page.html")), 0);
        // Its page went before the web engine's profile did.
        EXPECT_FALSE(browser.StdErr().contains(QStringLiteral("Release of profile requested"))) << browser.StdErr().toStdString();
    }
}

TEST_F(BrowserProgram, PlatformLinkOpensTheOutsideBrowserWithTheSignedUrl) {
    // The platform's address: the client stored it as web host, and the expected URL below uses it
    // for both the sign-on page and the kox target.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(sim.Port());
    const QStringList params = Params(QStringLiteral("1")) +
                               QStringList{QStringLiteral("10001"), QString::fromUtf8("张三"), QStringLiteral("1")};
    testsupport::LineProcess client;
    StartWithUserBlock(client, params);
    ASSERT_GT(WaitStarted(client), 0) << client.StdErr().toStdString();

    const QString opened = dir.filePath(QStringLiteral("opened"));
    // The page's script follows its link at once; the file appears once the recorder has run.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(opened); }, WaitMs)) << client.StdErr().toStdString();
    QFile f(opened);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The recorder writes the argument count first; 1 means the URL was not split.
    ASSERT_EQ(lines.value(0), QStringLiteral("1")) << "the URL is one argument";

    // The values of the user's block, as the main client wrote them.
    auto block = platform::SharedMapping::Open(platform::ToAnsi(QString::fromUtf8("10001_张三_1")), 1280);
    ASSERT_NE(block, nullptr);
    units::TShareUser user;
    std::memcpy(&user, block->Data(), sizeof user);
    const QString ug = units::ShareText(user.UserGUID), rnd = units::ShareText(user.IeRnd);
    // Computes the key from the block's values with the test's own helper, for comparison with the
    // browser's.
    const QString key = testsupport::ExpectedSignOnKey(10001, ug, user.ServerTime, rnd);
    // The kox link's path holds no & or #, so it appears in gourl unescaped.
    EXPECT_EQ(lines.value(1), QStringLiteral("http://%1/common/VemoApi.aspx?action=vemo&uid=10001&ug=%2&rnd=%3&rtime=%4"
                                             "&key=%5&gourl=http://%1/Shop/Index.aspx?ID=7")
                                  .arg(host, ug, rnd, QString::number(user.ServerTime), key));

    client.Process().write("close-browser\n");
    EXPECT_FALSE(client.WaitLine(QStringLiteral("exited 0"), WaitMs).isEmpty()) << client.StdErr().toStdString();
}

TEST_F(BrowserProgram, NewWindowGoesToTheDesktopOpenerAsOneArgument) {
    QFile popup(dir.filePath(QStringLiteral("popup.html")));
    ASSERT_TRUE(popup.open(QIODevice::WriteOnly));
    // window.open asks for a new window with a relative URL holding &; the browser must give the
    // resolved URL to the desktop opener instead of loading it.
    popup.write("<!doctype html><html><body><script>window.open('/other.html?a=1&b=2', 'w');</script></body></html>");
    popup.close();
    // No browser command: the URL goes to xdg-open, here the recorder.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("recorder.sh")), bin + QStringLiteral("/xdg-open")));
    // Drops the BROWSER setting of SetUp and unsets the variable; with bin first on PATH, the
    // recorder copy answers as xdg-open.
    browserEnv.reset();
    testsupport::EnvVar noBrowser("BROWSER", std::nullopt);
    testsupport::EnvVar path("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

    testsupport::LineProcess browser;
    browser.Start(Program(), {QStringLiteral("1"), sim.Url(QStringLiteral("/popup.html")), QStringLiteral("640"),
                              QStringLiteral("480")});
    // Started directly, so TearDown must know its pid.
    started << browser.Pid();
    const QString opened = bin + QStringLiteral("/opened");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(opened); }, WaitMs)) << browser.StdErr().toStdString();
    QFile f(opened);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Count 1 and the full URL with & intact show one argument, not split at &.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("1"), sim.Url(QStringLiteral("/other.html?a=1&b=2"))}));
    // The new window's page was never loaded by the browser itself.
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/other.html")), 0);

    ::kill(pid_t(browser.Pid()), SIGTERM);
    EXPECT_TRUE(browser.WaitFinished(WaitMs));
}

TEST_F(BrowserProgram, ParametersNeverBecomeOptionsOfTheEngine) {
    // A title and a close flag that read as options of the web engine: one
    // would start every page through this script.
    QFile prefix(dir.filePath(QStringLiteral("prefix.sh")));
    ASSERT_TRUE(prefix.open(QIODevice::WriteOnly));
    // Marks its use with the file prefixed, then runs the command it was given.
    prefix.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/prefixed\"\nexec \"$@\"\n");
    prefix.close();
    prefix.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With flags of its own in the environment the engine reads no arguments.
    testsupport::EnvVar noFlags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);

    // --webEngineArgs and --renderer-cmd-prefix sit in the title and close-value slots; if the
    // engine took them, each renderer would start through prefix.sh.
    const QStringList params{QStringLiteral("1"),
                             sim.Url(QStringLiteral("/page.html")),
                             QStringLiteral("640"),
                             QStringLiteral("480"),
                             QStringLiteral("--webEngineArgs"),
                             QStringLiteral("--renderer-cmd-prefix=") + prefix.fileName(),
                             QStringLiteral("10001"),
                             QString::fromUtf8("张三"),
                             QStringLiteral("1")};
    testsupport::LineProcess client;
    StartWithUserBlock(client, params);
    ASSERT_GT(WaitStarted(client), 0) << client.StdErr().toStdString();
    // The page's script has run once its link reaches the outside browser.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("opened"))); }, WaitMs))
        << client.StdErr().toStdString();
    // The page rendered, yet no renderer went through the prefix script.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("prefixed"))));

    // The browser was started with close value 1, read from "--renderer-cmd-prefix=…" as a
    // non-integer, so close-browser ends it and the client exits 0.
    client.Process().write("close-browser\n");
    EXPECT_FALSE(client.WaitLine(QStringLiteral("exited 0"), WaitMs).isEmpty()) << client.StdErr().toStdString();
}

}  // namespace
