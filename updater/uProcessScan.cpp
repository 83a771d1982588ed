/*
 * Finds running processes by their program file, through the platform process table.
 */
#include "updater/uProcessScan.h"

#include "Units/VemoStrings.h"

#include "platform/ProcessTable.h"

namespace updater {

QString GetFullPath(pid_t pid) { return platform::ProcessExePath(pid); }

QList<pid_t> ProcessesOf(const QString& programPath) {
    QList<pid_t> found;
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        // A path that differs only in ASCII letter case still matches.
        if (units::AsciiSameText(p.exe, programPath))
            found.append(p.pid);
    }
    return found;
}

}  // namespace updater
