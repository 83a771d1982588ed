/*
 * Wraps a platform file lock to keep one updater per installation, and names that installation's
 * lock file.
 */
#include "updater/uInstallLock.h"

#include "updater/uUpdateStart.h"

namespace updater {

bool TInstallLock::TryLock(const QString& fileName, QString* error) {
    const platform::TFileLock::TResult r = FLock.TryLock(fileName, error);
    // Busy gets a message naming the file; other failures keep the platform's own message.
    if (r == platform::TFileLock::Busy && error)
        *error = QStringLiteral("%1 is held by another updater").arg(fileName);
    return r == platform::TFileLock::Locked;
}

QString InstallLockFile(const QString& baseFolder, const QString& appPath) {
    return baseFolder + WorkFolderName(appPath) + QStringLiteral(".lock");
}

}  // namespace updater
