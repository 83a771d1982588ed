/*
 * Checks that QuitOnTermSignals makes each of SIGTERM, SIGHUP and SIGINT run the hook once and
 * then end the Qt event loop with exit code 0. The signal is raised from a zero-delay timer so it
 * arrives while exec is running. A deadline timer exits with TimedOut, so a missing quit fails the
 * test instead of hanging it.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int DeadlineMs = 10000;
constexpr int TimedOut = 99;

}  // namespace

TEST(QuitSignals, EndTheEventLoopAfterTheHook) {
    // QCoreApplication keeps references to argc and argv, so they are static to outlive app.
    static int argc = 1;
    static char name[] = "quit-signals-test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        int hookRuns = 0;
        platform::QuitOnTermSignals([&hookRuns] { ++hookRuns; });
        QTimer::singleShot(0, [sig] { ::raise(sig); });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(TimedOut); });
        deadline.start(DeadlineMs);
        // An exit code of TimedOut means the signal never ended the loop.
        EXPECT_EQ(app.exec(), 0);  // quit, not the deadline, and the process lives on
        EXPECT_EQ(hookRuns, 1);
    }
}
