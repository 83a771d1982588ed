#include "updater/uInstallLock.h"

#include "updater/uUpdateStart.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace updater {

TInstallLock::~TInstallLock() { Release(); }

bool TInstallLock::TryLock(const QString& fileName, QString* error) {
    Release();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = QStringLiteral("%1 is held by another updater").arg(fileName);
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void TInstallLock::Release() {
    if (FFd < 0)
        return;
    ::close(FFd);  // closing drops the lock
    FFd = -1;
}

QString InstallLockFile(const QString& baseFolder, const QString& appPath) {
    return baseFolder + WorkFolderName(appPath) + QStringLiteral(".lock");
}

}  // namespace updater
