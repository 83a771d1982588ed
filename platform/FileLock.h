#pragma once
// An exclusive lock on a file, taken without waiting and held by an open
// descriptor: the kernel drops it when its holder ends, however it ends
// (kill -9 included), so a crashed holder never leaves it taken.
#include <QString>

namespace platform {

class TFileLock {
public:
    enum TResult { Locked, Busy, Failed };

    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Opens (or creates, mode 0600) the file and locks it. Busy when another
    // holder has it; Failed, with *error, when it cannot be opened.
    TResult TryLock(const QString& fileName, QString* error = nullptr);
    bool Held() const { return FFd >= 0; }
    // The locked descriptor, -1 when not held; closed on exec.
    int Fd() const { return FFd; }
    void Release();

private:
    int FFd = -1;
};

}  // namespace platform
