#include "platform/QuitSignals.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace platform {

namespace {

int wakeFds[2] = {-1, -1};

// Only async-signal-safe calls here: the byte wakes the event loop.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeFds[1], &byte, 1);
    errno = saved;
}

std::function<void()>& QuitHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void QuitOnTermSignals(std::function<void()> onQuit) {
    QuitHook() = std::move(onQuit);
    if (wakeFds[0] >= 0)
        return;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Error(std::string("quit signals: pipe: ") + std::strerror(errno));
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        if (const auto hook = QuitHook())
            hook();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

}  // namespace platform
