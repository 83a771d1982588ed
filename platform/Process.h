#pragma once
// Starting programs with an argument vector; never through a shell.
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace platform {

// An argument vector for exec: program first, each word in the file
// system's encoding, a null at the end. Argv() points into the object.
class ArgvStorage {
public:
    ArgvStorage(const QString& program, const QStringList& args);
    char** Argv() { return FPointers.data(); }

private:
    std::vector<QByteArray> FWords;
    std::vector<char*> FPointers;
};

// Starts the program; returns its pid, or -1 (and sets *error) on failure.
pid_t StartProgram(const QString& program, const QStringList& args, QString* error = nullptr);
// The same with the child's current folder set to folder (empty: ours).
pid_t StartProgramIn(const QString& folder, const QString& program, const QStringList& args,
                     QString* error = nullptr);
// One of our descriptors, open in the child as `As`.
struct TPassedFd {
    int From;
    int As;
};
// The same, with the given descriptors open in the child (a lock the child
// goes on holding after we end, the ends of pipes as its output).
pid_t StartProgramPassing(const QString& folder, const QString& program, const QStringList& args,
                          const std::vector<TPassedFd>& fds, QString* error = nullptr);
// Collects the child's exit once it ends, for a child nobody waits for.
void ReapWhenEnded(pid_t pid);
// Starts the first of the argument vectors (program first) that can be
// started and reaps it when it ends, as nobody waits for it; false (and
// *error from the last attempt) when none starts.
bool StartDetached(const QList<QStringList>& candidates, QString* error = nullptr);

// The browser command for http links: $BROWSER when set, else empty.
QString DefaultBrowserCommand();
// Opens the URL with the default browser (else xdg-open) as one argument.
bool OpenUrl(const QString& url, QString* error = nullptr);
// Hands the link to the desktop's handler of its scheme (xdg-open, the link
// its one argument), never to the web browser.
bool OpenWithSchemeHandler(const QString& link, QString* error = nullptr);

// Finds "name" in the folder without regard to case, as Windows would;
// empty when absent.
QString FindFileNoCase(const QString& folder, const QString& name);

// Whether the process is alive.
bool ProcessAlive(pid_t pid);

}  // namespace platform
