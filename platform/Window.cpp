/*
 * Passes messages between processes of one user over Unix-domain stream sockets. Each Receiver
 * claims a random id in the runtime folder, listens on a socket there and publishes its class
 * name, text and broadcast subscriptions for lookup. A sender opens one connection per message and
 * writes a FrameHeader plus optional data. For a sent message it then waits for an int64 result; a
 * posted message is queued on the receiver's event loop instead. While a sender waits, WaitServing
 * also serves the thread's own receivers and watches the termination-signal fd, so mutual sends
 * and program termination cannot hang.
 */
#include "platform/Window.h"

#include <functional>

#include "platform/Error.h"
#include "platform/RuntimeDir.h"
#include "platform/TermSignal.h"
#include "platform/WindowRegistry.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "kox.platform.window")

using detail::UniqueFd;

// bounded() excludes its upper bound, so ids fall in 1..0x7FFFFFFE and always stay positive as a
// WindowId.
constexpr WindowId kMaxWindowId = 0x7FFFFFFF;
// How much of a refused receiver's class name a log line shows.
constexpr qsizetype kLoggedTextChars = 64;
// Ids are drawn at random from 2^31; collisions are rare, so a few tries do.
constexpr int kClaimAttempts = 32;
// Peers are of our own user, but one that opens connections and never
// finishes a frame must not use up our descriptors.
constexpr std::size_t kMaxConnections = 64;
// Registered numbers occupy 0xC000..0xFFFF: first plus count minus one is 0xFFFF.
constexpr std::uint32_t kRegisteredFirst = 0xC000;
constexpr std::uint32_t kRegisteredCount = 0x4000;

// A notifier may be released from inside its own activation, so it is
// switched off at once and deleted by the event loop.
struct NotifierDeleter {
    void operator()(QSocketNotifier* notifier) const {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};
using NotifierPtr = std::unique_ptr<QSocketNotifier, NotifierDeleter>;

// Starts at 1 because serial 0 tags the listening socket in PollTag; it is atomic since receivers
// may live on several threads.
std::atomic<quint64> gNextSerial{1};

// Paths whose encoded form leaves no room for a terminating zero in sun_path are rejected; the
// memset supplies that zero.
bool FillAddress(const QString& path, sockaddr_un& address) {
    const QByteArray native = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

QByteArray FrameBytes(std::uint32_t flags, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                      const QByteArray& data) {
    // The header is copied as raw host-layout bytes, so both ends rely on the same FrameHeader
    // layout; cbData is data.size() narrowed to 32 bits.
    const FrameHeader header{kFrameMagic, flags, msg, static_cast<std::uint32_t>(data.size()), wParam, lParam};
    QByteArray frame(reinterpret_cast<const char*>(&header), sizeof header);
    frame.append(data);
    return frame;
}

}  // namespace

class ReceiverPrivate {
public:
    // Per-connection read state: head collects header bytes until headGot reaches the header size,
    // then data is sized to cbData and filled up to dataGot.
    struct Connection {
        quint64 serial = 0;
        UniqueFd fd;
        NotifierPtr notifier;  // after fd: switched off before the fd closes
        char head[sizeof(FrameHeader)] = {};
        std::size_t headGot = 0;
        FrameHeader header{};
        QByteArray data;
        qsizetype dataGot = 0;
    };
    // Links each pollfd from CollectFds to its receiver and connection by value, so they are
    // looked up again after poll instead of being held as pointers.
    struct PollTag {
        WindowId receiver = 0;
        quint64 serial = 0;  // 0: the listening socket
    };

    explicit ReceiverPrivate(Receiver* owner) : q(owner) {}
    ~ReceiverPrivate();

    void Open(const QString& className, const QString& text);
    void Publish();
    void Publish(const QByteArray& encoded);  // what EncodeInfo made of info
    void AcceptAll();
    void ServeConnection(quint64 serial);
    void CollectFds(std::vector<pollfd>& fds, std::vector<PollTag>& tags) const;
    void Queue(Message message);
    std::int64_t Deliver(Message& message);

