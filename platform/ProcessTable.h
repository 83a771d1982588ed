#pragma once
// The process table read from /proc: who runs which program file, ending
// processes and waiting for their end.
#include <QString>
#include <sys/types.h>
#include <vector>

namespace platform {

struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;   // real user of the process
    QString exe;     // absolute path of its program file
};

// Processes whose program file can be read (on Linux: those of the calling
// user, or all for root). A program file replaced while running still gives
// its original path.
std::vector<ProcessEntry> ListProcesses();

// Program file of one process; empty when it cannot be read.
QString ProcessExePath(pid_t pid);

// SIGKILL; true when the signal was delivered.
bool KillProcess(pid_t pid);

// Waits up to timeoutMs for the process to end (children are not reaped);
// true when it has ended.
bool WaitProcessEnd(pid_t pid, int timeoutMs);

}  // namespace platform
