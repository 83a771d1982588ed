/*
 * Reads the process table from /proc, and kills or waits for processes. ListProcesses goes through
 * the numeric /proc entries. It takes each owner from that folder's stat and each program file
 * from ProcessExePath, and drops entries whose exe link cannot be read. WaitProcessEnd waits on a
 * pidfd where that system call exists, else checks ProcessAlive every 10 ms.
 */
#include "platform/ProcessTable.h"

#include "platform/Process.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The kernel adds this to the exe link's target when the program file was deleted or replaced;
// chopping it gives back the path the process started from.
constexpr const char* kDeletedSuffix = " (deleted)";

}  // namespace

QString ProcessExePath(pid_t pid) {
    if (pid <= 0)
        return {};
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (path.endsWith(QLatin1String(kDeletedSuffix)))
        path.chop(static_cast<qsizetype>(qstrlen(kDeletedSuffix)));
    return path;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isNumber = false;
        const long pid = name.toLong(&isNumber);
        // Entries whose names are not positive numbers, such as "sys", are not processes.
        if (!isNumber || pid <= 0)
            continue;
        struct stat st {};
        // A process that ended after the listing makes stat fail and is skipped.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) != 0)
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(pid);
        entry.uid = st.st_uid;
        entry.exe = ProcessExePath(entry.pid);
        if (!entry.exe.isEmpty())
            out.push_back(entry);
    }
    return out;
}

bool KillProcess(pid_t pid) {
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool WaitProcessEnd(pid_t pid, int timeoutMs) {
    if (!ProcessAlive(pid))
        return true;
    // A negative timeout counts as 0, so the wait becomes a single check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // Readable once the process has ended; a zombie child counts as ended.
        for (;;) {
            // The time left is worked out again each round, so a poll cut short resumes with what
            // remains rather than the full timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            // ProcessAlive counts a zombie as ended, so this also ends the wait for an unreaped
            // child.
            if (rc > 0 || !ProcessAlive(pid)) {
                ::close(fd);
                return true;
            }
            if (rc == 0 || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return !ProcessAlive(pid);
            }
        }
    }
#endif
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ProcessAlive(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !ProcessAlive(pid);
}

}  // namespace platform