    Receiver* const q;
    // Taken at construction, so a forked child, whose getpid differs, does not treat the inherited
    // receivers as its own.
    const pid_t pid = ::getpid();
    QString dir;
    WindowId id = 0;
    detail::ReceiverInfo info;
    // Holds the claimed id; while it is valid, destruction removes the receiver's files.
    UniqueFd lockFd;
    UniqueFd listenFd;
    NotifierPtr listenNotifier;
    // Kept in accept order; the front is the oldest and is the one dropped when kMaxConnections is
    // reached.
    std::vector<std::unique_ptr<Connection>> connections;

private:
    enum class ReadState { Pending, Complete, Dropped };
    ReadState ReadFrame(Connection& c);
};

namespace {

// Receivers created on this thread, which a waiting SendMessage serves.
thread_local std::vector<ReceiverPrivate*> tReceivers;

// A receiver of this thread; a forked child does not count as us.
ReceiverPrivate* LocalReceiver(WindowId id) {
    const pid_t self = ::getpid();
    for (ReceiverPrivate* r : tReceivers)
        if (r->id == id && r->pid == self)
            return r;
    return nullptr;
}

// WaitServing's answer when a termination signal came in meanwhile.
constexpr short kWaitEnding = -1;

// Waits until fd reports one of events, handling meanwhile what arrives for
// the receivers of this thread: the peer we wait for may itself be waiting
// for one of them. Returns the fd's revents, 0 when the deadline passed,
// kWaitEnding when the program is asked to end (the signal stays for the
// event loop).
short WaitServing(int fd, short events, const QDeadlineTimer& deadline) {
    std::vector<pollfd> fds;
    std::vector<ReceiverPrivate::PollTag> tags;
    for (;;) {
        // Index 0 is always the awaited fd; both lists are rebuilt each round because handlers add
        // and remove connections.
        fds.assign(1, pollfd{fd, events, 0});
        tags.assign(1, {});
        for (const ReceiverPrivate* r : tReceivers)
            if (r->pid == ::getpid())
                r->CollectFds(fds, tags);
        // Tagged with no receiver, so the loop below passes it by.
        const int ending = TermSignal::PendingFd();
        if (ending >= 0) {
            fds.push_back(pollfd{ending, POLLIN, 0});
            tags.push_back({});
        }
        // A remaining time of -1 means Forever and becomes poll's infinite timeout; longer finite
        // waits are clamped to INT_MAX milliseconds.
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return 0;
        const int timeout = left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, INT_MAX));
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            // Any other poll failure is passed to the caller as POLLERR.
            return POLLERR;
        }
        // Looked up again each time: a handler may have ended any of them.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            if (ReceiverPrivate* r = LocalReceiver(tags[i].receiver)) {
                if (tags[i].serial == 0)
                    r->AcceptAll();
                else
                    r->ServeConnection(tags[i].serial);
            }
        }
        // Receivers are served first, and readiness of the awaited fd wins over a pending
        // termination signal in the same round.
        if (fds[0].revents != 0)
            return fds[0].revents;
        // fds.back() is the signal fd only because it was pushed last whenever ending is valid.
        if (ending >= 0 && fds.back().revents != 0)
            return kWaitEnding;
    }
}

enum class TransferEnd { Done, TimedOut, Closed, Ending };
enum Direction : bool { kReceive = false, kSend = true };

// Sends or receives all of size bytes on the non-blocking socket fd, serving
// this thread's receivers while it is not ready.
TransferEnd Transfer(int fd, Direction direction, char* bytes, std::size_t size, const QDeadlineTimer& deadline) {
    // Partial transfers advance done and continue; EINTR retries at once; only EAGAIN waits; end
    // of stream or any other error counts as Closed.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = direction == kSend ? ::send(fd, bytes + done, size - done, MSG_NOSIGNAL)
                                             : ::recv(fd, bytes + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const short ready = WaitServing(fd, direction == kSend ? POLLOUT : POLLIN, deadline);
            if (ready == 0)
                return TransferEnd::TimedOut;
            if (ready == kWaitEnding)
                return TransferEnd::Ending;
        } else {
            return TransferEnd::Closed;
        }
    }
    return TransferEnd::Done;
}

UniqueFd Connect(WindowId to) {
    // Ids are only ever positive, so 0 and negative ids fail without touching the file system.
    if (to <= 0)
        return {};
    QString dir;
    try {
        dir = RuntimeDir();
    } catch (const Error& e) {
        qCWarning(lcWindow, "%s", e.what());
        return {};
    }
    const QString path = detail::SocketPath(dir, to);
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        qCWarning(lcWindow, "socket path too long: %s", qUtf8Printable(path));
        return {};
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        qCWarning(lcWindow, "cannot create a socket: %s", qUtf8Printable(qt_error_string(errno)));
        return {};
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket or nobody listening: the receiver is gone.
        if (errno != ENOENT && errno != ECONNREFUSED)
            qCWarning(lcWindow, "cannot reach receiver %d: %s", to, qUtf8Printable(qt_error_string(errno)));
        return {};
    }
    return fd;
}

