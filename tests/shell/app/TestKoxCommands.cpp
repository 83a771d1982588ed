// Kox as a real process with mainclient-sim and platform-sim: module starts
// by command, queued until the first rights document; the rights document
// by message and by hand-over file; keep-alive; and commands refused from a
// process of another user.
#include "../PlatformSimSupport.h"
#include "TestApp.h"
#include "platform/Ansi.h"
#include "platform/RuntimeDir.h"
#include "platform/Window.h"
#include "platform/WindowRegistry.h"
#include "shell/app/uAppParams.h"
#include "shell/app/uMemoryCopy.h"
#include "shell/modules/uModuleManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::LineProcess;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr int StartMs = 30000;
constexpr int StepMs = 15000;
const QString UserId = QStringLiteral("20007");
const QString UserName = QStringLiteral("tester");

QString Id(int product) { return shell::FormatModuleId(product); }
QString Call(int product, const QString& params = QString()) {
    return QStringLiteral("CALLFUNCTION:") + Id(product) + (params.isNull() ? QString() : QLatin1Char(',') + params);
}
QString Entry(int p, int s) { return QStringLiteral("<I><P>%1</P><S>%2</S></I>").arg(p).arg(s); }

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class KoxCommands : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        ASSERT_GT(platform.Port(), 0);
        // The sample installation on platform-sim's port, with Kox beside it.
        const QDir sample(QStringLiteral(KOX_SAMPLE_INSTALL));
        for (const QString& f : sample.entryList(QDir::Files)) {
            QByteArray bytes = ReadFile(sample.filePath(f));
            if (f == QLatin1String("KOX.cfg")) {
                bytes.replace("127.0.0.1:18080", "127.0.0.1:" + QByteArray::number(platform.Port()));
                // The help link goes out signed.
                bytes.replace("<Target>http://127.0.0.1:" + QByteArray::number(platform.Port()) + "/help/index.html</Target>",
                              "<Target>http://127.0.0.1:" + QByteArray::number(platform.Port()) +
                                  "/help/index.html</Target><LoginType>1</LoginType>");
            }
            WriteFile(install.filePath(f), bytes);
        }
        kox = install.filePath(QStringLiteral("Kox"));
        ASSERT_TRUE(QFile::copy(testsupport::BinPath(QStringLiteral("Kox")), kox));
        ASSERT_TRUE(QFile::copy(testsupport::BinPath(QStringLiteral("KoxR.dll")), install.filePath(QStringLiteral("KoxR.dll"))));
        ASSERT_TRUE(QFile::copy(testsupport::BinPath(QStringLiteral("KoxStock.so")),
                                install.filePath(QStringLiteral("KoxStock.so"))));
        // $BROWSER records what goes to the outside browser.
        browserCalls = install.filePath(QStringLiteral("browser-calls.txt"));
        const QString browser = install.filePath(QStringLiteral("browser.sh"));
        WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + browserCalls.toUtf8() + "\"\n");
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BROWSER"), browser);
    }

    void TearDown() override {
        if (sim && sim->Process().state() == QProcess::Running) {
            Control(QStringLiteral("quit"));
            EXPECT_TRUE(sim->WaitFinished(StepMs)) << sim->Lines().join('\n').toStdString();
        }
        EXPECT_FALSE(Log().contains(QStringLiteral("ERROR"))) << Log().toStdString();
    }

    // mainclient-sim taking commands from the test; extra options before "start".
    void Start(const QStringList& options = {}) {
        sim = std::make_unique<LineProcess>();
        sim->Process().setProcessEnvironment(env);
        sim->Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   QStringList{QStringLiteral("--user-id"), UserId, QStringLiteral("--user-name"), UserName,
                               QStringLiteral("--web-host"), QStringLiteral("127.0.0.1:%1").arg(platform.Port()),
                               QStringLiteral("--control"), QStringLiteral("--timeout"), QStringLiteral("120")} +
                       options + QStringList{QStringLiteral("start"), kox});
        ASSERT_FALSE(sim->WaitLine(QStringLiteral("ready "), StartMs).isEmpty()) << sim->StdErr().toStdString();
        ASSERT_TRUE(WaitReceived(QStringLiteral("CALL_GET_KOX_PRODUCTS")));
    }

    // One command; returns once Kox has handled it.
    void Control(const QString& line) {
        const int before = Count(QStringLiteral("done ") + line);
        sim->Process().write((line + QLatin1Char('\n')).toUtf8());
        ASSERT_TRUE(WaitCount(QStringLiteral("done ") + line, before + 1))
            << line.toStdString() << "\n" << sim->Lines().join('\n').toStdString();
    }
    // Lines of mainclient-sim that are exactly the text.
    int Count(const QString& line) const { return int(sim->Lines().count(line)); }
    bool WaitCount(const QString& line, int n) {
        return testsupport::WaitUntil(
            [&] {
                sim->WaitLine(QStringLiteral("\x01"), 10);  // takes in what was written so far
                return Count(line) >= n;
            },
            StepMs);
    }
    bool WaitReceived(const QString& text, int n = 1) { return WaitCount(QStringLiteral("received: ") + text, n); }
    void Send(const QString& text) { Control(QStringLiteral("send ") + text); }
    QString RightsFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
    void Rights(const QString& fragment) {
        Control(QStringLiteral("rights ") + RightsFile(QStringLiteral("rights.xml"), fragment.toUtf8()));
    }

    int Received(const QString& text) const { return Count(QStringLiteral("received: ") + text); }
    QStringList BrowserCalls() const {
        return QString::fromUtf8(ReadFile(browserCalls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The title bar as Kox saved it for the user.
    QStringList SavedTitles() const {
        const QString text = QString::fromUtf8(ReadFile(install.filePath(QStringLiteral("Users/tester/KOXUser.cfg"))));
        QStringList ids;
        auto it = QRegularExpression(QStringLiteral("<ModuleID>([^<]*)</ModuleID>")).globalMatch(text);
        while (it.hasNext())
            ids << it.next().captured(1);
        return ids;
    }
    QString HandOver() const { return install.filePath(QStringLiteral("Users/KOXSet.log")); }
    QString Log() const { return platform::FromAnsi(ReadFile(install.filePath(QStringLiteral("KOX.log")))); }

    testsupport::ScopedRuntimeDir runtime;
    simtest::PlatformSim platform;
    QTemporaryDir install;
    QTemporaryDir files;
    QString kox;
    QString browserCalls;
    QProcessEnvironment env;
    std::unique_ptr<LineProcess> sim;
};

TEST_F(KoxCommands, StartsBeforeTheFirstRightsWaitAndThenRunOnceInOrder) {
    Start();
    // Command 10 and 20 go to the main client, 7 to the outside browser, 1 into a tab.
    Send(Call(10));
    Send(Call(7, QStringLiteral("?tid=3")));
    Send(Call(10));  // already waiting: not queued again
    Send(Call(1));
    Send(Call(20));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_TALK")), 0);
    EXPECT_TRUE(BrowserCalls().isEmpty());
    EXPECT_EQ(platform.CountRequests(QStringLiteral("/kox/rfq.aspx")), 0);

    Rights(QStringLiteral("<Products>") + Entry(1, 1) + Entry(8, 1) + QStringLiteral("</Products>"));
    ASSERT_TRUE(WaitReceived(QStringLiteral("CALL_SHOW_TALK")));
    ASSERT_TRUE(WaitReceived(QStringLiteral("CALL_SHOW_OPTIONS")));
    // In the order they came.
    const QStringList lines = sim->Lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("received: CALL_SHOW_TALK")),
              lines.indexOf(QStringLiteral("received: CALL_SHOW_OPTIONS")));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/rfq.aspx?"), StepMs).isEmpty());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !BrowserCalls().isEmpty(); }, StepMs));
    EXPECT_EQ(BrowserCalls(), QStringList{QStringLiteral("http://127.0.0.1:%1/bbs/index.php?tid=3").arg(platform.Port())});

    // Once rights are there, a start runs at once: the round trip shows none ran twice.
    Send(Call(20));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_OPTIONS")), 2);
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_TALK")), 1);
    EXPECT_EQ(BrowserCalls().size(), 1);
    // The first document made one keep-alive request and asked for the online state.
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/keepalive.aspx?u=20007&rnd="), StepMs).isEmpty());
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/online.aspx?act=online&uid=12949&r="), StepMs).isEmpty());
}

