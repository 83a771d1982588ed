/*
 * Finds the user who invoked a root process and starts programs under that user's identity.
 * InvokingUser reads PKEXEC_UID, then SUDO_UID, and resolves the uid with getpwuid_r; SessionUid
 * falls back to the real uid when there is no such user. StartProgramAsUser builds argv,
 * environment and group list before fork, drops to the user in the child, and learns through a
 * close-on-exec pipe whether exec succeeded, so a failure is reported to the caller instead of
 * only through the child's exit.
 */
#include "platform/Session.h"

#include "platform/Process.h"

#include "platform/Error.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Digits only with nothing after them, no overflow, and never 0, so root itself is not taken as
// the invoking user; e.g. "1000" gives 1000, while "1000x", "0" or "-1" give nullopt.
std::optional<uid_t> UidFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || uid == 0 || uid > 0x7FFFFFFFul)
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

}  // namespace

std::optional<SessionUser> InvokingUser(QString* error) {
    if (::geteuid() != 0) {
        SetError(error, QStringLiteral("not running as root"));
        return std::nullopt;
    }
    // When both variables are set, PKEXEC_UID wins.
    std::optional<uid_t> uid = UidFromEnv("PKEXEC_UID");
    if (!uid)
        uid = UidFromEnv("SUDO_UID");
    if (!uid) {
        SetError(error, QStringLiteral("no invoking user (PKEXEC_UID, SUDO_UID)"));
        return std::nullopt;
    }
    // The buffer holds the entry's strings; an entry that needs more fails here and is reported as
    // an unknown user.
    std::vector<char> buffer(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (getpwuid_r(*uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
        SetError(error, QStringLiteral("unknown user %1").arg(*uid));
        return std::nullopt;
    }
    SessionUser user;
    user.uid = pw.pw_uid;
    user.gid = pw.pw_gid;
    user.name = QString::fromLocal8Bit(pw.pw_name);
    user.home = QString::fromLocal8Bit(pw.pw_dir);
    return user;
}

uid_t SessionUid() {
    // InvokingUser fails for a non-root process, so that case returns getuid.
    if (const auto user = InvokingUser())
        return user->uid;
    return ::getuid();
}

pid_t StartProgramAsUser(const SessionUser& user, const QString& folder, const QString& program,
                         const QStringList& args, QString* error) {
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("no program given"));
        return -1;
    }
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    ArgvStorage storage(program, args);
    char** argv = storage.Argv();

    const QByteArray name = user.name.toLocal8Bit();
    std::vector<QByteArray> envStorage;
    // Identity variables and every SUDO_ variable are dropped, then HOME, USER and LOGNAME are set
    // from the user record.
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("HOME=") || entry.startsWith("USER=") || entry.startsWith("LOGNAME=") ||
            entry.startsWith("PKEXEC_UID=") || entry.startsWith("SUDO_"))
            continue;
        envStorage.push_back(entry);
    }
    envStorage.push_back("HOME=" + QFile::encodeName(user.home));
    envStorage.push_back("USER=" + name);
    envStorage.push_back("LOGNAME=" + name);
    std::vector<char*> envp;
    for (QByteArray& s : envStorage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Groups are looked up here; initgroups is not safe after fork.
    int groupCount = 64;
    // With too few slots getgrouplist returns -1 and writes the needed count into groupCount, so
    // one retry at that size follows; a second failure leaves no supplementary groups.
    std::vector<gid_t> groups(static_cast<std::size_t>(groupCount));
    if (getgrouplist(name.constData(), user.gid, groups.data(), &groupCount) < 0) {
        groups.resize(static_cast<std::size_t>(groupCount));
        if (getgrouplist(name.constData(), user.gid, groups.data(), &groupCount) < 0)
            groupCount = 0;
    }
    // Trims to the number of groups actually written.
    groups.resize(static_cast<std::size_t>(groupCount));
    const QByteArray folderName = QFile::encodeName(folder);

    int pipeFds[2];
    // O_CLOEXEC closes the write end at a successful execve, so the parent then reads end of file
    // instead of an error code.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the parent's signal mask; clearing it starts the program with no
        // signals blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        int code = 0;
        // Groups and gid are changed while still root; after setuid those calls would no longer be
        // permitted.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            code = errno ? errno : EPERM;
        else if (!folderName.isEmpty() && ::chdir(folderName.constData()) != 0)
            code = errno;
        else {
            ::execve(argv[0], argv, envp.data());
            code = errno;
        }
        // Tell the parent why; exec never returns on success.
        (void)!::write(pipeFds[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int code = 0;
    ssize_t got;
    // Retried only when interrupted by a signal.
    do {
        got = ::read(pipeFds[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    // A full int means the child failed and exited with 127; it is reaped here, while on success
    // the caller gets the pid and the wait is left to it.
    if (got == static_cast<ssize_t>(sizeof code)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        SetError(error, QStringLiteral("cannot start %1 as %2: %3")
                            .arg(program, user.name, QString::fromLocal8Bit(std::strerror(code))));
        return -1;
    }
    return pid;
}

}  // namespace platform