std::int64_t SendFrame(WindowId to, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                       const QByteArray& data, int timeoutMs) {
    if (ReceiverPrivate* local = LocalReceiver(to)) {
        // Our own thread would wait for itself: call the handler directly.
        Message message{msg, wParam, lParam, data, true, 0};
        return local->Deliver(message);
    }
    // One deadline covers both sending the frame and waiting for the result, so a 500 ms timeout
    // bounds the whole exchange, not each half.
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    const UniqueFd fd = Connect(to);
    if (!fd.Valid())
        return 0;

    QByteArray frame = FrameBytes(kFrameSent, msg, wParam, lParam, data);
    switch (Transfer(fd.Get(), kSend, frame.data(), static_cast<std::size_t>(frame.size()), deadline)) {
    case TransferEnd::Done:
        break;
    case TransferEnd::TimedOut:
        qCWarning(lcWindow, "receiver %d took no message %u within %d ms", to, msg, timeoutMs);
        return 0;
    case TransferEnd::Closed:
        return 0;  // the receiver went away
    case TransferEnd::Ending:
        qCWarning(lcWindow, "message %u to receiver %d given up: the program is ending", msg, to);
        return 0;
    }

    std::int64_t result = 0;
    // The result arrives as the raw host-order bytes of an int64, just as ServeConnection sends
    // it.
    switch (Transfer(fd.Get(), kReceive, reinterpret_cast<char*>(&result), sizeof result, deadline)) {
    case TransferEnd::Done:
        return result;
    case TransferEnd::TimedOut:
        qCWarning(lcWindow, "receiver %d did not answer message %u within %d ms", to, msg, timeoutMs);
        return 0;
    case TransferEnd::Closed:
        return 0;  // closed without a result: refused, dropped, or the receiver ended
    case TransferEnd::Ending:
        qCWarning(lcWindow, "answer of receiver %d to message %u given up: the program is ending", to, msg);
        return 0;
    }
    return 0;
}

}  // namespace

ReceiverPrivate::~ReceiverPrivate() {
    // Removed from tReceivers first, so no WaitServing serves it during teardown; notifiers go
    // before their fds; files are removed only when an id was claimed, and the lock fd closes
    // after them.
    std::erase(tReceivers, this);
    listenNotifier.reset();
    connections.clear();  // senders still waiting see the connection close
    listenFd.Reset();
    if (lockFd.Valid())
        detail::RemoveReceiverFiles(dir, id);
    lockFd.Reset();
}

void ReceiverPrivate::Open(const QString& className, const QString& text) {
    dir = RuntimeDir();
    info = detail::ReceiverInfo{className, text, pid, {}};
    const QByteArray encoded = detail::EncodeInfo(info);
    // The size is checked before an id is claimed, so an oversized registration throws without
    // creating files.
    if (encoded.size() > detail::kMaxInfoBytes)
        throw Error(QStringLiteral("receiver \"%1\" not registered: its class name and text take %2 bytes, "
                                   "more than the %3 that a receiver's registration may hold")
                        .arg(className.left(kLoggedTextChars))
                        .arg(encoded.size())
                        .arg(detail::kMaxInfoBytes)
                        .toStdString());
    // Tries up to kClaimAttempts random ids; ClaimId gives an invalid fd when the claim fails, and
    // the loop then draws again.
    for (int attempt = 0; attempt < kClaimAttempts && !lockFd.Valid(); ++attempt) {
        const WindowId candidate = QRandomGenerator::system()->bounded(1, kMaxWindowId);
        lockFd = detail::ClaimId(dir, candidate);
        if (lockFd.Valid())
            id = candidate;
    }
    if (!lockFd.Valid())
        throw Error("no free receiver id in " + dir.toStdString());

    const QString path = detail::SocketPath(dir, id);
    sockaddr_un address{};
    if (!FillAddress(path, address))
        throw Error("socket path too long: " + path.toStdString());
    ::unlink(address.sun_path);  // left by a dead receiver that had this id
    listenFd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listenFd.Valid() || ::bind(listenFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd.Get(), SOMAXCONN) != 0)
        throw Error("cannot listen on " + path.toStdString() + ": " + qt_error_string(errno).toStdString());
    // The info is written only after listen succeeds, so a receiver found by its info already
    // accepts connections.
    if (!detail::WriteInfo(dir, id, encoded))
        throw Error("cannot write " + detail::InfoPath(dir, id).toStdString() + ": " +
                    qt_error_string(errno).toStdString());

    listenNotifier.reset(new QSocketNotifier(listenFd.Get(), QSocketNotifier::Read));
    // The lambda's context is q, so the connection goes away with the Receiver.
    QObject::connect(listenNotifier.get(), &QSocketNotifier::activated, q, [this] { AcceptAll(); });
    // Registered last: a throw above leaves tReceivers untouched, and ~ReceiverPrivate then
    // removes any files already made, since lockFd is valid.
    tReceivers.push_back(this);
}

