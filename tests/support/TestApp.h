#pragma once
// Shared pieces of the tests: an application object, temporary runtime and
// installation folders, and programs run as real processes.
#include "EnvVar.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testsupport {

// Creates the QCoreApplication (or QApplication when widgets are linked and
// asked for) once per test program.
void EnsureCoreApp();

// A fresh private runtime folder, set as KOX_RUNTIME_DIR while it lives.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir();
    ~ScopedRuntimeDir();
    QString Path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    EnvVar FEnv;
};

// Deadline of a wait for what a window or a started program does: far
// above what it needs, also on a small machine whose every core is busy.
inline constexpr int EventWaitMs = 30000;

// Polls done(), spinning the event loop when there is one, until it holds or
// the deadline passes; returns done()'s last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = EventWaitMs);

// A program run as a child process whose standard output is read as lines.
class LineProcess {
public:
    LineProcess();
    ~LineProcess();
    void Start(const QString& program, const QStringList& args);
    // Waits for the next line (after those already taken) that starts with prefix.
    QString WaitLine(const QString& prefix, int timeoutMs);
    bool HasLine(const QString& prefix) const;
    // Waits until any line so far, taken or not, starts with prefix; for
    // events whose order against other lines is not fixed.
    bool WaitAnyLine(const QString& prefix, int timeoutMs);
    bool WaitFinished(int timeoutMs);
    int ExitCode() const;
    qint64 Pid() const;
    QStringList Lines() const;
    QString StdErr() const;
    QProcess& Process() { return *FProcess; }

private:
    void Pump();
    std::unique_ptr<QProcess> FProcess;
    QStringList FLines;
    qsizetype FTaken = 0;
    QByteArray FPartial;
    QByteArray FErr;
};

QString BinPath(const QString& program);

}  // namespace testsupport
