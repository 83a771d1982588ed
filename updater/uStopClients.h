#pragma once
// Stopping the running programs of one installation before its files are
// replaced: only processes of this installation's folder and of the
// session's user are touched.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>
#include <sys/types.h>

namespace updater {

inline constexpr std::uint32_t WM_CLIENT_QUIT = 7327;
inline constexpr const char* kMainClientClass = "TFormMainVemo";
inline constexpr const char* kMainClientFile = "Vemo";
inline constexpr const char* kKoxFile = "Kox";

class TClientStopper {
public:
    // appPath ends in "/"; uid is the user whose processes may be stopped.
    TClientStopper(QString appPath, uid_t uid);

    QString GetFullPath(pid_t pid) const;
    // Main clients with a quit receiver are asked to quit, waited for up to
    // quitWaitMs and ended when still running; those without one are left.
    void StopMainClients(int quitWaitMs = 2000);
    void StopKox();
    // Ends every process of this user whose program file is path; true when
    // none is left running.
    bool StopRunningFile(const QString& path);
    int GetMainClientCount() const;

    // Some program of the installation was stopped, so the main client must
    // be started again at the end.
    bool NeedStartVEMO() const { return FNeedStartVEMO; }

private:
    // Processes of our user whose program file is appPath + name (ASCII case ignored).
    std::vector<pid_t> Matching(const QString& path) const;

    QString FAppPath;
    uid_t FUid;
    bool FNeedStartVEMO = false;
};

}  // namespace updater
