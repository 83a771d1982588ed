/*
 * Turns termination signals into a Qt signal through a socket pair. The handler writes one byte
 * holding the signal number into one end. A QSocketNotifier on the other end makes the event loop
 * read each byte and emit Terminated. The pair lives at file scope, which limits the process to
 * one instance and lets PendingFd work without an instance pointer.
 */
#include "platform/TermSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
// The handler only writes the signal number; the loop does the rest.
int Pipe[2] = {-1, -1};

void OnSignal(int signal) {
    // Writing a single byte keeps the handler to one async-signal-safe call; every handled signal
    // number fits in a byte.
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(Pipe[1], &number, 1);
    (void)written;
}

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};
}  // namespace

TermSignal::TermSignal(QObject* parent) : QObject(parent) {
    if (Pipe[0] >= 0)
        throw std::logic_error("one TermSignal per process");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Pipe) != 0)
        throw std::runtime_error("socketpair for the termination signals failed");
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many system calls interrupted by these signals resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : Signals)
        ::sigaction(s, &action, nullptr);
    FNotifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TermSignal::Read);
}

TermSignal::~TermSignal() {
    for (int s : Signals)
        ::signal(s, SIG_DFL);
    FNotifier.reset();
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    // Resetting to -1 allows a later instance and makes PendingFd report that none exists.
    Pipe[0] = Pipe[1] = -1;
}

int TermSignal::PendingFd() { return Pipe[0]; }

void TermSignal::Read() {
    unsigned char number = 0;
    // The read end is non-blocking, so the loop drains every queued byte and stops at EAGAIN; two
    // signals in a row emit twice.
    while (::read(Pipe[0], &number, 1) == 1)
        emit Terminated(number);
}

}  // namespace platform
