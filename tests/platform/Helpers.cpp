/*
 * Process and socket helpers for the platform tests, all bounded by ten-second deadlines.
 * HoldingChild forks a child that runs setup, writes one byte 'R' or 'F' into a pipe and then
 * sleeps until killed. Started reads that byte once and caches the answer. SimServer spawns
 * platform-sim with its stdout on a pipe, takes the port from the first line, and Stop ends it
 * with SIGTERM, then SIGKILL. RawHttp sends bytes over loopback and collects the reply until the
 * peer closes.
 */
#include "Helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so the server inherits the test's environment.
extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, because poll with a negative timeout would wait forever once the deadline has
// passed.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child to end, at most until the deadline; -1 when it did not.
int ReapBefore(pid_t pid, Clock::time_point deadline) {
    // Polls every 5 ms with WNOHANG; an EINTR is retried, and any other error, such as an already
    // reaped child, gives -1.
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

HoldingChild::HoldingChild(const std::function<bool()>& setup) {
    int fds[2];
    // If the pipe fails, pid_ and reportFd_ stay -1, so Started is false and Kill does nothing.
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    // The child never returns into test code: it reports and then pauses until a signal ends it.
    if (pid_ == 0) {
        ::close(fds[0]);
        const char report = setup() ? 'R' : 'F';
        (void)!::write(fds[1], &report, 1);
        for (;;)
            pause();
    }
    ::close(fds[1]);
    // If fork failed, pid_ is -1 and the read end is closed as well.
    if (pid_ > 0)
        reportFd_ = fds[0];
    else
        ::close(fds[0]);
}

// Reads the report only once; afterwards reportFd_ is -1 and the cached value is returned. A child
// that died before writing gives EOF, so started_ stays false.
bool HoldingChild::Started() {
    if (reportFd_ >= 0) {
        pollfd p{reportFd_, POLLIN, 0};
        char report = 0;
        if (poll(&p, 1, 10000) == 1 && ::read(reportFd_, &report, 1) == 1)
            started_ = report == 'R';
        ::close(reportFd_);
        reportFd_ = -1;
    }
    return started_;
}

HoldingChild::~HoldingChild() {
    Kill();
    if (reportFd_ >= 0)
        ::close(reportFd_);
}

// The child is reaped so that no zombie is left. Resetting pid_ makes a second Kill, or the
// destructor, do nothing.
void HoldingChild::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ReapBefore(pid_, Clock::now() + std::chrono::seconds(10));
    pid_ = -1;
}

SimServer::SimServer(const QStringList& args) {
    const QByteArray program = KOX_BIN_DIR "/platform-sim";
    if (access(program.constData(), X_OK) != 0) {
        error_ = QStringLiteral("%1 is missing; build the platform-sim target").arg(QString::fromUtf8(program));
        return;
    }
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the server. Only the dup2 copy on stdout survives
    // exec, since dup2 clears that flag on the new descriptor.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe failed");
        return;
    }
    // storage owns the bytes that argv points into, so it must live until posix_spawn returns.
    std::vector<QByteArray> storage{program, "--port", "0"};
    for (const QString& a : args)
        storage.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(fds[0]);
        error_ = QStringLiteral("cannot start platform-sim");
        return;
    }

    // The first line tells the port; anything else within the deadline is a failure.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    QByteArray out;
    while (!out.contains('\n')) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, MsLeft(deadline)) != 1)
            break;
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    ::close(fds[0]);
    // If no newline arrived, indexOf gives -1, and left(-1) takes the whole output.
    const QByteArray line = out.left(out.indexOf('\n'));
    if (line.startsWith("listening "))
        port_ = line.mid(10).toInt();
    if (port_ <= 0)
        error_ = QStringLiteral("platform-sim did not report its port: ") + QString::fromUtf8(out);
}

SimServer::~SimServer() {
    Stop();
}

int SimServer::Stop() {
    if (pid_ <= 0)
        return -1;
    // A server that died under a test explains the refused connections it saw.
    int early = 0;
    // A server that has already ended is not signalled; its status is printed and returned.
    if (waitpid(pid_, &early, WNOHANG) == pid_) {
        std::fprintf(stderr, "platform-sim had already ended: %s %d\n", WIFSIGNALED(early) ? "signal" : "exit code",
                     WIFSIGNALED(early) ? WTERMSIG(early) : WEXITSTATUS(early));
        pid_ = -1;
        port_ = 0;
        return early;
    }
    ::kill(pid_, SIGTERM);
    // If SIGTERM has not ended the server within the deadline, it is killed and reaped, and -1 is
    // still returned.
    int status = ReapBefore(pid_, Clock::now() + std::chrono::seconds(10));
    if (status == -1) {
        ::kill(pid_, SIGKILL);
        ReapBefore(pid_, Clock::now() + std::chrono::seconds(10));
    }
    pid_ = -1;
    port_ = 0;
    return status;
}

QString SimServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QByteArray RawHttp(int port, const QByteArray& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Reads until the peer closes, an error occurs or the deadline passes; whatever arrived is
        // returned.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, MsLeft(deadline)) != 1)
                break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            reply.append(buf, n);
        }
    }
    ::close(fd);
    // Empty when the socket or the connection fails.
    return reply;
}

}  // namespace testing_support
