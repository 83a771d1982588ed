#pragma once
// Starting the main client for the user who sits at the session, never
// with the updater's own rights when those are root's.
#include <QString>
#include <QStringList>

namespace updater {

// Starts program (with args, in its own folder) as the session's user: as
// the invoking user when running as root, else as ourselves. False with
// *errorText when there is no such user or the start fails.
bool RunAsConsoleUser(const QString& program, QString* errorText, const QStringList& args = {});

}  // namespace updater
