/*
 * Tests the named events that keep one browser per name. The first TBrowserEvents for a name
 * creates an instance event and a close event. Later ones with that name only signal the instance
 * event and report SecondInstance. Poll then tells the first, tick by tick, whether to wake its
 * window or close, and a killed child process checks that a crashed holder blocks nobody.
 */
#include "browser/uBrowserEvents.h"
#include "browser/uBrowserCommandLine.h"

#include "Helpers.h"
#include "TestApp.h"
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <memory>

using namespace browser;

namespace {

class BrowserEvents : public ::testing::Test {
protected:
    // Each test runs with its own ScopedRuntimeDir, so events of one test cannot meet those of
    // another.
    testsupport::ScopedRuntimeDir runtime;
    const QString Name = QString::fromUtf8("VemoBrowser1张三");
};

TEST_F(BrowserEvents, SecondStartSignalsTheFirstOnce) {
    TBrowserEvents first(Name);
    ASSERT_FALSE(first.SecondInstance());
    ASSERT_TRUE(first.HasInstanceEvent());
    ASSERT_TRUE(first.HasCloseEvent());
    // Nothing has signalled yet, so the first tick has no wake.
    EXPECT_FALSE(first.Poll(1).Wake);

    // Three starts before one tick wake the window once.
    for (int i = 0; i < 3; ++i) {
        // Each later start finds the name taken and owns neither event.
        TBrowserEvents again(Name);
        EXPECT_TRUE(again.SecondInstance());
        EXPECT_FALSE(again.HasInstanceEvent());
        EXPECT_FALSE(again.HasCloseEvent());
    }
    // The three signals collapse into one wake, and the next tick finds the event reset.
    EXPECT_TRUE(first.Poll(1).Wake);
    EXPECT_FALSE(first.Poll(1).Wake);

    // Another name is another instance.
    TBrowserEvents other(Name + QStringLiteral("x"));
    // Events are per exact name: one extra character makes a separate first instance.
    EXPECT_FALSE(other.SecondInstance());
}

TEST_F(BrowserEvents, CloseSignalIsTakenOnlyWhenClosingWithTheCreator) {
    TBrowserEvents first(Name);
    // Opens the close event as the main client would and sets it.
    auto close = platform::NamedEvent::Open(CloseEventName(Name));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->Set());

    // Poll takes the close signal only for a close-with-creator value of 1; for 0, 2 and -1 it
    // leaves the event set.
    for (const std::int32_t value : {0, 2, -1})
        EXPECT_FALSE(first.Poll(value).Close) << value;
    // The signal stayed set through those ticks.
    EXPECT_TRUE(first.Poll(1).Close);
    // Once taken, the signal is cleared.
    EXPECT_FALSE(first.Poll(1).Close);
}

TEST_F(BrowserEvents, CrashedFirstInstanceLeavesNothingBehind) {
    // The child process creates the first instance and keeps it alive; the lambda's result tells
    // whether it really was first.
    testing_support::HoldingChild child([this] {
        static std::unique_ptr<TBrowserEvents> first;  // lives until the child is killed
        first = std::make_unique<TBrowserEvents>(Name);
        return !first->SecondInstance();
    });
    ASSERT_TRUE(child.Started());
    {
        TBrowserEvents whileAlive(Name);
        EXPECT_TRUE(whileAlive.SecondInstance());
    }
    // The holder dies without releasing anything.
    child.Kill();

    // A fresh start with the same name is first again and owns both events.
    TBrowserEvents next(Name);
    EXPECT_FALSE(next.SecondInstance());
    EXPECT_TRUE(next.HasInstanceEvent());
    EXPECT_TRUE(next.HasCloseEvent());
}

TEST_F(BrowserEvents, NoNameRunsWithoutEvents) {
    // An empty name creates no events, never counts as a second instance and polls as idle.
    TBrowserEvents none{QString()};
    EXPECT_FALSE(none.SecondInstance());
    EXPECT_FALSE(none.HasInstanceEvent());
    const TEventPoll poll = none.Poll(1);
    EXPECT_FALSE(poll.Wake);
    EXPECT_FALSE(poll.Close);
}

}  // namespace