TEST_F(KoxCommands, TheRightsDocumentBuildsTheTitleBarByMessageAndByFile) {
    Start();
    const QString products =
        QStringLiteral("<Products>") + Entry(3, 1) + Entry(7, 0) + Entry(12, 1) + QStringLiteral("</Products>");
    Rights(products);
    ASSERT_EQ(SavedTitles(), (QStringList{Id(3), Id(12)}));

    // With "Heads" the title bar is that list, in its order.
    Rights(products + QStringLiteral("<Heads>") + Entry(8, 0) + Entry(1, 1) + QStringLiteral("</Heads>"));
    ASSERT_EQ(SavedTitles(), (QStringList{Id(8), Id(1)}));

    // The same single-root document through the file, written in lines in
    // the ANSI code page: the same title bar, and the file is gone.
    const QString lines = QStringLiteral("<Products>\r\n") + Entry(3, 1) + QStringLiteral("\r\n") + Entry(7, 0) +
                          QStringLiteral("\r\n") + Entry(12, 1) + QStringLiteral("\r\n</Products>\r\n");
    Control(QStringLiteral("handover ") + RightsFile(QStringLiteral("lines.log"), platform::ToAnsi(lines)));
    EXPECT_EQ(SavedTitles(), (QStringList{Id(3), Id(12)}));
    EXPECT_FALSE(QFile::exists(HandOver()));

    // A payload wins over a waiting file, which is deleted unread.
    WriteFile(HandOver(), (QStringLiteral("<Products>") + Entry(5, 1) + QStringLiteral("</Products>")).toUtf8());
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + QStringLiteral("</Products>"));
    EXPECT_EQ(SavedTitles(), QStringList{Id(1)});
    EXPECT_FALSE(QFile::exists(HandOver()));

    // An empty command without a file does nothing at all.
    const QByteArray saved = ReadFile(install.filePath(QStringLiteral("Users/tester/KOXUser.cfg")));
    Send(QStringLiteral("CHANGEKOX:"));
    EXPECT_EQ(ReadFile(install.filePath(QStringLiteral("Users/tester/KOXUser.cfg"))), saved);
    // The rights of the last document still hold: product 1 starts, 3 does not.
    Send(Call(1));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/rfq.aspx?"), StepMs).isEmpty());
}

