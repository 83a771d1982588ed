#pragma once
// Shared by the platform tests: a private runtime folder, forked holders
// that can be killed, and a platform-sim started as a real process.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <sys/types.h>

namespace testing_support {

// Points KOX_RUNTIME_DIR at a fresh 0700 folder for the life of the object.
class ScratchRuntimeDir {
public:
    ScratchRuntimeDir();
    ~ScratchRuntimeDir();
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// Polls until pred() holds or the deadline passes; returns pred()'s last value.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A forked child that runs setup(), reports back, and then sleeps until it
// is killed. Started() waits (with a deadline) for the report; false when
// setup() failed or the child died.
class HoldingChild {
public:
    explicit HoldingChild(const std::function<bool()>& setup);
    ~HoldingChild();
    bool Started();
    pid_t Pid() const { return pid_; }
    void Kill();  // SIGKILL and reap

private:
    pid_t pid_ = -1;
    int reportFd_ = -1;
    bool started_ = false;
};

// platform-sim from the build's bin folder, listening on a free port.
class SimServer {
public:
    explicit SimServer(const QStringList& args = {});
    ~SimServer();
    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    QString Url(const QString& path) const;
    QString StartError() const { return error_; }
    // SIGTERM and wait; returns the exit status (as from waitpid), -1 on timeout.
    int Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    QString error_;
};

// Sends raw bytes to 127.0.0.1:port and returns everything the peer sent back
// before closing (for requests an HTTP client would normalise).
QByteArray RawHttp(int port, const QByteArray& request);

}  // namespace testing_support
