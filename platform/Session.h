#pragma once
// The user a program started as root works for: the one who invoked it
// through pkexec (PKEXEC_UID) or sudo (SUDO_UID). Programs meant for that
// user are started with its identity, never with root's.
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace platform {

struct SessionUser {
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
    QString home;
};

// The invoking user when this process runs as root; nullopt (with *error)
// when not root, or when no invoking user is named or known.
std::optional<SessionUser> InvokingUser(QString* error = nullptr);

// The user whose processes belong to this session: the invoking user when
// run as root, else the real user.
uid_t SessionUid();

// Starts the program as that user (groups, HOME, USER, LOGNAME set; current
// folder set to folder); pid or -1 with *error.
pid_t StartProgramAsUser(const SessionUser& user, const QString& folder, const QString& program,
                         const QStringList& args, QString* error = nullptr);

}  // namespace platform
