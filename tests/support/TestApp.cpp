/*
 * Gives tests one application object, a private runtime folder exported through an environment
 * variable for its lifetime, a polling wait that drives Qt events, and LineProcess, which runs a
 * child and splits its standard output into lines. Every LineProcess wait calls WaitUntil with a
 * condition that first calls Pump to collect output. WaitLine consumes lines in order through
 * FTaken, while HasLine and WaitAnyLine look at every line collected so far.
 */
#include "TestApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <cstdlib>

namespace testsupport {

void EnsureCoreApp() {
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps references to argc and argv for its whole life; locals
    // would dangle after return.
    static int argc = 1;
    static char name[] = "kox-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// FDir is declared before FEnv, so the temporary folder exists and has its path before the
// variable is set from it.
ScopedRuntimeDir::ScopedRuntimeDir() : FEnv("KOX_RUNTIME_DIR", QFile::encodeName(FDir.path())) {
    // Owner-only access, as a private runtime folder needs.
    QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ScopedRuntimeDir::~ScopedRuntimeDir() = default;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // One last call after the deadline, so a condition that came true during the final sleep
        // still counts as success.
        if (deadline.hasExpired())
            return done();
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // As an event loop would: processEvents alone never deletes what
            // deleteLater left (pages, and with them their renderers).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Keeps polling from spinning a core when there is no application to wait in.
        QThread::msleep(5);
    }
    return true;
}

LineProcess::LineProcess() : FProcess(std::make_unique<QProcess>()) {}

LineProcess::~LineProcess() {
    // A still-running child is killed and reaped before the QProcess is destroyed, giving it up to
    // five seconds.
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

void LineProcess::Start(const QString& program, const QStringList& args) {
    FProcess->start(program, args);
    // A failed start leaves the process NotRunning, which the later waits see.
    FProcess->waitForStarted(10000);
}

void LineProcess::Pump() {
    // Waits at most 20 ms, so each poll of WaitUntil stays short.
    FProcess->waitForReadyRead(20);
    FErr += FProcess->readAllStandardError();
    // FPartial carries an unfinished line between pumps: "ab\ncd" yields the line "ab" and keeps
    // "cd" until its newline arrives.
    FPartial += FProcess->readAllStandardOutput();
    qsizetype nl;
    while ((nl = FPartial.indexOf('\n')) >= 0) {
        FLines << QString::fromUtf8(FPartial.left(nl));
        FPartial.remove(0, nl + 1);
    }
}

QString LineProcess::WaitLine(const QString& prefix, int timeoutMs) {
    QString found;
    WaitUntil(
        [&] {
            Pump();
            // FTaken also moves past lines that do not match, so skipped lines are never offered
            // to a later WaitLine.
            for (; FTaken < FLines.size(); ++FTaken) {
                if (FLines[FTaken].startsWith(prefix)) {
                    found = FLines[FTaken++];
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // Empty when no matching line arrived before the timeout.
    return found;
}

bool LineProcess::HasLine(const QString& prefix) const {
    for (const QString& l : FLines)
        if (l.startsWith(prefix))
            return true;
    return false;
}

bool LineProcess::WaitAnyLine(const QString& prefix, int timeoutMs) {
    return WaitUntil(
        [&] {
            Pump();
            return HasLine(prefix);
        },
        timeoutMs);
}

bool LineProcess::WaitFinished(int timeoutMs) {
    const bool done = WaitUntil(
        [&] {
            Pump();
            return FProcess->state() == QProcess::NotRunning;
        },
        timeoutMs);
    // A last read picks up output written just before the child exited.
    Pump();
    return done;
}

int LineProcess::ExitCode() const { return FProcess->exitCode(); }
qint64 LineProcess::Pid() const { return FProcess->processId(); }
QStringList LineProcess::Lines() const { return FLines; }
QString LineProcess::StdErr() const { return QString::fromUtf8(FErr); }

QString BinPath(const QString& program) { return QStringLiteral(KOX_BIN_DIR "/") + program; }

}  // namespace testsupport
