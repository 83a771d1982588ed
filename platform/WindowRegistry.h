#pragma once
// Private to Window.cpp: the files by which receivers are found in the
// runtime folder. For receiver <id>:
//   w-<id>.lock  exists from the first moment with an exclusive flock held
//                by the owner for its whole life: the receiver is alive
//                exactly while that lock is held;
//   w-<id>.info  JSON with class name, text, pid and subscribed broadcasts;
//   w-<id>.sock  the listening Unix stream socket.
// Whoever removes the files of a receiver holds its lock while doing so.
#include "platform/Window.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

struct ReceiverInfo {
    QString className;
    QString text;
    std::int64_t pid = 0;
    std::vector<std::uint32_t> broadcasts;
};

QString LockPath(const QString& dir, WindowId id);
QString InfoPath(const QString& dir, WindowId id);
QString SocketPath(const QString& dir, WindowId id);

// Takes the id for a new receiver: returns the held lock, or an invalid fd
// when a live receiver has it. A dead holder's files are removed first.
UniqueFd ClaimId(const QString& dir, WindowId id);

// True while the owner of id holds its lock. A receiver found dead has its
// files removed.
bool ProbeAlive(const QString& dir, WindowId id);

// Removes info, socket and lock of id; the caller holds the lock.
void RemoveReceiverFiles(const QString& dir, WindowId id);

// Ids that have a lock file, live or not.
std::vector<WindowId> ListReceivers(const QString& dir);

// An info file holds two short texts; readers refuse anything bigger, so
// writers do too.
inline constexpr qint64 kMaxInfoBytes = 64 * 1024;
QByteArray EncodeInfo(const ReceiverInfo& info);

// Written to a temporary file and renamed, so readers never see half of it.
// False (errno EMSGSIZE) for an info over kMaxInfoBytes. The second form
// takes what EncodeInfo made, for callers that checked its size already.
bool WriteInfo(const QString& dir, WindowId id, const ReceiverInfo& info);
bool WriteInfo(const QString& dir, WindowId id, const QByteArray& encoded);
std::optional<ReceiverInfo> ReadInfo(const QString& dir, WindowId id);

}  // namespace platform::detail
