#include "browser/uBrowserEvents.h"
#include "browser/uBrowserCommandLine.h"

#include "TestApp.h"
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace browser;

namespace {

class BrowserEvents : public ::testing::Test {
protected:
    testsupport::ScopedRuntimeDir runtime;
    const QString Name = QString::fromUtf8("VemoBrowser1张三");
};

TEST_F(BrowserEvents, SecondStartSignalsTheFirstOnce) {
    TBrowserEvents first(Name);
    ASSERT_FALSE(first.SecondInstance());
    ASSERT_TRUE(first.HasInstanceEvent());
    ASSERT_TRUE(first.HasCloseEvent());
    EXPECT_FALSE(first.Poll(1).Wake);

    // Three starts before one tick wake the window once.
    for (int i = 0; i < 3; ++i) {
        TBrowserEvents again(Name);
        EXPECT_TRUE(again.SecondInstance());
        EXPECT_FALSE(again.HasInstanceEvent());
        EXPECT_FALSE(again.HasCloseEvent());
    }
    EXPECT_TRUE(first.Poll(1).Wake);
    EXPECT_FALSE(first.Poll(1).Wake);

    // Another name is another instance.
    TBrowserEvents other(Name + QStringLiteral("x"));
    EXPECT_FALSE(other.SecondInstance());
}

TEST_F(BrowserEvents, CloseSignalIsTakenOnlyWhenClosingWithTheCreator) {
    TBrowserEvents first(Name);
    auto close = platform::NamedEvent::Open(CloseEventName(Name));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->Set());

    for (const std::int32_t value : {0, 2, -1})
        EXPECT_FALSE(first.Poll(value).Close) << value;
    // The signal stayed set through those ticks.
    EXPECT_TRUE(first.Poll(1).Close);
    EXPECT_FALSE(first.Poll(1).Close);
}

TEST_F(BrowserEvents, CrashedFirstInstanceLeavesNothingBehind) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TBrowserEvents first(Name);
        const char ok = first.SecondInstance() ? 'n' : 'y';
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');
    {
        TBrowserEvents whileAlive(Name);
        EXPECT_TRUE(whileAlive.SecondInstance());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    TBrowserEvents next(Name);
    EXPECT_FALSE(next.SecondInstance());
    EXPECT_TRUE(next.HasInstanceEvent());
    EXPECT_TRUE(next.HasCloseEvent());
}

TEST_F(BrowserEvents, NoNameRunsWithoutEvents) {
    TBrowserEvents none{QString()};
    EXPECT_FALSE(none.SecondInstance());
    EXPECT_FALSE(none.HasInstanceEvent());
    const TEventPoll poll = none.Poll(1);
    EXPECT_FALSE(poll.Wake);
    EXPECT_FALSE(poll.Close);
}

}  // namespace
