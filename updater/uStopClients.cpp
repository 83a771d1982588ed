/*
 * Finds the processes of one user that run a given program file of the installation, and stops
 * them. Main clients are first asked to quit through a message to their window; other programs are
 * killed outright. Matching compares cleaned paths with ASCII case ignored and skips the updater's
 * own process. A successful stop sets FNeedStartVEMO, which tells the caller to start the main
 * client again.
 */
#include "updater/uStopClients.h"

#include "Units/VemoStrings.h"

#include "platform/ProcessTable.h"
#include "platform/Window.h"

#include <QDir>

#include <unistd.h>

namespace updater {

TClientStopper::TClientStopper(QString appPath, uid_t uid) : FAppPath(std::move(appPath)), FUid(uid) {}

QString TClientStopper::GetFullPath(pid_t pid) const { return platform::ProcessExePath(pid); }

std::vector<pid_t> TClientStopper::Matching(const QString& path) const {
    // cleanPath folds doubled separators and "." parts, so a folder written as "/opt/app//" still
    // compares equal to the listed program path.
    const QString wanted = units::AsciiLowerCase(QDir::cleanPath(path));
    std::vector<pid_t> out;
    for (const auto& p : platform::ListProcesses()) {
        if (p.uid == FUid && p.pid != ::getpid() && units::AsciiLowerCase(p.exe) == wanted)
            out.push_back(p.pid);
    }
    return out;
}

int TClientStopper::GetMainClientCount() const {
    return static_cast<int>(Matching(FAppPath + QLatin1String(kMainClientFile)).size());
}

void TClientStopper::StopMainClients(int quitWaitMs) {
    for (const pid_t pid : Matching(FAppPath + QLatin1String(kMainClientFile))) {
        const platform::WindowId window = platform::FindWindowOfProcess(QLatin1String(kMainClientClass), pid);
        // A process without a window of that class cannot be asked to quit, so it is left running
        // and does not count towards a restart.
        if (window == 0)
            continue;
        platform::PostMessage(window, WM_CLIENT_QUIT, 0, 0);
        // A process that ignores the quit message is killed, then given one more wait of the same
        // length.
        if (!platform::WaitProcessEnd(pid, quitWaitMs)) {
            platform::KillProcess(pid);
            platform::WaitProcessEnd(pid, quitWaitMs);
        }
        FNeedStartVEMO = true;
    }
}

void TClientStopper::StopKox() {
    StopRunningFile(FAppPath + QLatin1String(kKoxFile));
}

bool TClientStopper::StopRunningFile(const QString& path) {
    bool allGone = true;
    for (const pid_t pid : Matching(path)) {
        // A later failure never clears what an earlier stop decided.
        if (platform::KillProcess(pid) && platform::WaitProcessEnd(pid, 5000))
            FNeedStartVEMO = true;
        else
            allGone = false;
    }
    return allGone;
}

}  // namespace updater