void ReceiverPrivate::Publish() { Publish(detail::EncodeInfo(info)); }

void ReceiverPrivate::Publish(const QByteArray& encoded) {
    if (!detail::WriteInfo(dir, id, encoded))
        qCWarning(lcWindow, "cannot update %s: %s", qUtf8Printable(detail::InfoPath(dir, id)),
                  qUtf8Printable(qt_error_string(errno)));
}

void ReceiverPrivate::AcceptAll() {
    // Accepts until the backlog is empty, only collecting serials; the connections are served
    // after the loop, so no handler runs while accepting.
    std::vector<quint64> accepted;
    for (;;) {
        UniqueFd fd(::accept4(listenFd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                qCWarning(lcWindow, "receiver %d cannot accept: %s", id, qUtf8Printable(qt_error_string(errno)));
            break;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // Peers of another effective uid, or whose credentials cannot be read, are refused;
        // continue closes their fd as it leaves scope.
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            qCWarning(lcWindow, "receiver %d refused a peer of uid %u (pid %d)", id, static_cast<unsigned>(peer.uid),
                      static_cast<int>(peer.pid));
            continue;
        }
        if (connections.size() >= kMaxConnections) {
            qCWarning(lcWindow, "receiver %d dropped its oldest unfinished connection", id);
            // Erasing the oldest closes its fd, so a sender waiting on it sees Closed and returns
            // 0.
            connections.erase(connections.begin());
        }
        auto c = std::make_unique<Connection>();
        // Lambdas capture the serial, not the Connection, so a call for a removed connection just
        // finds nothing.
        c->serial = gNextSerial++;
        c->notifier.reset(new QSocketNotifier(fd.Get(), QSocketNotifier::Read));
        QObject::connect(c->notifier.get(), &QSocketNotifier::activated, q,
                         [this, serial = c->serial] { ServeConnection(serial); });
        c->fd = std::move(fd);
        accepted.push_back(c->serial);
        connections.push_back(std::move(c));
    }
    // A sender writes its frame right after connecting, so it is usually
    // here already; serving in accept order keeps posted messages in order.
    const QPointer<Receiver> alive(q);
    for (const quint64 serial : accepted) {
        ServeConnection(serial);
        if (!alive)
            return;
    }
}

// Reads whatever is available without blocking, header first, then data; Pending keeps headGot and
// dataGot, so the next activation resumes where this one stopped.
ReceiverPrivate::ReadState ReceiverPrivate::ReadFrame(Connection& c) {
    constexpr std::size_t kHeaderSize = sizeof(FrameHeader);
    for (;;) {
        const bool inHeader = c.headGot < kHeaderSize;
        char* into = inHeader ? c.head + c.headGot : c.data.data() + c.dataGot;
        const std::size_t want =
            inHeader ? kHeaderSize - c.headGot : static_cast<std::size_t>(c.data.size() - c.dataGot);
        const ssize_t n = ::recv(c.fd.Get(), into, want, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return ReadState::Pending;
            qCWarning(lcWindow, "receiver %d cannot read: %s; message dropped", id,
                      qUtf8Printable(qt_error_string(errno)));
            return ReadState::Dropped;
        }
        if (n == 0) {
            if (inHeader)
                qCWarning(lcWindow, "receiver %d got %zu of %zu header bytes before the sender closed; message dropped",
                          id, c.headGot, kHeaderSize);
            else
                qCWarning(lcWindow, "receiver %d got %lld of %lld data bytes before the sender closed; message dropped",
                          id, static_cast<long long>(c.dataGot), static_cast<long long>(c.data.size()));
            return ReadState::Dropped;
        }
        if (!inHeader) {
            c.dataGot += n;
        } else if ((c.headGot += static_cast<std::size_t>(n)) == kHeaderSize) {
            std::memcpy(&c.header, c.head, kHeaderSize);
            if (c.header.magic != kFrameMagic) {
                qCWarning(lcWindow, "receiver %d got a frame with a wrong magic; dropped", id);
                return ReadState::Dropped;
            }
            // Checked before the resize, so a peer cannot make the receiver allocate more than
            // kMaxCopyData (16 MiB).
            if (c.header.cbData > kMaxCopyData) {
                qCWarning(lcWindow, "receiver %d refused %u bytes of data (limit %u); message dropped", id,
                          c.header.cbData, kMaxCopyData);
                return ReadState::Dropped;
            }
            if (c.header.cbData != 0 && c.header.msg != WM_COPYDATA) {
                qCWarning(lcWindow, "receiver %d got data with message %u, which takes none; dropped", id,
                          c.header.msg);
                return ReadState::Dropped;
            }
            c.data.resize(static_cast<qsizetype>(c.header.cbData));
        }
        // With cbData 0 this completes right after the header, so recv is never called with a want
        // of 0.
        if (c.headGot == kHeaderSize && c.dataGot == c.data.size())
            return ReadState::Complete;
    }
}

void ReceiverPrivate::ServeConnection(quint64 serial) {
    // Looked up by serial because notifier activations and AcceptAll may name a connection that
    // was already removed.
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [serial](const auto& c) { return c->serial == serial; });
    if (it == connections.end())
        return;
    switch (ReadFrame(**it)) {
    case ReadState::Pending:
        return;
    case ReadState::Dropped:
        connections.erase(it);
        return;
    case ReadState::Complete:
        break;
    }
    // Moved out and erased before delivery, so a handler that waits in SendMessage cannot serve or
    // drop this connection again; its notifier is switched off because the frame is complete.
    const std::unique_ptr<Connection> c = std::move(*it);
    connections.erase(it);
    c->notifier.reset();

    Message message;
    message.msg = c->header.msg;
    message.wParam = c->header.wParam;
    message.lParam = c->header.lParam;
    message.data = std::move(c->data);
    message.sent = (c->header.flags & kFrameSent) != 0;
    if (!message.sent) {
        Queue(std::move(message));
        return;
    }
    // The handler may end this receiver: nothing of it is used afterwards.
    const std::int64_t result = Deliver(message);
    // MSG_DONTWAIT keeps a sender that stopped reading from blocking the receiver; c's fd closes
    // when the function returns.
    if (::send(c->fd.Get(), &result, sizeof result, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof result)
        qCDebug(lcWindow, "a sender stopped waiting for the result of message %u", message.msg);
}

void ReceiverPrivate::CollectFds(std::vector<pollfd>& fds, std::vector<PollTag>& tags) const {
    // fds and tags are pushed in step, so index i of both refers to the same socket.
    fds.push_back(pollfd{listenFd.Get(), POLLIN, 0});
    tags.push_back(PollTag{id, 0});
    for (const auto& c : connections) {
        fds.push_back(pollfd{c->fd.Get(), POLLIN, 0});
        tags.push_back(PollTag{id, c->serial});
    }
}

void ReceiverPrivate::Queue(Message message) {
    // Posted messages wait for the event loop, also when they arrive while
    // this thread is inside SendMessage. Dropped with the receiver.
    QMetaObject::invokeMethod(
        q, [this, message]() mutable { Deliver(message); }, Qt::QueuedConnection);
}

std::int64_t ReceiverPrivate::Deliver(Message& message) {
    // A copy: the handler may replace itself or end the receiver.
    const std::function<void(Message&)> handler = q->OnMessage;
    if (handler)
        handler(message);
    return message.result;
}

Receiver::Receiver(const QString& className, const QString& text, QObject* parent)
    : QObject(parent), d(std::make_unique<ReceiverPrivate>(this)) {
    d->Open(className, text);
}

Receiver::~Receiver() = default;

WindowId Receiver::Id() const { return d->id; }
QString Receiver::ClassName() const { return d->info.className; }
QString Receiver::Text() const { return d->info.text; }

void Receiver::SetText(const QString& text) {
    // A copy is encoded first, so an oversized text leaves both info and the published file
    // unchanged.
    detail::ReceiverInfo changed = d->info;
    changed.text = text;
    const QByteArray encoded = detail::EncodeInfo(changed);
    if (encoded.size() > detail::kMaxInfoBytes) {
        qCWarning(lcWindow, "receiver %d keeps its text: the new one takes %lld bytes registered, more than %lld",
                  d->id, static_cast<long long>(encoded.size()), static_cast<long long>(detail::kMaxInfoBytes));
        return;
    }
    d->info = std::move(changed);
    d->Publish(encoded);
}

void Receiver::SubscribeBroadcast(std::uint32_t msg) {
    auto& subscribed = d->info.broadcasts;
    // A duplicate subscription returns without rewriting the info file.
    if (std::find(subscribed.begin(), subscribed.end(), msg) != subscribed.end())
        return;
    subscribed.push_back(msg);
    d->Publish();
}

namespace {

// Returns the first match in ListReceivers order, skipping ids that ProbeAlive rejects or whose
// info cannot be read.
WindowId FindReceiver(const std::function<bool(const detail::ReceiverInfo&)>& match) {
    QString dir;
    try {
        dir = RuntimeDir();
    } catch (const Error& e) {
        qCWarning(lcWindow, "%s", e.what());
        return 0;
    }
    for (const WindowId id : detail::ListReceivers(dir)) {
        if (!detail::ProbeAlive(dir, id))
            continue;
        const auto info = detail::ReadInfo(dir, id);
        if (info && match(*info))
            return id;
    }
    return 0;
}

}  // namespace

WindowId FindWindow(const QString& className, const QString& text) {
    return FindReceiver([&](const detail::ReceiverInfo& info) {
        // The text must match exactly; an empty className matches any class.
        return info.text == text && (className.isEmpty() || info.className == className);
    });
}

WindowId FindWindowOfProcess(const QString& className, std::int64_t pid) {
    return FindReceiver([&](const detail::ReceiverInfo& info) {
        return info.pid == pid && info.className == className;
    });
}

std::int64_t SendMessage(WindowId to, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, int timeoutMs) {
    return SendFrame(to, msg, wParam, lParam, {}, timeoutMs);
}

std::int64_t SendCopyData(WindowId to, std::int64_t wParam, std::int64_t dwData, const QByteArray& data,
                          int timeoutMs) {
    // Checked here as well, so an oversized payload fails before any connection instead of being
    // sent and then dropped by the receiver.
    if (data.size() > static_cast<qsizetype>(kMaxCopyData)) {
        qCWarning(lcWindow, "refused to send %lld bytes of data (limit %u)", static_cast<long long>(data.size()),
                  kMaxCopyData);
        return 0;
    }
    return SendFrame(to, WM_COPYDATA, wParam, dwData, data, timeoutMs);
}

bool PostMessage(WindowId to, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
    // A receiver of this thread gets the message queued directly, not through its socket.
    if (ReceiverPrivate* local = LocalReceiver(to)) {
        local->Queue(Message{msg, wParam, lParam, {}, false, 0});
        return true;
    }
    const UniqueFd fd = Connect(to);
    if (!fd.Valid())
        return false;
    // A fresh connection's buffer always takes one header.
    const QByteArray frame = FrameBytes(0, msg, wParam, lParam, {});
    // The frame must go out whole in one non-blocking send; a short or failed write returns false,
    // and closing the fd makes the receiver drop the partial header.
    return ::send(fd.Get(), frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           frame.size();
}

std::uint32_t RegisterWindowMessage(const QByteArray& name) {
    // The first four digest bytes read as a big-endian number, reduced modulo 0x4000: a prefix of
    // 0x12345678 gives 0xC000 + 0x1678 = 0xD678; different names may share a number.
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(digest[i]);
    return kRegisteredFirst + value % kRegisteredCount;
}

int BroadcastMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
    QString dir;
    try {
        dir = RuntimeDir();
    } catch (const Error& e) {
        qCWarning(lcWindow, "%s", e.what());
        return 0;
    }
    int reached = 0;
    for (const WindowId id : detail::ListReceivers(dir)) {
        if (!detail::ProbeAlive(dir, id))
            continue;
        const auto info = detail::ReadInfo(dir, id);
        // Only receivers whose published list holds msg are posted to; reached counts successful
        // posts, not handled messages.
        if (!info || std::find(info->broadcasts.begin(), info->broadcasts.end(), msg) == info->broadcasts.end())
            continue;
        if (PostMessage(id, msg, wParam, lParam))
            ++reached;
    }
    return reached;
}

}  // namespace platform
