#include "platform/SharedMapping.h"

#include "platform/Error.h"
#include "platform/RuntimeDir.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Lifetime: every holder keeps LOCK_SH on the file. Whoever manages to take
// LOCK_EX finds no holders left and removes the file, so a file without
// holders never gets attached to. A new block is prepared under a private
// name and linked into place already sized, so an opener never sees it short.

namespace platform {

namespace {

constexpr int kAttempts = 16;

Error SysError(const QString& path, const char* what) {
    return Error(QStringLiteral("shared mapping %1: %2: %3")
                     .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)))
                     .toStdString());
}

QString PathFor(const QByteArray& name) {
    return RuntimeDir() + QLatin1Char('/') + ObjectFileName("map", name);
}

bool SameFileNoFollow(int fd, const QByteArray& path) {
    struct stat byFd {}, byPath {};
    if (fstat(fd, &byFd) != 0 || lstat(path.constData(), &byPath) != 0)
        return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

// Owner, mode, type and size of a held file; throws when it is not ours to use.
void CheckFile(int fd, const QString& path, std::size_t size) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw SysError(path, "fstat");
    if (!S_ISREG(st.st_mode))
        throw Error(("shared mapping " + path + ": not a regular file").toStdString());
    if (st.st_uid != geteuid())
        throw Error(("shared mapping " + path + ": belongs to another user").toStdString());
    if ((st.st_mode & 077) != 0)
        throw Error(("shared mapping " + path + ": open to group or others").toStdString());
    // Another writer may make the block longer; its first bytes are the block.
    if (static_cast<std::size_t>(st.st_size) < size)
        throw Error(QStringLiteral("shared mapping %1: size %2, expected at least %3")
                        .arg(path)
                        .arg(static_cast<qint64>(st.st_size))
                        .arg(static_cast<qulonglong>(size))
                        .toStdString());
}

struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() {
        const int r = fd;
        fd = -1;
        return r;
    }
};

enum class Attach { Held, Missing, Retry };

// Takes the shared lock on an opened file. A file without holders is
// removed (it counts as missing); a file removed while we waited is retried.
Attach TakeSharedLock(int fd, const QByteArray& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (SameFileNoFollow(fd, path))
            ::unlink(path.constData());
        return Attach::Missing;
    }
    if (errno != EWOULDBLOCK)
        return Attach::Missing;
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR)
            return Attach::Missing;
    }
    return SameFileNoFollow(fd, path) ? Attach::Held : Attach::Retry;
}

// A file that we may not write: removed when nobody holds it (true), so
// that a fresh one can take its place.
bool RemovedUnlessHeld(const QByteArray& path) {
    FdGuard fd{::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0 || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0 || !SameFileNoFollow(fd.fd, path))
        return false;
    return ::unlink(path.constData()) == 0;
}

// A zero-filled file of the given size, locked shared, under a private name.
int PrepareNew(const QByteArray& path, std::size_t size) {
    static std::atomic<unsigned> counter{0};
    const QByteArray temp = path + ".new-" + QByteArray::number(getpid()) + "-" + QByteArray::number(counter++);
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    FdGuard fd{::open(temp.constData(), flags, 0600)};
    if (fd.fd < 0 && errno == EEXIST) {
        // Left by a crashed process that had our pid; no live one can use it.
        ::unlink(temp.constData());
        fd.fd = ::open(temp.constData(), flags, 0600);
    }
    if (fd.fd < 0)
        throw SysError(QFile::decodeName(temp), "create");
    const bool ok = ::fchmod(fd.fd, 0600) == 0 && ::ftruncate(fd.fd, static_cast<off_t>(size)) == 0 &&
                    ::flock(fd.fd, LOCK_SH) == 0;
    const int saved = errno;
    if (!ok) {
        ::unlink(temp.constData());
        errno = saved;
        throw SysError(QFile::decodeName(temp), "prepare");
    }
    const int linked = ::link(temp.constData(), path.constData());
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked != 0) {
        if (linkErrno == EEXIST)
            return -1;  // someone else was quicker; attach to theirs
        errno = linkErrno;
        throw SysError(QFile::decodeName(path), "link");
    }
    return fd.release();
}