TEST_F(KoxCommands, RightsNestedFarTooDeepAreRefusedAndKoxGoesOn) {
    Start();
    const QString products = QStringLiteral("<Products>") + Entry(3, 1) + QStringLiteral("</Products>");
    Rights(products);
    ASSERT_EQ(SavedTitles(), QStringList{Id(3)});
    // About a megabyte, nested 150000 deep: by message and by the hand-over file.
    const QByteArray deep =
        "<Products>" + QByteArray("<I>").repeated(150000) + QByteArray("</I>").repeated(150000) + "</Products>";
    Control(QStringLiteral("rights ") + RightsFile(QStringLiteral("deep.xml"), deep));
    Control(QStringLiteral("handover ") + RightsFile(QStringLiteral("deep.log"), deep));
    EXPECT_FALSE(QFile::exists(HandOver()));
    // Kox is still there and takes the next document.
    Rights(QStringLiteral("<Products>") + Entry(12, 1) + QStringLiteral("</Products>"));
    EXPECT_EQ(SavedTitles(), QStringList{Id(12)});
    EXPECT_EQ(sim->Process().state(), QProcess::Running);
}

TEST_F(KoxCommands, EachKindStartsItsWayAndOnlyWithItsRight) {
    Start();
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + Entry(9, 1) + Entry(12, 0) + QStringLiteral("</Products>"));
    Send(Call(1));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/rfq.aspx?"), StepMs).isEmpty());
    Send(Call(15));
    Send(Call(10));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_TALK")), 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !BrowserCalls().isEmpty(); }, StepMs));
    // Login type 1: the signed query goes with the link.
    EXPECT_TRUE(BrowserCalls().value(0).startsWith(
        QStringLiteral("http://127.0.0.1:%1/help/index.html?action=vemo&uid=20007&").arg(platform.Port())))
        << BrowserCalls().join(' ').toStdString();

    // No right for product 3: no page is asked for (the refusal shows a
    // notice), and the command still returns at once.
    Send(Call(3));
    Send(Call(20));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_OPTIONS")), 1);
    // A page started after it loads; the refused one never did.
    Send(Call(12));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/order.aspx?"), StepMs).isEmpty());
    EXPECT_EQ(platform.CountRequests(QStringLiteral("/kox/quote.aspx")), 0);
}

