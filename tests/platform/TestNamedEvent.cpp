/*
 * Tests NamedEvent inside a temporary runtime folder. The first Create for a name owns the event:
 * it gets a descriptor and can Wait. Later Create or Open calls attach and can only Set. A signal
 * is auto-reset, and repeated Sets merge into one. Once the owner is gone, whether reset or
 * killed, the name has no live event and the next Create owns it afresh.
 */
#include "platform/NamedEvent.h"

#include "Helpers.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <poll.h>

using platform::NamedEvent;
using testing_support::HoldingChild;
using testsupport::ScopedRuntimeDir;

namespace {

class NamedEventTest : public ::testing::Test {
protected:
    // Declared before name so that the folder exists for the whole test and is removed after the
    // events.
    ScopedRuntimeDir runtime;
    // Names may hold any text; only a digest reaches the file system.
    const QString name = QStringLiteral("1001 实例/../\"x\"");
};

TEST_F(NamedEventTest, FirstCreateOwnsSecondAttaches) {
    // Starts true so that the test sees Create write false for a new event.
    bool exists = true;
    auto owner = NamedEvent::Create(name, &exists);
    ASSERT_TRUE(owner);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(owner->IsOwner());
    EXPECT_GE(owner->Fd(), 0);

    auto second = NamedEvent::Create(name, &exists);
    ASSERT_TRUE(second);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(second->IsOwner());
    // A handle that attached has no descriptor, and Wait(0) returns false at once.
    EXPECT_EQ(second->Fd(), -1);
    EXPECT_FALSE(second->Wait(0));

    // Files carry the digest, never the name.
    for (const QString& entry : QDir(runtime.Path()).entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(entry.startsWith(QLatin1String("ev-"))) << entry.toStdString();
}

TEST_F(NamedEventTest, SetIsAutoResetAndSeveralSetsAreOneSignal) {
    bool exists = false;
    auto owner = NamedEvent::Create(name, &exists);
    auto other = NamedEvent::Open(name);
    ASSERT_TRUE(owner && other);

    EXPECT_FALSE(owner->Wait(0));  // created not signalled
    ASSERT_TRUE(other->Set());
    // POLLIN readiness on the owner's descriptor shows a pending Set, which Wait then clears.
    pollfd p{owner->Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);  // the descriptor wakes a notifier
    EXPECT_TRUE(owner->Wait(10000));
    EXPECT_FALSE(owner->Wait(0));  // consumed

    // Five Sets before a Wait give one signal, so the second Wait(0) finds nothing.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(other->Set());
    EXPECT_TRUE(owner->Wait(10000));
    EXPECT_FALSE(owner->Wait(0));

    // The owner may signal itself too.
    ASSERT_TRUE(owner->Set());
    EXPECT_TRUE(owner->Wait(0));
}

TEST_F(NamedEventTest, ManySetsNeverFailOnAFullQueue) {
    bool exists = false;
    auto owner = NamedEvent::Create(name, &exists);
    auto other = NamedEvent::Open(name);
    ASSERT_TRUE(owner && other);
    // Ten thousand Sets with no Wait in between must each return true and still merge into a
    // single signal.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(other->Set()) << i;
    EXPECT_TRUE(owner->Wait(0));
    EXPECT_FALSE(owner->Wait(0));
}

TEST_F(NamedEventTest, WaitTimesOutWithoutSignal) {
    bool exists = false;
    auto owner = NamedEvent::Create(name, &exists);
    ASSERT_TRUE(owner);
    EXPECT_FALSE(owner->Wait(0));
    EXPECT_FALSE(owner->Wait(30));
}

TEST_F(NamedEventTest, OpenNeedsALiveOwner) {
    // Open fails with no owner. Inside the block it also fails for any other name.
    EXPECT_EQ(NamedEvent::Open(name), nullptr);
    {
        bool exists = false;
        auto owner = NamedEvent::Create(name, &exists);
        EXPECT_NE(NamedEvent::Open(name), nullptr);
        EXPECT_EQ(NamedEvent::Open(name + QStringLiteral("x")), nullptr);
    }
    // The owner removed its files on the way out.
    EXPECT_EQ(NamedEvent::Open(name), nullptr);
    // The check includes hidden and system entries, so no leftover file of any kind is allowed.
    EXPECT_TRUE(QDir(runtime.Path()).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(NamedEventTest, HandleOfDeadOwnerCannotSet) {
    bool exists = false;
    auto owner = NamedEvent::Create(name, &exists);
    auto other = NamedEvent::Open(name);
    ASSERT_TRUE(other);
    // Once the owner is destroyed, a handle opened earlier can no longer signal, and Set reports
    // false.
    owner.reset();
    EXPECT_FALSE(other->Set());
}

TEST_F(NamedEventTest, KilledOwnerLeavesNoLiveEvent) {
    // The child process creates the event and keeps it in a static so it stays alive until Kill.
    // The lambda returns true only when the child became the owner.
    HoldingChild child([this] {
        bool exists = true;
        static std::unique_ptr<NamedEvent> held;  // lives until the child is killed
        held = NamedEvent::Create(name, &exists);
        return held && !exists;
    });
    ASSERT_TRUE(child.Started());

    bool exists = false;
    // While the child lives, this Create attaches and its Set goes to the child's event. After
    // Kill, neither that signal nor the child's files may carry over to the next owner.
    auto whileAlive = NamedEvent::Create(name, &exists);
    EXPECT_TRUE(exists);
    ASSERT_TRUE(whileAlive->Set());
    whileAlive.reset();

    child.Kill();  // its files stay behind, but nobody holds them
    EXPECT_EQ(NamedEvent::Open(name), nullptr);
    auto next = NamedEvent::Create(name, &exists);
    ASSERT_TRUE(next);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(next->IsOwner());
    EXPECT_FALSE(next->Wait(0));  // the dead owner's pending signal is gone
    auto opened = NamedEvent::Open(name);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->Set());
    EXPECT_TRUE(next->Wait(10000));
}

TEST_F(NamedEventTest, UnusableRuntimeFolderThrows) {
    // The folder is made readable and enterable by others, with no group rights. Under these
    // permissions Create must throw platform::Error instead of returning an event.
    ASSERT_TRUE(QFile::setPermissions(runtime.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
    bool exists = false;
    EXPECT_THROW(NamedEvent::Create(name, &exists), platform::Error);
}

}  // namespace
