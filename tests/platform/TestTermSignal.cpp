#include "platform/TermSignal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <unistd.h>

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "kox-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The signals reach the loop in the order sent; none is lost, and the
// process lives on to handle them.
TEST(TermSignal, DeliversSigtermAndSighupToTheLoop) {
    App();
    QList<int> received;
    {
        platform::TermSignal term;
        QObject::connect(&term, &platform::TermSignal::Terminated, [&](int s) { received << s; });
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGHUP);
        ::kill(::getpid(), SIGTERM);
        QDeadlineTimer deadline(5000);
        while (received.size() < 3 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_THROW(platform::TermSignal second, std::logic_error);
    }
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGHUP, SIGTERM}));
    // Gone: the defaults are back, and a new one can be made.
    struct sigaction current = {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_NO_THROW(platform::TermSignal again);
}

}  // namespace
