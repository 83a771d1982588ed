/*
 * Starts a program from its own folder, directly when the process is not running as root and as
 * the invoking user when it is. On failure it fills *errorText with errno and the platform's
 * message, then returns false.
 */
#include "updater/uSession.h"

#include "platform/Process.h"
#include "platform/Session.h"

#include <QFileInfo>

#include <unistd.h>

namespace updater {

bool RunAsConsoleUser(const QString& program, QString* errorText, const QStringList& args) {
    const QString folder = QFileInfo(program).absolutePath();
    QString error;
    if (::geteuid() != 0) {
        // A result above zero counts as a started program.
        if (platform::StartProgramIn(folder, program, args, &error) > 0)
            return true;
        *errorText = QStringLiteral("CreateProcessWithToken Error #%1 %2").arg(errno).arg(error);
        return false;
    }
    const auto user = platform::InvokingUser(&error);
    if (!user) {
        *errorText = QStringLiteral("WTSGetActiveConsoleSessionId: ") + error;
        return false;
    }
    if (platform::StartProgramAsUser(*user, folder, program, args, &error) > 0)
        return true;
    *errorText = QStringLiteral("CreateProcessWithToken Error #%1 %2").arg(errno).arg(error);
    return false;
}

}  // namespace updater
