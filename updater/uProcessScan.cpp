#include "updater/uProcessScan.h"

#include "updater/uUpdateStart.h"

#include "platform/ProcessTable.h"

namespace updater {

QString GetFullPath(pid_t pid) { return platform::ProcessExePath(pid); }

QList<pid_t> ProcessesOf(const QString& programPath) {
    const QString wanted = AsciiLower(programPath);
    QList<pid_t> found;
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (AsciiLower(p.exe) == wanted)
            found.append(p.pid);
    }
    return found;
}

}  // namespace updater