struct Attached {
    QString path;
    int fd = -1;
    void* data = nullptr;
};

}  // namespace

struct SharedMapping::Impl {
    QString path;
    int fd = -1;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    void Adopt(const Attached& a, std::size_t mappedSize) {
        path = a.path;
        fd = a.fd;
        data = static_cast<std::uint8_t*>(a.data);
        size = mappedSize;
    }

    ~Impl() {
        if (data)
            ::munmap(data, size);
        if (fd < 0)
            return;
        // The last holder gets the exclusive lock and takes the file away.
        ::flock(fd, LOCK_UN);
        const QByteArray p = QFile::encodeName(path);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFileNoFollow(fd, p))
            ::unlink(p.constData());
        ::close(fd);
    }
};

SharedMapping::SharedMapping() : d(std::make_unique<Impl>()) {}
SharedMapping::~SharedMapping() = default;

namespace {

// Attaches to the held file of that name, or creates it when asked; an
// empty result (fd < 0) when it is missing and not to be created.
Attached AttachFile(const QByteArray& name, std::size_t size, bool create, bool* created) {
    if (created)
        *created = false;
    if (size == 0)
        throw Error("shared mapping: size 0");
    Attached result;
    result.path = PathFor(name);
    const QString& path = result.path;
    const QByteArray p = QFile::encodeName(path);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FdGuard fd{::open(p.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
        bool isNew = false;
        if (fd.fd < 0 && errno == EACCES) {
            if (RemovedUnlessHeld(p))
                continue;
            errno = EACCES;  // for the message below
        }
        if (fd.fd < 0) {
            if (errno == ELOOP)
                throw Error(("shared mapping " + path + ": is a symbolic link").toStdString());
            if (errno != ENOENT)
                throw SysError(path, "open");
            if (!create)
                return result;
            fd.fd = PrepareNew(p, size);
            if (fd.fd < 0)
                continue;
            isNew = true;
        } else {
            // Holders first: a file nobody holds is stale whatever its size or
            // mode, and goes; only a held one must be fit to use.
            const Attach state = TakeSharedLock(fd.fd, p);
            if (state == Attach::Missing && !create)
                return result;
            if (state != Attach::Held)
                continue;
            CheckFile(fd.fd, path, size);
        }

        result.data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
        if (result.data == MAP_FAILED)
            throw SysError(path, "mmap");
        result.fd = fd.release();
        if (created)
            *created = isNew;
        return result;
    }
    throw Error(("shared mapping " + path + ": keeps changing while opened").toStdString());
}

}  // namespace

std::unique_ptr<SharedMapping> SharedMapping::Open(const QByteArray& name, std::size_t size) {
    Attached a = AttachFile(name, size, false, nullptr);
    if (a.fd < 0)
        return nullptr;
    auto mapping = std::unique_ptr<SharedMapping>(new SharedMapping);
    mapping->d->Adopt(a, size);
    return mapping;
}

std::unique_ptr<SharedMapping> SharedMapping::OpenOrCreate(const QByteArray& name, std::size_t size, bool* created) {
    Attached a = AttachFile(name, size, true, created);
    auto mapping = std::unique_ptr<SharedMapping>(new SharedMapping);
    mapping->d->Adopt(a, size);
    return mapping;
}

bool SharedMapping::Exists(const QByteArray& name) {
    const QByteArray p = QFile::encodeName(PathFor(name));
    FdGuard fd{::open(p.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0)
        return false;
    if (TakeSharedLock(fd.fd, p) != Attach::Held)
        return false;
    struct stat st {};
    return fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::uint8_t* SharedMapping::Data() const {
    return d->data;
}

std::size_t SharedMapping::Size() const {
    return d->size;
}

QString SharedMapping::Path() const {
    return d->path;
}

}  // namespace platform
