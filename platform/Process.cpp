#include "platform/Process.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

// Children are not reaped here: SIGCHLD keeps its default, and whoever
// starts a program with StartProgram waits for it (waitpid), or hands it
// to ReapWhenEnded. StartDetached is the exception: nobody asks for its
// child's exit, so it reaps it.

extern char** environ;

namespace platform {

namespace {

// Words of one browser command: split at blanks; a word holding "%s" gets
// the URL in its place ("%%" is a plain "%"), else the URL is appended.
QStringList BrowserArgv(const QString& command, const QString& url) {
    QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool placed = false;
    for (QString& word : words) {
        if (!word.contains(QLatin1String("%s")) && !word.contains(QLatin1String("%%")))
            continue;
        QString out;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] == QLatin1Char('%') && i + 1 < word.size() &&
                (word[i + 1] == QLatin1Char('s') || word[i + 1] == QLatin1Char('%'))) {
                if (word[i + 1] == QLatin1Char('s')) {
                    out += url;
                    placed = true;
                } else {
                    out += QLatin1Char('%');
                }
                ++i;
            } else {
                out += word[i];
            }
        }
        word = out;
    }
    if (!placed)
        words.append(url);
    return words;
}

}  // namespace

ArgvStorage::ArgvStorage(const QString& program, const QStringList& args) {
    FWords.reserve(static_cast<std::size_t>(args.size()) + 1);
    FWords.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        FWords.push_back(QFile::encodeName(a));
    for (QByteArray& w : FWords)
        FPointers.push_back(w.data());
    FPointers.push_back(nullptr);
}

pid_t StartProgram(const QString& program, const QStringList& args, QString* error) {
    return StartProgramIn(QString(), program, args, error);
}

pid_t StartProgramIn(const QString& folder, const QString& program, const QStringList& args, QString* error) {
    return StartProgramPassing(folder, program, args, {}, error);
}

pid_t StartProgramPassing(const QString& folder, const QString& program, const QStringList& args,
                          const std::vector<TPassedFd>& fds, QString* error) {
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("no program given"));
        return -1;
    }
    ArgvStorage storage(program, args);
    char** argv = storage.Argv();

    // The child starts with no blocked signals and SIGPIPE at its default,
    // whatever this process did to them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folderName = QFile::encodeName(folder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folderName.constData());
    // dup2 leaves the copy open across exec, whatever the original's flags.
    for (const TPassedFd& fd : fds)
        if (fd.From >= 0 && fd.As >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd.From, fd.As);

    pid_t pid = -1;
    const bool lookUp = !program.contains(QLatin1Char('/'));
    const int rc = lookUp ? posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ)
                          : posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        SetError(error, QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc))));
        return -1;
    }
    return pid;
}

QString DefaultBrowserCommand() {
    return QString::fromLocal8Bit(qgetenv("BROWSER"));
}

namespace {

// A leading "-" would be read as an option by the browser or xdg-open.
bool CheckLinkText(const QString& url, QString* error) {
    if (url.isEmpty() || url.startsWith(QLatin1Char('-'))) {
        SetError(error, QStringLiteral("refused URL: %1").arg(url));
        return false;
    }
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            SetError(error, QStringLiteral("refused URL with control characters"));
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// Collects the child's exit on a thread of its own, telling it to `exit` when given.
void ReapInBackground(pid_t pid, TDetachedExit exit) {
    if (exit)
        exit->store(DetachedRunning);
    std::thread([pid, exit] {
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (exit)
            exit->store(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
}

}  // namespace

void ReapWhenEnded(pid_t pid) {
    if (pid > 0)
        ReapInBackground(pid, nullptr);
}

bool StartDetached(const QList<QStringList>& candidates, QString* error, TDetachedExit exit) {
    QString lastError;
    for (const QStringList& argv : candidates) {
        if (argv.isEmpty())
            continue;
        const pid_t pid = StartProgram(argv.first(), argv.mid(1), &lastError);
        if (pid > 0) {
            ReapInBackground(pid, std::move(exit));
            return true;
        }
    }
    SetError(error, lastError);
    return false;
}

bool OpenWithSchemeHandler(const QString& link, QString* error, TDetachedExit exit) {
    return CheckLinkText(link, error) && StartDetached({{QStringLiteral("xdg-open"), link}}, error, std::move(exit));
}

bool OpenUrl(const QString& url, QString* error, TDetachedExit exit) {
    if (!CheckLinkText(url, error))
        return false;

    // $BROWSER is a list of commands separated by ":", tried in order.
    QList<QStringList> candidates;
    for (const QString& command : DefaultBrowserCommand().split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!command.trimmed().isEmpty())
            candidates.append(BrowserArgv(command, url));
    }
    candidates.append({QStringLiteral("xdg-open"), url});
    return StartDetached(candidates, error, std::move(exit));
}

QString FindFileNoCase(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

bool ProcessAlive(pid_t pid) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended; only its exit status is left to collect.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace platform
