// The delayed-start queue: drained on the window thread, one start per turn
// of the event loop, in order, each once.
#include "TestApp.h"
#include "shell/modules/uDelayModule.h"
#include "shell/modules/uModuleManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

using namespace shell;

namespace {

constexpr int DrainMs = 5000;

struct Started {
    TModuleItem* item;
    bool internal;
    qsizetype waitingThen;  // the list as the start saw it
};

class DelayModule : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        for (auto& item : items)
            item = std::make_unique<TModuleItem>();
        for (auto& item : items)
            list << item.get();
    }

    QPointer<TDelayModuleThread> Drain(bool suspended) {
        return new TDelayModuleThread(
            &list, [this](TModuleItem* m, bool internal) { started.push_back({m, internal, list.size()}); },
            suspended);
    }

    std::unique_ptr<TModuleItem> items[3];
    TDelayModuleList list;
    std::vector<Started> started;
};

TEST_F(DelayModule, StartsEveryWaitingModuleOnceInOrderFromTheEventLoop) {
    QPointer<TDelayModuleThread> drain = Drain(true);
    EXPECT_TRUE(started.empty());
    drain->Start();
    drain->Start();  // a second start changes nothing
    // Nothing runs inside the step that starts the drain.
    EXPECT_TRUE(started.empty());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !drain; }, DrainMs));

    ASSERT_EQ(started.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(started[i].item, items[i].get());
        EXPECT_FALSE(started[i].internal);
        // The item is taken out only after its start: the list holds it and the later ones.
        EXPECT_EQ(started[i].waitingThen, qsizetype(3 - i));
    }
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(DelayModule, TerminateLeavesTheRestWaiting) {
    QPointer<TDelayModuleThread> drain = new TDelayModuleThread(
        &list,
        [&](TModuleItem* m, bool) {
            started.push_back({m, false, list.size()});
            drain->Terminate();
        },
        false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !drain; }, DrainMs));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(list, (TDelayModuleList{items[1].get(), items[2].get()}));

    // An empty list and a drain terminated before it started end at once.
    TDelayModuleList empty;
    QPointer<TDelayModuleThread> idle = new TDelayModuleThread(&empty, {}, false);
    QPointer<TDelayModuleThread> never = Drain(true);
    never->Terminate();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !idle && !never; }, DrainMs));
    EXPECT_EQ(started.size(), 1u);
}

}  // namespace
