/*
 * Tests a message-passing layer shaped like window messages: receivers registered by class and
 * text, found with FindWindow and reached with SendMessage, PostMessage, SendCopyData and
 * BroadcastMessage. The executable starts itself again as a peer process through Peer, which
 * passes the class, text and broadcast name in environment variables and reads the peer's "peer:"
 * lines from its standard output. RawClient writes hand-made frames straight to a receiver's
 * w-<id>.sock, and PlantedEntry puts w-<id> entries into the runtime folder without a Receiver
 * behind them. One QCoreApplication set up by QtEnvironment serves every test, and ProcessUntil
 * drives its event loop while a test waits.
 */
#include "Helpers.h"
#include "platform/Error.h"
#include "platform/RuntimeDir.h"
#include "platform/TermSignal.h"
#include "platform/Window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/fsuid.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// Posted back by the peer to the sender's receiver just before it sends the copy data back, so a
// test can tell what arrives during a send from what arrives after it.
constexpr std::uint32_t kPostedBack = WM_USER + 1;
// The peer's handler for this one blocks in a read of its standard input, so a send to it stays
// unanswered until Peer::Write supplies a byte.
constexpr std::uint32_t kStall = WM_USER + 2;
// Answered by the peer with lParam * 2, e.g. 21 gives 42; the raw frame tests also use it as a
// message that carries no data.
constexpr std::uint32_t kDouble = WM_USER + 3;
constexpr int kWaitMs = 10000;

