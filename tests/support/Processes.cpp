/*
 * Finds processes through Linux /proc: by one exact command-line argument, by one environment
 * entry, or by whether a given file is among a process's open descriptors, and kills and waits out
 * every process whose environment holds an entry. Each search walks the numeric entries that
 * AllProcesses lists and reads the per-process files through ReadProc, so a process that has
 * vanished, or whose files cannot be read, simply matches nothing. EndProcessesWithEnvironment
 * repeats a find-and-kill pass through WaitUntil until a pass finds nothing left, and Ended counts
 * a zombie as already gone.
 */
#include "Processes.h"

#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

namespace testsupport {

namespace {

// Any open failure gives an empty array, which splits into no matching entries rather than
// failing.
QByteArray ReadProc(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Non-numeric entries such as "self" fail the conversion and are skipped.
        const pid_t pid = pid_t(entry.toLongLong(&ok));
        if (ok && pid > 0)
            found.push_back(pid);
    }
    return found;
}

// "pid (name) state ppid ...": the name may hold anything.
QList<QByteArray> StatAfterName(pid_t pid) {
    const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last ')' is searched because the name may itself hold ')' or spaces; for "42 (a) b) S 1"
    // the rest after ") " is "S 1", so element 0 is the state letter.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

// Gone, or a zombie that only waits for its parent.
bool Ended(pid_t pid) {
    // Signal 0 only tests whether the pid can be signalled; any error, no such process or no
    // permission, counts as ended.
    if (::kill(pid, 0) != 0)
        return true;
    const QList<QByteArray> rest = StatAfterName(pid);
    // An empty rest means the stat file vanished between the two reads; 'Z' and 'X' are the zombie
    // and dead states, which SIGKILL cannot change.
    return rest.isEmpty() || rest[0] == "Z" || rest[0] == "X";
}

}  // namespace

std::vector<pid_t> ProcessesWithArgument(const QString& word) {
    std::vector<pid_t> found;
    // cmdline holds NUL-separated arguments, so each element is one whole argument and the match
    // is exact, never a substring.
    const QByteArray wanted = QFile::encodeName(word);
    for (const pid_t pid : AllProcesses())
        if (ReadProc(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').contains(wanted))
            found.push_back(pid);
    return found;
}

std::vector<pid_t> ProcessesWithEnvironment(const QByteArray& entry) {
    std::vector<pid_t> found;
    for (const pid_t pid : AllProcesses())
        if (pid != ::getpid() && ReadProc(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(entry))
            found.push_back(pid);
    return found;
}

bool HoldsFile(pid_t pid, const QString& file) {
    // A missing file canonicalises to an empty path, and the check below then matches no
    // descriptor.
    const QString wanted = QFileInfo(file).canonicalFilePath();
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir::System keeps descriptor links whose targets are not files on disk, such as sockets and
    // pipes.
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (!wanted.isEmpty() && QFile::symLinkTarget(fds + QLatin1Char('/') + fd) == wanted)
            return true;
    return false;
}

bool EndProcessesWithEnvironment(const QByteArray& entry, int timeoutMs) {
    // Those started while the first ones die are found on the next pass.
    return WaitUntil(
        [&] {
            // Only processes that have not ended are killed, so a zombie waiting for its parent
            // does not keep the loop going.
            std::vector<pid_t> left;
            for (const pid_t pid : ProcessesWithEnvironment(entry))
                if (!Ended(pid))
                    left.push_back(pid);
            for (const pid_t pid : left)
                ::kill(pid, SIGKILL);
            // The wait ends only on a pass that finds none left, so children started during an
            // earlier kill are caught on a later pass.
            return left.empty();
        },
        timeoutMs);
}

}  // namespace testsupport
