/*
 * Keeps the files through which receivers find one another in a runtime folder: one exclusive
 * flock on a lock file marks a receiver alive, a JSON info file describes it, and a socket path
 * names where it listens. ClaimId creates and locks a lock file under a private name and then
 * links it into place. ProbeAlive and ListReceivers let others scan the folder, and a scanner that
 * finds a lock it can take removes that receiver's files. WriteInfo and ReadInfo move an info file
 * of bounded size through a temporary file and a rename. UniqueFd owns each descriptor and closes
 * it on Reset or destruction, which also releases any flock held through it.
 */
#include "platform/WindowRegistry.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

namespace {

// Converts to the local 8-bit file-name encoding that the POSIX calls below take.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Example: dir "/run/k", id 7 and ".lock" give "/run/k/w-7.lock".
QString ReceiverFile(const QString& dir, WindowId id, const char* suffix) {
    return dir + QStringLiteral("/w-") + QString::number(id) + QLatin1String(suffix);
}

QString InfoTempPath(const QString& dir, WindowId id) { return ReceiverFile(dir, id, ".info.tmp"); }

// The message ends with strerror(errno), so a caller that runs unlink first must restore errno
// before calling, as ClaimId does.
[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw Error(what.toStdString() + " " + path.toStdString() + ": " + std::strerror(errno));
}

// Loops over short writes and retries on EINTR; a write of zero bytes counts as failure so the
// loop cannot spin. Empty input returns true without writing.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Anything in the folder may have been put there by another process of the
// user: a FIFO or a device named like a registry entry would block open() or
// read() for good. Such an entry is skipped, as if it were not there.
UniqueFd OpenRegularFile(const QByteArray& path) {
    // O_NONBLOCK keeps open() on a FIFO from waiting for a writer, and O_NOFOLLOW refuses a
    // symlink as the last component. Returning {} drops fd and so closes whatever was opened.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return fd;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Gives up ownership without closing, so the caller must close the descriptor.
int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes any held descriptor, then adopts fd; the default of -1 only closes.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

QString LockPath(const QString& dir, WindowId id) { return ReceiverFile(dir, id, ".lock"); }
QString InfoPath(const QString& dir, WindowId id) { return ReceiverFile(dir, id, ".info"); }
QString SocketPath(const QString& dir, WindowId id) { return ReceiverFile(dir, id, ".sock"); }

UniqueFd ClaimId(const QString& dir, WindowId id) {
    // The lock is created aside, locked, then linked into place: a scanner
    // can never find it unlocked between creation and locking and take the
    // new receiver for a dead one.
    static std::atomic<unsigned> sequence{0};
    // The pid and a per-process atomic counter make each aside name distinct, even across threads
    // of one process.
    const QString aside = dir + QStringLiteral("/.w-claim-%1-%2").arg(::getpid()).arg(sequence++);
    const QByteArray asideNative = Native(aside);
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    UniqueFd fd(::open(asideNative.constData(), kFlags, 0600));
    if (!fd.Valid() && errno == EEXIST) {
        // Left by an earlier process that had our pid.
        ::unlink(asideNative.constData());
        fd.Reset(::open(asideNative.constData(), kFlags, 0600));
    }
    if (!fd.Valid())
        Fail(QStringLiteral("cannot create"), aside);
    // The file is new and exclusive, so this lock is expected to succeed. errno is saved because
    // unlink may overwrite it.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::unlink(asideNative.constData());
        errno = saved;
        Fail(QStringLiteral("cannot lock"), aside);
    }

    const QByteArray lock = Native(LockPath(dir, id));
    // link() fails with EEXIST instead of replacing the name, so only one claimer can win. After a
    // failure, ProbeAlive either finds the id live and stops, or removes a dead holder's files so
    // the second attempt can link.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(asideNative.constData(), lock.constData()) == 0) {
            ::unlink(asideNative.constData());
            // The lock name now refers to the same inode, so the flock held through fd is the one
            // that scanners see.
            return fd;
        }
        if (errno != EEXIST) {
            const int saved = errno;
            ::unlink(asideNative.constData());
            errno = saved;
            Fail(QStringLiteral("cannot create"), LockPath(dir, id));
        }
        if (ProbeAlive(dir, id))
            break;
    }
    ::unlink(asideNative.constData());
    // Reached when the id is live or still taken after two attempts; the aside file is gone and
    // its lock ends when fd closes.
    return {};
}

