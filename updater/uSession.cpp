#include "updater/uSession.h"

#include "platform/Process.h"
#include "platform/Session.h"

#include <QFileInfo>

#include <unistd.h>

namespace updater {

bool RunAsConsoleUser(const QString& program, QString* errorText, const QStringList& args) {
    const QString folder = QFileInfo(program).absolutePath();
    QString error;
    // Root started through pkexec or sudo works for the user who asked: the
    // client runs as that user. Otherwise we already are the session's user.
    const auto user = ::geteuid() == 0 ? platform::InvokingUser(&error) : std::nullopt;
    const pid_t pid = user ? platform::StartProgramAsUser(*user, folder, program, args, &error)
                           : platform::StartProgramIn(folder, program, args, &error);
    if (pid > 0)
        return true;
    *errorText = QStringLiteral("CreateProcessWithToken Error #%1 %2").arg(errno).arg(error);
    return false;
}

}  // namespace updater
