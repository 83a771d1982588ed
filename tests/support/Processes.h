#pragma once
// The process table as the tests look at it: processes by argument and by
// environment, the files they hold, and the end of every process a test
// started.
#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

namespace testsupport {

// Live processes (zombies have no arguments) with this argument.
std::vector<pid_t> ProcessesWithArgument(const QString& word);
// Live processes of this user whose environment holds this entry
// ("NAME=value"), this process left out.
std::vector<pid_t> ProcessesWithEnvironment(const QByteArray& entry);
// Whether pid has file open.
bool HoldsFile(pid_t pid, const QString& file);
// Kills every process whose environment holds entry (all that a test
// started below a variable it set, their children too) and waits until
// they are gone; false when one is still there after timeoutMs.
bool EndProcessesWithEnvironment(const QByteArray& entry, int timeoutMs = 30000);

}  // namespace testsupport
