#pragma once
// SIGTERM, SIGHUP and SIGINT delivered to the event loop, so that a program can end
// as its own close would instead of dying with what it holds.
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace platform {

class TermSignal : public QObject {
    Q_OBJECT
public:
    // One per process; installs the handlers, restores the defaults when gone.
    explicit TermSignal(QObject* parent = nullptr);
    ~TermSignal() override;

    // Readable while a termination signal waits for the event loop; -1 when
    // no TermSignal exists. Waits outside the event loop watch it, so that a
    // peer that never answers cannot keep the program from ending.
    static int PendingFd();

signals:
    void Terminated(int signal);

private:
    void Read();
    std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace platform