// The libraries of the stock upload and of the outside requests are no part
// of the start: they are loaded when the stock upload is first opened.
TEST_F(KoxCommands, TheStockUploadsLibrariesLoadOnlyWhenItIsFirstOpened) {
    // Kox reports when the form from the library is on the screen.
    WriteFile(files.filePath(QStringLiteral("Kox.steps")), "wait-visible FmImportIC\n");
    env.insert(QStringLiteral("KOX_DEMO_STEPS"), files.path());
    Start();
    qint64 pid = 0;
    for (const QString& line : sim->Lines())
        if (line.startsWith(QLatin1String("started ")))
            pid = line.mid(8).toLongLong();
    ASSERT_GT(pid, 0);
    const auto mapped = [pid](const char* library) {
        return ReadFile(QStringLiteral("/proc/%1/maps").arg(pid)).contains(library);
    };
    for (const char* library : {"/libcurl", "/libsqlite3", "/libzip", "/libfreexl", "/KoxStock.so"})
        EXPECT_FALSE(mapped(library)) << library << " is loaded at the start";

    // Product 9 is the stock upload.
    Rights(QStringLiteral("<Products>") + Entry(9, 1) + QStringLiteral("</Products>"));
    Send(Call(9));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return mapped("/KoxStock.so") && mapped("/libsqlite3"); }, StepMs));
    EXPECT_TRUE(WaitCount(QStringLiteral("demo: Kox: ok wait-visible FmImportIC"), 1))
        << sim->Lines().join('\n').toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("RunPluginCommand"))) << Log().toStdString();
}

TEST_F(KoxCommands, AKeepAliveCodeOtherThanZeroAsksForTheRightsAgain) {
    // Every keep-alive reply reports a change; the main client answers each request.
    ASSERT_TRUE(platform.Switch(QStringLiteral("keepalive-code=1")));
    const QString rights = RightsFile(QStringLiteral("auto.xml"), "<Products><I><P>1</P><S>1</S></I></Products>");
    Start({QStringLiteral("--rights"), rights});
    ASSERT_FALSE(platform.WaitRequest(QStringLiteral("/kox/keepalive.aspx?"), StepMs).isEmpty());
    ASSERT_TRUE(WaitReceived(QStringLiteral("CALL_GET_KOX_PRODUCTS"), 2));
    // The second document asks for the online state again but makes no second keep-alive.
    ASSERT_FALSE(platform.WaitRequest(QStringLiteral("/kox/online.aspx?"), StepMs).isEmpty());
    ASSERT_FALSE(platform.WaitRequest(QStringLiteral("/kox/online.aspx?"), StepMs).isEmpty());
    Send(Call(10));
    EXPECT_EQ(platform.CountRequests(QStringLiteral("/kox/keepalive.aspx")), 1);
    EXPECT_EQ(Received(QStringLiteral("CALL_GET_KOX_PRODUCTS")), 2);
}

TEST_F(KoxCommands, AServiceThatDoesNotAnswerLeavesTheWindowWorking) {
    ASSERT_TRUE(platform.Switch(QStringLiteral("keepalive-stall=600000&online-stall=600000")));
    Start();
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + QStringLiteral("</Products>"));
    // Both requests hang on the server; commands are still handled at once.
    Send(Call(10));
    Send(Call(20));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_TALK")), 1);
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_OPTIONS")), 1);
    Send(Call(1));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/rfq.aspx?"), StepMs).isEmpty());
}

TEST_F(KoxCommands, CommandsFromAProcessOfAnotherUserAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    Start();
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + QStringLiteral("</Products>"));
    const platform::WindowId topic = platform::FindWindow(QLatin1String(shell::PreMainClassName),
                                                          QLatin1String(shell::TopicPrefix) + UserId + QLatin1Char('0'));
    ASSERT_NE(topic, 0);

    // Everything the child needs is prepared here: after fork it only makes system calls.
    const QByteArray path = QFile::encodeName(platform::detail::SocketPath(platform::RuntimeDir(), topic));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const QByteArray payload = shell::MakeCopyDataPayload(Call(10));
    platform::FrameHeader header{platform::kFrameMagic, platform::kFrameSent, platform::WM_COPYDATA,
                                 std::uint32_t(payload.size()), 0, 0};
    const QByteArray frame = QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + payload;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The socket reports euid 65534; fsuid 0 still reaches the private folder.
        if (::setresuid(uid_t(-1), 65534, uid_t(-1)) != 0)
            ::_exit(10);
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        const ssize_t sent = ::send(fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL);
        char reply[8];
        const ssize_t n = sent == frame.size() ? ::recv(fd, reply, sizeof reply, 0) : 0;
        // Closed without an answer: refused.
        ::_exit(n > 0 ? 13 : 0);
    }
    int status = -1;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, StepMs));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: the child could not send; 13: it got an answer";

    // The same command from the user's own process is carried out.
    Send(Call(20));
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_OPTIONS")), 1);
    EXPECT_EQ(Received(QStringLiteral("CALL_SHOW_TALK")), 0);
}

}  // namespace