// A missing or non-regular lock counts as not alive. Any flock failure other than EWOULDBLOCK also
// returns false and cleans nothing up.
bool ProbeAlive(const QString& dir, WindowId id) {
    const QByteArray lock = Native(LockPath(dir, id));
    UniqueFd fd = OpenRegularFile(lock);
    if (!fd.Valid())
        return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    // Dead. Remove its files, unless another cleaner already did and a new
    // receiver took the id since we opened the lock.
    struct stat held {}, named {};
    // The lock is now held by this probe, as the header's rule requires, and is released when fd
    // closes on return. If the name refers to another inode, a new receiver owns it, and removing
    // files would delete that receiver's files.
    if (::fstat(fd.Get(), &held) == 0 && ::lstat(lock.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        RemoveReceiverFiles(dir, id);
    return false;
}

void RemoveReceiverFiles(const QString& dir, WindowId id) {
    // The lock goes last: while it exists, nobody else can claim the id.
    for (const QString& path : {InfoPath(dir, id), InfoTempPath(dir, id), SocketPath(dir, id), LockPath(dir, id)})
        ::unlink(Native(path).constData());
}

// Lists lock files without checking whether they are live. Example: "w-12.lock" has size 9, so
// mid(2, 2) gives "12". The round trip through QString::number rejects "w-012.lock" and
// "w-+5.lock", so each id counted matches exactly the name LockPath builds.
std::vector<WindowId> ListReceivers(const QString& dir) {
    std::vector<WindowId> ids;
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("w-*.lock")}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QStringView digits = QStringView(name).mid(2, name.size() - 7);
        bool ok = false;
        const int id = digits.toInt(&ok);
        if (ok && id > 0 && QString::number(id) == digits)
            ids.push_back(id);
    }
    return ids;
}

QByteArray EncodeInfo(const ReceiverInfo& info) {
    QJsonArray broadcasts;
    for (const std::uint32_t msg : info.broadcasts)
        broadcasts.append(static_cast<qint64>(msg));
    const QJsonObject object{{QStringLiteral("class"), info.className},
                             {QStringLiteral("text"), info.text},
                             {QStringLiteral("pid"), static_cast<qint64>(info.pid)},
                             {QStringLiteral("broadcasts"), broadcasts}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool WriteInfo(const QString& dir, WindowId id, const ReceiverInfo& info) {
    return WriteInfo(dir, id, EncodeInfo(info));
}

bool WriteInfo(const QString& dir, WindowId id, const QByteArray& bytes) {
    // Checked before any file is touched, and errno lets callers tell this case from an I/O
    // failure.
    if (bytes.size() > kMaxInfoBytes) {
        errno = EMSGSIZE;  // readers would refuse it
        return false;
    }

    const QByteArray temp = Native(InfoTempPath(dir, id));
    UniqueFd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid())
        return false;
    const bool written = WriteAll(fd.Get(), bytes);
    // Closed before the rename; the rename then replaces any older info in one step.
    fd.Reset();
    if (!written || ::rename(temp.constData(), Native(InfoPath(dir, id)).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

std::optional<ReceiverInfo> ReadInfo(const QString& dir, WindowId id) {
    UniqueFd fd = OpenRegularFile(Native(InfoPath(dir, id)));
    struct stat st {};
    // The size bound is checked before allocating, so a huge file costs nothing.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || st.st_size > kMaxInfoBytes)
        return std::nullopt;
    // Uninitialized skips zero-filling, since the loop overwrites every byte or the function
    // returns.
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // An early end of file, from a file truncated after fstat, returns nullopt instead of
        // parsing a partial buffer.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    ReceiverInfo info;
    // Missing keys give empty texts, pid 0 or no broadcasts; only JSON that is not an object is
    // refused.
    info.className = object.value(QStringLiteral("class")).toString();
    info.text = object.value(QStringLiteral("text")).toString();
    info.pid = object.value(QStringLiteral("pid")).toInteger();
    for (const QJsonValue& msg : object.value(QStringLiteral("broadcasts")).toArray())
        info.broadcasts.push_back(static_cast<std::uint32_t>(msg.toInteger()));
    return info;
}

}  // namespace platform::detail
