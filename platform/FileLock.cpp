/*
 * Holds a non-blocking exclusive flock through a descriptor it opens itself; TryLock and the
 * destructor both start with Release, which closes that descriptor.
 */
#include "platform/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

TFileLock::~TFileLock() { Release(); }

TFileLock::TResult TFileLock::TryLock(const QString& fileName, QString* error) {
    Release();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        return Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close can change it; only EWOULDBLOCK, meaning another holder,
        // gives Busy, and Busy leaves *error untouched.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Busy;
        if (error)
            *error = QStringLiteral("cannot lock %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(err)));
        return Failed;
    }
    FFd = fd;
    return Locked;
}

void TFileLock::Release() {
    if (FFd < 0)
        return;
    ::close(FFd);  // closing drops the lock
    FFd = -1;
}

}  // namespace platform
