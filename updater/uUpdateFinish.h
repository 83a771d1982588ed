#pragma once
// The ends of an update run: the main client started again, the
// installation's components registered, the updater replaced by a script
// once it has ended, the work folder removed after a successful run.
#include "updater/uUpdateFiles.h"

#include <QString>
#include <functional>

namespace updater {

inline constexpr const char* kAutoUpdateScript = "autoupdate.sh";
inline constexpr const char* kSelfNotVerifiedLog = "新的更新程序校验失败，未替换: ";
// Update run as "Update --register-component FILE" registers that one
// component and ends; the updater starts one such run per component.
inline constexpr const char* kRegisterComponentMode = "--register-component";
// The descriptor under which the self-replacement script holds the lock.
inline constexpr int kScriptLockFd = 9;

// The run of that mode: 0 when the component registered.
int RegisterComponentMain(const QString& file);

// One word for a POSIX shell, whatever the text holds.
QString ShellQuote(const QString& text);

class TUpdateFinish {
public:
    using Starter = std::function<bool(const QString& program, const QStringList& args, QString* error)>;

    // appPath and updatePath end in "/".
    TUpdateFinish(QString appPath, QString updatePath, std::function<void(const QString&)> log);

    // The main client with "noupdate", as the session's user.
    bool StartMainClientNoUpdate();
    // After a successful install: the main client without parameters as
    // the session's user; logs the version text.
    void FinishUpdate(bool silent, const QString& versionText);
    // Every end (after its log line): registers the components; after success either hands the
    // new updater (whose MD5 must be newUpdaterMd5) to "autoupdate.sh" or
    // deletes the work folder. A new updater that cannot be handed over
    // stays for the next run, which the install's journal sends to it: a
    // work folder that holds a journal is never deleted here.
    void FormClose(bool updateIsSuccess, bool isNeedUpdateSelf, const QString& newUpdaterMd5 = {});

    // Each component in a run of the registrar of its own, not waited for:
    // whatever a component does cannot touch this run.
    void RegisterComponents();
    enum class TSelfUpdate { Started, NotVerified, NotStarted };
    TSelfUpdate UpdateSelf(const QString& newUpdaterMd5);
    // The script's text: waits, checks the new updater's digest, replaces
    // the old one by a rename, and only then removes the work folder; on
    // any failure it removes its temporary copy and leaves the work folder
    // to the next run. Only the script's shell holds the lock: the
    // commands it runs get no copy of it.
    QString WriteAutoUpdateBat(const QString& newUpdaterMd5) const;

    // How long the script waits for the updater to end (seconds).
    void SetSelfUpdatePause(int seconds) { FPauseSeconds = seconds; }
    // Where the download left the new updater, below "KEZUPDATE": the
    // description may spell "Update" in any letter case.
    void SetNewUpdaterName(const QString& relative) { FNewUpdaterName = relative; }
    // The installation lock, which the script goes on holding until it has
    // replaced the updater and removed the work folder.
    void SetLockFd(int fd) { FLockFd = fd; }
    // The program run in kRegisterComponentMode (the updater itself); none: no registration.
    void SetRegistrar(const QString& program) { FRegistrar = program; }
    // Replaces the real start of the main client (tests).
    void SetStarter(Starter starter) { FStarter = std::move(starter); }
    QString MainClientPath() const;

private:
    void Log(const QString& text);
    bool Start(const QString& program, const QStringList& args, QString* error);
    QString NewUpdaterPath() const;
    // A file of the installation, found without regard to case.
    QString InstalledPath(const char* name) const;
    QString InstalledUpdaterPath() const;

    QString FAppPath;
    QString FUpdatePath;
    std::function<void(const QString&)> FLog;
    Starter FStarter;
    int FPauseSeconds = 4;
    int FLockFd = -1;
    QString FRegistrar;
    QString FNewUpdaterName = QLatin1String(kUpdaterFile);
};

}  // namespace updater
