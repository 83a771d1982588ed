#pragma once
// One updater at a time per installation: every run of one installation
// shares its work folder, so a second run must not touch it while the
// first downloads or installs. The lock dies with its holder, crash or not.
#include "platform/FileLock.h"

#include <QString>

namespace updater {

class TInstallLock {
public:
    // Takes the lock file without waiting; false when another process holds
    // it or it cannot be opened (*error says which).
    bool TryLock(const QString& fileName, QString* error = nullptr);
    bool Held() const { return FLock.Held(); }
    // The locked descriptor (-1 when not held): a child that gets a copy
    // holds the lock with us, and on after we end.
    int Fd() const { return FLock.Fd(); }
    void Release() { FLock.Release(); }

private:
    platform::TFileLock FLock;
};

// The lock file of an installation: beside its work folder, so that
// removing the work folder at the end leaves the lock alone.
QString InstallLockFile(const QString& baseFolder, const QString& appPath);

}  // namespace updater
