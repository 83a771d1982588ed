#include "platform/NamedEvent.h"

#include "platform/Error.h"
#include "platform/RuntimeDir.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The owner holds an exclusive flock on "ev-<digest>.lock" for as long as it
// lives and binds the datagram socket "ev-<digest>.sock". The kernel drops
// the lock when the owner dies, so a crashed owner is never taken for a live
// one. A signal is one datagram; the receiver only counts datagrams whose
// kernel-supplied credentials carry our own uid, on top of the 0700 folder.

namespace platform {

namespace {

std::string SysError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

struct Paths {
    QByteArray lock;
    QByteArray sock;
};

Paths PathsFor(const QString& name) {
    const QString base = RuntimeDir() + QLatin1Char('/') + ObjectFileName("ev", name.toUtf8());
    return {QFile::encodeName(base + QStringLiteral(".lock")), QFile::encodeName(base + QStringLiteral(".sock"))};
}

bool MakeAddress(const QByteArray& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(addr->sun_path)))
        return false;
    std::memcpy(addr->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// True when the path still names the file open on fd (an owner that went
// away unlinks its lock file before it lets go of the lock).
bool SameFile(int fd, const QByteArray& path) {
    struct stat byFd {}, byPath {};
    if (fstat(fd, &byFd) != 0 || stat(path.constData(), &byPath) != 0)
        return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

bool PeerAlive(const QByteArray& sockPath) {
    sockaddr_un addr;
    if (!MakeAddress(sockPath, &addr))
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool alive = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return alive;
}

}  // namespace

struct NamedEvent::Impl {
    Paths paths;
    bool owner = false;
    int lockFd = -1;
    int sockFd = -1;

    ~Impl() {
        if (sockFd >= 0)
            ::close(sockFd);
        if (owner) {
            // Unlink while still holding the lock, so that nobody can lock
            // the old file and believe it owns the event.
            ::unlink(paths.sock.constData());
            ::unlink(paths.lock.constData());
        }
        if (lockFd >= 0)
            ::close(lockFd);
    }

    // Reads every queued datagram; true when one came from our own user.
    bool Drain() {
        bool signalled = false;
        for (;;) {
            char byte;
            iovec iov{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            const ssize_t n = ::recvmsg(sockFd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return signalled;
            }
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                    ucred cred;
                    std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
                    if (cred.uid == geteuid())
                        signalled = true;
                }
            }
        }
    }
};

NamedEvent::NamedEvent() : d(std::make_unique<Impl>()) {}
NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(const QString& name, bool* alreadyExists) {
    if (alreadyExists)
        *alreadyExists = false;
    const Paths paths = PathsFor(name);
    sockaddr_un addr;
    if (!MakeAddress(paths.sock, &addr))
        throw Error("named event: runtime folder path too long for a socket");

    // A few rounds cover an owner that unlinks its files while we look.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int lockFd = ::open(paths.lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd < 0)
            throw Error(SysError("named event: cannot open lock file"));
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const bool current = SameFile(lockFd, paths.lock);
            ::close(lockFd);
            if (!busy)
                throw Error(SysError("named event: cannot lock"));
            if (!current)
                continue;
            // Someone lives and owns it: hand back a handle that can only Set.
            auto ev = std::unique_ptr<NamedEvent>(new NamedEvent);
            ev->d->paths = paths;
            ev->d->sockFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (ev->d->sockFd < 0)
                throw Error(SysError("named event: socket"));
            if (alreadyExists)
                *alreadyExists = true;
            return ev;
        }
        if (!SameFile(lockFd, paths.lock)) {
            ::close(lockFd);
            continue;
        }

        auto ev = std::unique_ptr<NamedEvent>(new NamedEvent);
        ev->d->paths = paths;
        ev->d->lockFd = lockFd;
        ev->d->owner = true;
        ev->d->sockFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (ev->d->sockFd < 0)
            throw Error(SysError("named event: socket"));
        const int on = 1;
        ::setsockopt(ev->d->sockFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
        // A socket file left by a crashed owner; the lock says it is ours now.
        ::unlink(paths.sock.constData());
        if (::bind(ev->d->sockFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw Error(SysError("named event: bind"));
        ::chmod(paths.sock.constData(), 0600);
        return ev;
    }
    throw Error("named event: lock file keeps changing");
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const QString& name) {
    const Paths paths = PathsFor(name);
    if (!PeerAlive(paths.sock))
        return nullptr;
    auto ev = std::unique_ptr<NamedEvent>(new NamedEvent);
    ev->d->paths = paths;
    ev->d->sockFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (ev->d->sockFd < 0)
        return nullptr;
    return ev;
}

bool NamedEvent::IsOwner() const {
    return d->owner;
}

bool NamedEvent::Set() {
    sockaddr_un addr;
    if (d->sockFd < 0 || !MakeAddress(d->paths.sock, &addr))
        return false;
    const char byte = 1;
    for (;;) {
        if (::sendto(d->sockFd, &byte, 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 1)
            return true;
        if (errno == EINTR)
            continue;
        // A full queue already holds a signal that the owner has not taken.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool NamedEvent::Wait(int timeoutMs) {
    if (!d->owner)
        return false;
    if (d->Drain())
        return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            waitMs = static_cast<int>(left);
        }
        pollfd p{d->sockFd, POLLIN, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno != EINTR)
            return false;
        // Datagrams of other users are dropped by Drain; keep waiting then.
        if (r > 0 && d->Drain())
            return true;
    }
}

int NamedEvent::Fd() const {
    return d->owner ? d->sockFd : -1;
}

}  // namespace platform
