#pragma once
// Shared by the platform tests: forked holders that can be killed, a
// platform-sim started as a real process, and raw HTTP. The private runtime
// folder and the waits are those of every test (TestApp.h).
#include "TestApp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace testing_support {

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