// One application object for the whole program, also when it plays a peer.
class QtEnvironment : public ::testing::Environment {
public:
    // Made in SetUp, not at static initialization, so the application exists before the first
    // test, the peer run included, and is destroyed in TearDown.
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // Kept as members because QCoreApplication requires argc and argv to stay valid for as long as
    // it lives.
    int argc_ = 1;
    char name_[16] = "TestWindow";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
// gtest takes ownership of the environment; the constant only makes the registration run during
// static initialization.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until done() holds; false when the deadline came first.
bool ProcessUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    const QDeadlineTimer deadline(ms);
    QTimer tick;  // wakes the loop for conditions it cannot see
    tick.start(5);
    while (!done()) {
        // done() is asked once more, so a condition met during the last pass of events still
        // counts as success.
        if (deadline.hasExpired())
            return done();
        // Blocks until some event comes; the 5 ms timer guarantees one, so done() is rechecked
        // even when the progress happens in another process or thread.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// This test program started again as a peer process (see WindowPeer below).
class Peer {
public:
    // Runs this same executable with only the disabled peer test selected; the environment tells
    // it which receiver to create and which broadcast name to subscribe to.
    Peer(const QString& className, const QString& text, const QByteArray& subscribe = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KOX_WINDOW_PEER", "1");
        env.insert("KOX_PEER_CLASS", className);
        env.insert("KOX_PEER_TEXT", text);
        env.insert("KOX_PEER_SUBSCRIBE", QString::fromUtf8(subscribe));
        process_.setProcessEnvironment(env);
        // The peer's stderr goes straight to this process's stderr, while its stdout stays in the
        // pipe for WaitLine.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=WindowPeer.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    }
    // Closing the peer's stdin makes its input notifier see end of file and quit its loop; it is
    // killed only if it does not end in time.
    ~Peer() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();  // the peer ends at the end of its input
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    // Waits for the peer's receiver; its id, or 0 when it did not come up.
    WindowId Start() {
        // The peer prints "peer:ready <id> <registered>", e.g. "peer:ready 17 49153" gives id 17
        // and Registered() 49153; a missing line splits into one empty part, so 0 is returned.
        const QStringList ready = WaitLine("peer:ready ").split(' ');
        if (ready.size() != 2)
            return 0;
        registered_ = ready[1].toUInt();
        // A malformed id also converts to 0, which the tests reject with ASSERT_GT.
        return ready[0].toInt();
    }
    // What the peer computed for its subscription name.
    std::uint32_t Registered() const { return registered_; }

    // The rest of the next line of output that starts with prefix; null when none came.
    QString WaitLine(const QString& prefix) {
        // Buffered lines without the prefix, such as gtest's own output, are read and dropped;
        // then it waits for more data with whatever time is left.
        const QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            }
            // waitForReadyRead also fails when the peer has ended, so a dead peer ends the wait
            // early with a null string.
            if (deadline.hasExpired() || !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
    }
    // A byte written here lets a kStall handler return; bytes read by the peer's input notifier
    // instead are discarded.
    void Write(const QByteArray& bytes) {
        process_.write(bytes);
        process_.waitForBytesWritten(kWaitMs);
    }
    // SIGKILL gives the peer no chance to remove its registry files, which the killed-process
    // tests depend on.
    void Kill() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }

private:
    QProcess process_;
    std::uint32_t registered_ = 0;
};

// The peer: a receiver named by the environment that answers through the
// sender's own receiver (wParam) from inside its handler.
TEST(WindowPeer, DISABLED_Run) {
    // Runs only when Peer started the process; a normal run skips it.
    if (qgetenv("KOX_WINDOW_PEER").isEmpty())
        GTEST_SKIP() << "run by the other tests as their peer process";
    Receiver receiver(QString::fromUtf8(qgetenv("KOX_PEER_CLASS")), QString::fromUtf8(qgetenv("KOX_PEER_TEXT")));
    const QByteArray subscribe = qgetenv("KOX_PEER_SUBSCRIBE");
    // An empty subscription name means no broadcast subscription, and 0 is printed as the
    // registered number.
    const std::uint32_t registered = subscribe.isEmpty() ? 0 : RegisterWindowMessage(subscribe);
    if (registered != 0)
        receiver.SubscribeBroadcast(registered);
    // Posted messages are printed so the test can read them with WaitLine; sent messages are
    // answered through m.result.
    receiver.OnMessage = [&receiver](Message& m) {
        if (!m.sent) {
            std::printf("peer:got %u %lld %lld\n", m.msg, static_cast<long long>(m.wParam),
                        static_cast<long long>(m.lParam));
            std::fflush(stdout);
        } else if (m.msg == WM_COPYDATA) {
            // wParam carries the sender's receiver id; the peer posts kPostedBack to it, then
            // sends the same data back while the sender still waits, and answers with that reply
            // plus one, e.g. 16 bytes echoed gives 17.
            const auto back = static_cast<WindowId>(m.wParam);
            PostMessage(back, kPostedBack, 0, 0);
            m.result = SendCopyData(back, receiver.Id(), 0, m.data, kWaitMs) + 1;
        } else if (m.msg == kStall) {
            char byte = 0;
            // Holds the peer's event loop inside this handler until a byte arrives; the answer is
            // read's return value.
            m.result = ::read(STDIN_FILENO, &byte, 1);  // until the test writes a byte
        } else if (m.msg == kDouble) {
            m.result = m.lParam * 2;
        }
    };
    // Any byte read here outside a handler is dropped; on end of file or error the notifier is
    // disabled, so a stdin that stays readable at EOF does not fire again, and the loop quits.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // Printed only after the receiver and its subscription exist, and flushed because stdout is a
    // pipe, so the test never messages a peer that is not ready.
    std::printf("peer:ready %d %u\n", receiver.Id(), registered);
    std::fflush(stdout);
    QCoreApplication::exec();
}

// A hand-made client connection to a receiver's socket.
class RawClient {
public:
    // Connects to RuntimeDir()/w-<id>.sock, e.g. id 12 gives ".../w-12.sock"; the zero-initialized
    // address supplies the path's terminating NUL, and the socket is non-blocking so Closed can
    // drain it from the event loop.
    explicit RawClient(WindowId to) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const QByteArray path = QFile::encodeName(RuntimeDir() + QStringLiteral("/w-%1.sock").arg(to));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }

    bool Write(const QByteArray& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the receiver already closed into an error
        // instead of SIGPIPE; true only when the whole buffer went out in one call.
        return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The half-close gives the receiver an end of input right after the frame, which is how a
    // frame shorter than its header or its cbData becomes visible.
    void EndWriting() { ::shutdown(fd_, SHUT_WR); }
    // Collects what the receiver sends back; true once it closed the connection.
    bool Closed() {
        char buffer[64];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                reply_.append(buffer, n);
            else
                return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }
    const QByteArray& Reply() const { return reply_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray reply_;
};

// The bytes of a FrameHeader in host order with kFrameSent and the last two fields zero, as
// RawClient sends them.
QByteArray Header(std::uint32_t magic, std::uint32_t msg, std::uint32_t cbData) {
    const FrameHeader header{magic, kFrameSent, msg, cbData, 0, 0};
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header);
}

// size() + 1 UTF-16 units of two bytes each take in the zero that utf16() keeps after the text,
// e.g. "ab" gives 6 bytes.
QByteArray Utf16WithNul(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

// QDir::System is needed for the socket, which AllEntries alone leaves out of the list.
QStringList FilesOf(WindowId id) {
    return QDir(RuntimeDir()).entryList({QStringLiteral("w-%1.*").arg(id)}, QDir::AllEntries | QDir::System);
}

// Keeps the warnings logged while it lives.
class WarningLog {
public:
    // The previous handler is put back when the log ends; Handle does not call it but echoes every
    // message to stderr, and Lines() outlives each WarningLog, so callers clear it.
    WarningLog() { previous_ = qInstallMessageHandler(&WarningLog::Handle); }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            Lines().append(text);
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    QtMessageHandler previous_ = nullptr;
};

class WindowTest : public ::testing::Test {
protected:
    testsupport::ScopedRuntimeDir runtime_;
};

// An empty class matches any class, the text must match exactly and with the same case, and a part
// of the text finds nothing.
TEST_F(WindowTest, FindsReceiversByClassAndExactText) {
    Receiver preMain("TfrmPreMain", "MainApp10001甲");
    Receiver hidden("KoxHidden", "启动窗口");
    struct Case {
        const char* className;
        QString text;
        WindowId expected;
    };
    const Case cases[] = {
        {"TfrmPreMain", "MainApp10001甲", preMain.Id()},
        {"", "启动窗口", hidden.Id()},
        {"KoxHidden", "启动窗口", hidden.Id()},
        {"TfrmPreMain", "启动窗口", 0},
        {"", "启动", 0},
        {"", "MAINAPP10001甲", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " / " + c.text.toStdString());
        EXPECT_EQ(FindWindow(c.className, c.text), c.expected);
    }

    // The new text is found at once and the old one no longer.
    hidden.SetText("新的 标题/1");
    EXPECT_EQ(hidden.Text(), "新的 标题/1");
    EXPECT_EQ(FindWindow("", "新的 标题/1"), hidden.Id());
    EXPECT_EQ(FindWindow("", "启动窗口"), 0);

    // Once the receiver is destroyed it is not found, and none of its w-<id>.* files remain.
    WindowId ended = 0;
    {
        Receiver temporary("KoxHidden", "短命");
        ended = temporary.Id();
        EXPECT_EQ(FindWindow("", "短命"), ended);
    }
    EXPECT_EQ(FindWindow("", "短命"), 0);
    EXPECT_TRUE(FilesOf(ended).isEmpty()) << FilesOf(ended).join(' ').toStdString();
}

TEST_F(WindowTest, ATextEveryoneCanReadOrNoRegistration) {
    // Chinese text takes three bytes a character in the registration.
    const QString fits = QStringLiteral("MainApp") + QString(20000, QChar(u'长'));
    // With three bytes a character, fits takes 7 + 60000 bytes and tooLong 7 + 66000, so the limit
    // lies between them.
    const QString tooLong = QStringLiteral("MainApp") + QString(22000, QChar(u'长'));
    {
        Receiver big("TfrmPreMain", fits);
        EXPECT_EQ(FindWindow("TfrmPreMain", fits), big.Id());
        // A text that is too long is refused and the registered text stays as it was.
        big.SetText(tooLong);
        EXPECT_EQ(big.Text(), fits);
        EXPECT_EQ(FindWindow("TfrmPreMain", fits), big.Id());
    }
    // Construction throws an Error naming the class, and the folder, hidden files included, is
    // left empty.
    try {
        Receiver refused("TfrmPreMain", tooLong);
        ADD_FAILURE() << "a receiver nobody could find was registered";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("TfrmPreMain"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FindWindow("TfrmPreMain", tooLong), 0);
    const QStringList left = QDir(runtime_.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(WindowTest, AReceiverOfAKilledProcessIsNeitherFoundNorReached) {
    const QString text = "主程序 MainApp10001甲";
    Peer peer("TfrmPreMain", text);
    const WindowId id = peer.Start();
    ASSERT_GT(id, 0);
    EXPECT_EQ(FindWindow("TfrmPreMain", text), id);
    EXPECT_EQ(SendMessage(id, kDouble, 0, 21, kWaitMs), 42);

    // Once killed, the peer's files are still there; FindWindow runs into the dead entry and
    // removes them.
    peer.Kill();
    EXPECT_FALSE(FilesOf(id).isEmpty()) << "a killed process cannot clean up";
    EXPECT_EQ(FindWindow("", text), 0);
    EXPECT_TRUE(FilesOf(id).isEmpty()) << FilesOf(id).join(' ').toStdString();

    // The dead id, an id nobody has, zero and a negative id all get 0 from a send and false from a
    // post.
    for (const WindowId to : {id, WindowId{0x7FFFFFFF}, WindowId{0}, WindowId{-5}}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(SendMessage(to, kDouble, 0, 21, kWaitMs), 0);
        EXPECT_FALSE(PostMessage(to, kDouble, 0, 21));
    }
}

// Process A (this test) sends to B; B's handler posts to A, then sends the
// data back to A while A still waits, as the main client answers a command.
TEST_F(WindowTest, PeersSendToEachOtherFromInsideTheirHandlers) {
    Receiver self("KoxTest", "A");
    // Set only while SendCopyData blocks, so the handler can record whether a call came during the
    // send or after it.
    bool waiting = false;
    std::vector<std::string> events;
    QByteArray echoed;
    self.OnMessage = [&](Message& m) {
        if (m.msg == WM_COPYDATA) {
            events.push_back(waiting ? "copy while waiting" : "copy later");
            echoed = m.data;
            m.result = m.data.size();
        } else if (m.msg == kPostedBack) {
            events.push_back(waiting ? "posted while waiting" : "posted later");
        }
    };
    Peer peer("KoxPeer", "B");
    const WindowId b = peer.Start();
    ASSERT_GT(b, 0);

    // 1 MiB with the pattern i * 7 cut to a byte, so bytes moved or dropped show up in the
    // comparison.
    QByteArray big(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // Empty, embedded NULs, UTF-16 with its terminator and 1 MiB; every size must come back
    // unchanged with the peer's answer being size + 1.
    const QByteArray payloads[] = {
        {},
        QByteArray("CALL\0FUNC\0\0tail", 16),
        Utf16WithNul("CHANGEKOX:<rights 名=\"权限\"/>"),
        big,
    };
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.size());
        events.clear();
        echoed = "not called";
        waiting = true;
        const std::int64_t result = SendCopyData(b, self.Id(), 0, payload, kWaitMs);
        waiting = false;
        EXPECT_EQ(result, payload.size() + 1);
        EXPECT_TRUE(echoed == payload) << "echoed " << echoed.size() << " bytes";
        EXPECT_EQ(events, std::vector<std::string>{"copy while waiting"});
        // The posted message is delivered only by the event loop, after SendCopyData has returned.
        ASSERT_TRUE(ProcessUntil([&] { return events.size() == 2; }));
        EXPECT_EQ(events[1], "posted later");
    }
}

// Within one thread the handler is called directly and nested: inner turns 4 into 5, outer answers
// 5 * 10 = 50, and the posted message reaches inner only through the event loop afterwards.
TEST_F(WindowTest, SendingWithinTheSameThreadCallsTheHandlerDirectly) {
    Receiver outer("KoxTest", "outer");
    Receiver inner("KoxTest", "inner");
    std::vector<std::string> events;
    inner.OnMessage = [&](Message& m) {
        events.push_back(m.sent ? "inner sent" : "inner posted");
        m.result = m.lParam + 1;
    };
    outer.OnMessage = [&](Message& m) {
        EXPECT_TRUE(PostMessage(inner.Id(), kDouble, 0, 0));
        m.result = SendMessage(inner.Id(), kDouble, 0, m.lParam) * 10;
        events.push_back("outer sent");
    };
    EXPECT_EQ(SendMessage(outer.Id(), kDouble, 0, 4), 50);
    EXPECT_EQ(events, (std::vector<std::string>{"inner sent", "outer sent"}));
    ASSERT_TRUE(ProcessUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2], "inner posted");
}

TEST_F(WindowTest, SendGivesUpAtItsDeadlineAndThePeerStaysUsable) {
    Peer peer("KoxPeer", "slow");
    const WindowId b = peer.Start();
    ASSERT_GT(b, 0);
    // The 200 ms deadline passes while the handler is stalled, so the send gives 0; after the
    // write, the peer answers the next send with 50 * 2 = 100.
    EXPECT_EQ(SendMessage(b, kStall, 0, 0, 200), 0);
    peer.Write("x");  // lets the stalled handler return
    EXPECT_EQ(SendMessage(b, kDouble, 0, 50, kWaitMs), 100);
}

TEST_F(WindowTest, TakesExactlyCbDataBytesAndDropsBrokenFrames) {
    Receiver receiver("KoxTest", "raw");
    int calls = 0;
    QByteArray seen;
    receiver.OnMessage = [&](Message& m) {
        ++calls;
        seen = m.data;
        m.result = 1000 + m.data.size();
    };
    struct Case {
        const char* name;
        QByteArray header;
        QByteArray body;
        bool handled;
        QByteArray expected;
    };
    const Case cases[] = {
        {"exact data with NULs", Header(kFrameMagic, WM_COPYDATA, 6), QByteArray("ab\0cd\0", 6), true,
         QByteArray("ab\0cd\0", 6)},
        {"more bytes than cbData", Header(kFrameMagic, WM_COPYDATA, 3), "abcdef", true, "abc"},
        {"cbData larger than what arrives", Header(kFrameMagic, WM_COPYDATA, 100), "short", false, {}},
        {"cbData over the limit", Header(kFrameMagic, WM_COPYDATA, kMaxCopyData + 1), "x", false, {}},
        {"wrong magic", Header(0x12345678, kDouble, 0), {}, false, {}},
        {"data with a message that takes none", Header(kFrameMagic, kDouble, 4), "abcd", false, {}},
        {"half a header", Header(kFrameMagic, kDouble, 0).left(20), {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        // A fresh log for each case, since a dropped frame is expected to leave a warning.
        WarningLog warnings;
        WarningLog::Lines().clear();
        RawClient client(receiver.Id());
        ASSERT_TRUE(client.Connected());
        // Header and body go out in one write, then the half-close, so the receiver sees exactly
        // these bytes and then end of input.
        ASSERT_TRUE(client.Write(c.header + c.body));
        client.EndWriting();
        ASSERT_TRUE(ProcessUntil([&] { return client.Closed(); }));
        if (c.handled) {
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(seen == c.expected) << seen.toStdString();
            std::int64_t result = 0;
            // A handled frame is answered with exactly the eight bytes of an int64 result, e.g.
            // 1000 + 6 = 1006 for the first case.
            ASSERT_EQ(client.Reply().size(), static_cast<qsizetype>(sizeof result));
            std::memcpy(&result, client.Reply().constData(), sizeof result);
            EXPECT_EQ(result, 1000 + c.expected.size());
        } else {
            EXPECT_EQ(calls, 0);
            EXPECT_TRUE(client.Reply().isEmpty());
            EXPECT_FALSE(WarningLog::Lines().isEmpty()) << "a dropped frame is logged";
        }
    }

    // The sending side refuses too, without calling anyone.
    calls = 0;
    // One byte over kMaxCopyData is refused before sending and gives 0, while exactly kMaxCopyData
    // reaches the handler.
    EXPECT_EQ(SendCopyData(receiver.Id(), 0, 0, QByteArray(kMaxCopyData + 1, 'x')), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(SendCopyData(receiver.Id(), 0, 0, QByteArray(kMaxCopyData, 'x')), 1000 + kMaxCopyData);
}

TEST_F(WindowTest, BroadcastReachesLiveSubscribersOnly) {
    const QByteArray name = "10001_张三_1";
    // A registered number lies in 0xC000 through 0xFFFF, and different names give different
    // numbers.
    const std::uint32_t msg = RegisterWindowMessage(name);
    EXPECT_GE(msg, 0xC000u);
    EXPECT_LE(msg, 0xFFFFu);
    const std::uint32_t otherMsg = RegisterWindowMessage("10002_李四_1");
    ASSERT_NE(otherMsg, msg);

    std::vector<std::int64_t> subscribedGot, plainGot, otherGot;
    Receiver subscribed("TVemoMemory", "");
    Receiver plain("TVemoMemory", "");
    Receiver other("TVemoMemory", "");
    subscribed.SubscribeBroadcast(msg);
    // Subscribing twice to the same number still delivers once, as the single entry in
    // subscribedGot shows.
    subscribed.SubscribeBroadcast(msg);
    other.SubscribeBroadcast(otherMsg);
    subscribed.OnMessage = [&](Message& m) { subscribedGot.push_back(m.wParam); };
    plain.OnMessage = [&](Message& m) { plainGot.push_back(m.wParam); };
    other.OnMessage = [&](Message& m) { otherGot.push_back(m.wParam); };

    Peer live("TVemoMemory", "", name);
    const WindowId liveId = live.Start();
    ASSERT_GT(liveId, 0);
    EXPECT_EQ(live.Registered(), msg) << "every process derives the same number";
    Peer dead("TVemoMemory", "", name);
    const WindowId deadId = dead.Start();
    ASSERT_GT(deadId, 0);
    // The killed peer keeps its files and subscription on disk, but the broadcast must neither
    // count it nor leave its files.
    dead.Kill();

    // 2 counts the live peer and the subscribed receiver here; plain has no subscription and other
    // has another number.
    EXPECT_EQ(BroadcastMessage(msg, liveId, 0x5400), 2);
    EXPECT_EQ(live.WaitLine("peer:got "), QStringLiteral("%1 %2 %3").arg(msg).arg(liveId).arg(0x5400));
    ASSERT_TRUE(ProcessUntil([&] { return !subscribedGot.empty(); }));
    EXPECT_EQ(subscribedGot, std::vector<std::int64_t>{liveId});
    EXPECT_TRUE(plainGot.empty());
    EXPECT_TRUE(otherGot.empty());
    EXPECT_TRUE(FilesOf(deadId).isEmpty()) << FilesOf(deadId).join(' ').toStdString();
}

TEST_F(WindowTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    Receiver receiver("KoxTest", "guarded");
    int calls = 0;
    receiver.OnMessage = [&](Message& m) {
        ++calls;
        m.result = 7;
    };
    // Everything the child needs is prepared here: after fork it only makes system calls.
    const QByteArray path = QFile::encodeName(RuntimeDir() + QStringLiteral("/w-%1.sock").arg(receiver.Id()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const QByteArray frame = Header(kFrameMagic, kDouble, 0);

    // Everything the child uses was built before fork, so after it only system calls run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The socket reports euid 65534; fsuid 0 still reaches the private folder.
        if (::setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) != 0)
            ::_exit(10);
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A receiver that neither answers nor closes within 10 s ends recv with an error, which
        // gives exit code 14 instead of a hang.
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        // The receiver may close before the frame is even written; closed
        // unread, the connection ends with a reset rather than an end of file.
        const auto closedByPeer = [](ssize_t n) {
            return n == 0 || (n < 0 && (errno == EPIPE || errno == ECONNRESET));
        };
        const ssize_t sent = ::send(fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL);
        if (sent != frame.size())
            ::_exit(closedByPeer(sent) ? 0 : 12);
        char reply[8];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(closedByPeer(n) ? 0 : n > 0 ? 13 : 14);
    }
    int status = -1;
    // The event loop has to run here so this process's receiver can take and judge the child's
    // connection; waitpid with WNOHANG only checks.
    const bool ended = ProcessUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: the child could not send; 13: it got an answer; "
                                         "14: neither an answer nor a close";
    EXPECT_EQ(calls, 0);

    // The same frame from our own user is taken.
    RawClient own(receiver.Id());
    ASSERT_TRUE(own.Connected());
    ASSERT_TRUE(own.Write(frame));
    ASSERT_TRUE(ProcessUntil([&] { return own.Closed(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(own.Reply().size(), 8);
}

// Registry entries put into the folder by hand, as any process of the user
// could: a lock held by this test, and whatever info or socket it is given.
class PlantedEntry {
public:
    // Takes an exclusive flock on w-<id>.lock without waiting; Held() is false when the file
    // cannot be opened or the lock is already taken.
    explicit PlantedEntry(WindowId id) : id_(id) {
        lock_ = ::open(Path(".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock_);
            lock_ = -1;
        }
    }
    // All three names are removed before the lock file is closed, so the lock is let go only after
    // the entry is gone.
    ~PlantedEntry() {
        for (const char* suffix : {".info", ".sock", ".lock"})
            ::unlink(Path(suffix).constData());
        if (lock_ >= 0)
            ::close(lock_);
    }
    bool Held() const { return lock_ >= 0; }
    QByteArray Path(const char* suffix) const {
        return QFile::encodeName(RuntimeDir() + QStringLiteral("/w-%1").arg(id_)) + suffix;
    }
    bool WriteInfo(const QString& className, const QString& text) const {
        QFile f(QFile::decodeName(Path(".info")));
        // Fills in class and text, this process's pid and the number of "planted" as its only
        // broadcast.
        const QByteArray json = QStringLiteral(R"({"class":"%1","text":"%2","pid":%3,"broadcasts":[%4]})")
                                    .arg(className, text)
                                    .arg(::getpid())
                                    .arg(RegisterWindowMessage("planted"))
                                    .toUtf8();
        return f.open(QIODevice::WriteOnly) && f.write(json) == json.size();
    }

private:
    WindowId id_;
    int lock_ = -1;
};

TEST_F(WindowTest, AFifoOrLinkNamedAsAnEntryIsSkippedWithoutBlocking) {
    Receiver real("KoxTest", "beside the planted ones");
    real.SubscribeBroadcast(RegisterWindowMessage("planted"));
    // 1111 gets a FIFO as its info file and 2222 a symlink to that FIFO; opening a FIFO for
    // reading blocks until some writer opens it.
    PlantedEntry fifo(1111), link(2222);
    ASSERT_TRUE(fifo.Held() && link.Held());
    ASSERT_EQ(::mkfifo(fifo.Path(".info").constData(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.Path(".info").constData(), link.Path(".info").constData()), 0);

    // The lookups run on another thread so a blocked open cannot hang the test; the expected
    // results are the real receiver, nothing, and a broadcast count of 1.
    auto lookups = std::async(std::launch::async, [] {
        return std::vector<long long>{FindWindow("KoxTest", "beside the planted ones"), FindWindow("", "nobody"),
                                      BroadcastMessage(RegisterWindowMessage("planted"), 0, 0)};
    });
    const bool finished = lookups.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    // A lookup that hangs in open() goes on once a writer comes and goes.
    for (int release = 0; !finished && release < 1000; ++release) {
        const int writer = ::open(fifo.Path(".info").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        if (lookups.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    const std::vector<long long> found = lookups.get();
    EXPECT_TRUE(finished) << "a lookup waited on the FIFO";
    EXPECT_EQ(found, (std::vector<long long>{real.Id(), 0, 1}));
}

TEST_F(WindowTest, AnUnansweredSendEndsWhenTheProgramIsAskedToEnd) {
    // A listening socket registered as a receiver that never accepts: the
    // frame goes into its queue and no answer ever comes.
    PlantedEntry mute(3333);
    // The info file names class KoxTest and text mute, and the listening socket sits at
    // w-3333.sock, so FindWindow returns 3333 although nothing ever accepts.
    ASSERT_TRUE(mute.Held());
    ASSERT_TRUE(mute.WriteInfo("KoxTest", "mute"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray sock = mute.Path(".sock");
    std::memcpy(address.sun_path, sock.constData(), static_cast<size_t>(sock.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const WindowId to = FindWindow("KoxTest", "mute");
    ASSERT_EQ(to, 3333);

    // Made before the send so SIGTERM goes to TermSignal and is later handed to the event loop
    // instead of ending the process.
    auto term = std::make_unique<TermSignal>();
    int terminations = 0;
    QObject::connect(term.get(), &TermSignal::Terminated, [&terminations](int) { ++terminations; });
    std::atomic<bool> sendReturned{false};
    std::thread signaller([&] {
        // Once the frame is queued, the program is asked to end; if the send
        // still waits after that, the connection is taken and closed so that
        // the test ends all the same.
        pollfd queued{listener, POLLIN, 0};
        ::poll(&queued, 1, kWaitMs);
        ::kill(::getpid(), SIGTERM);
        const QDeadlineTimer deadline(kWaitMs);
        while (!sendReturned && !deadline.hasExpired()) {
            // A poll with no descriptor serves as a 10 ms sleep between checks.
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 10);
        }
        // Taking and closing the connection ends a send that the signal did not end, so the test
        // finishes and reports the failure.
        if (!sendReturned) {
            const int taken = ::accept(listener, nullptr, nullptr);
            if (taken >= 0)
                ::close(taken);
        }
    });
    QDeadlineTimer waited(kWaitMs);
    // No answer can come, so the send must give 0; gaveUp records whether it returned before
    // kWaitMs had passed.
    EXPECT_EQ(SendMessage(to, kDouble, 0, 0), 0);
    const bool gaveUp = !waited.hasExpired();
    sendReturned = true;
    signaller.join();
    ::close(listener);
    EXPECT_TRUE(gaveUp) << "the send waited on although the program was asked to end";
    // The signal is still there for the event loop.
    EXPECT_TRUE(ProcessUntil([&] { return terminations == 1; }));
}

}  // namespace
