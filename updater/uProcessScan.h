#pragma once
// The running programs of an installation, found by their program files.
#include <QList>
#include <QString>
#include <sys/types.h>

namespace updater {

// The program file of a process; empty when it cannot be read. A file
// replaced while it runs is still reported under its path.
QString GetFullPath(pid_t pid);

// Processes whose program file is programPath, compared with the ASCII
// letters lower-cased, as the installation's files are matched on Windows.
QList<pid_t> ProcessesOf(const QString& programPath);

}  // namespace updater
