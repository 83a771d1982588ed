// The two module-button bars on the offscreen platform: what they load, where
// the buttons go, and what a click with the real mouse does.
#include "../KoxMainSupport.h"

#include "shell/bars/uImage.h"
#include "shell/bars/uMainButtonManager.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/bars/uUpdateLock.h"

#include <optional>

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

using namespace shell;
using namespace koxmaintest;
using testinput::TMouse;

namespace {

// Collects what a manager reports: each module click in order, and each modify click with whether
// it asked to add (true) or remove (false).
struct TClicks {
    QList<TModuleItem*> Modules;
    QList<std::pair<TModuleItem*, bool>> Modifies;
};

// Hooks both click callbacks of a title or home manager to the recorder. The lambdas hold a
// reference to clicks, so it must outlive their use.
template <typename M>
void Record(M& manager, TClicks& clicks) {
    manager.OnModuleClick = [&clicks](QObject*, TModuleItem* m) { clicks.Modules << m; };
    manager.OnModifyClick = [&clicks](TModuleItem* m, bool add) { clicks.Modifies << std::make_pair(m, add); };
}

class Bars : public ::testing::Test {
protected:
    // Loads the registries from the test program folder and shows a 1022 x 560 host, so the
    // buttons have a shown parent and real mouse clicks reach them.
    void SetUp() override {
        folder.LoadRegistries();
        host.resize(1022, 560);
        host.show();
    }
    // The title list is shared by all tests, so each one empties it at its end.
    void TearDown() override { TitleList().Clear(); }

    // Rebuilds the title list from product numbers, giving each one its place in the given order.
    void UseTitles(std::initializer_list<int> products) {
        TitleList().Clear();
        int i = 0;
        for (int p : products)
            TitleList().Add(Id(p), i++);
    }
    QList<QString> Ids(const TControlManager& m) const {
        QList<QString> ids;
        for (int i = 0; i < m.Count(); ++i)
            ids << m.Items(i)->ObjectRef()->ModuleID();
        return ids;
    }
    // The manager's button for a product, or null when it has none for it.
    TImageButtonEx* Button(const TControlManager& m, int product) const {
        TImageButtonEx* b = nullptr;
        m.CheckControlExist(Id(product), b);
        return b;
    }
    // Clicks at the button's centre, mapped into the host for the mouse.
    void Click(TImageButtonEx* b) { mouse.Click(TMouse::At(b, b->rect().center())); }

    TProgramFolder folder;
    QWidget host;
    TMouse mouse{&host};
};

}  // namespace

TEST_F(Bars, TitleBarFollowsTheTitleListAndLeavesOutAModuleWithoutItsPicture) {
    UseTitles({3, 99, 6, 1, 4});
    TTitleButtonsManager title;
    title.SetParent(&host);
    title.LoadControls();
    // Only products 3, 1 and 4 get buttons, in title-list order. The log shows that one product
    // was left out because a resource was missing.
    EXPECT_EQ(Ids(title), (QList<QString>{Id(3), Id(1), Id(4)}));
    EXPECT_TRUE(folder.Log().contains(QStringLiteral("TControlManager.CreateButton ERROR: 博客: Resource MODULE_NOT_PAINTED not found")))
        << folder.Log().toStdString();
    // Nothing of the failed button stays on the bar.
    EXPECT_EQ(host.findChildren<TImageButtonEx*>().size(), 3);

    title.RefreshPositions();
    // Buttons sit 80 apart (72 wide plus 8), starting at x 90, with y 21.
    ASSERT_EQ(Button(title, 3)->size(), QSize(72, 63));
    EXPECT_EQ(Button(title, 3)->pos(), QPoint(90, 21));
    EXPECT_EQ(Button(title, 1)->pos(), QPoint(170, 21));
    EXPECT_EQ(Button(title, 4)->pos(), QPoint(250, 21));
    // 322 is the right edge of the last button, 250 + 72. With everything shown, nothing needs to
    // scroll.
    EXPECT_EQ(title.AvailableWidth(), 322);
    EXPECT_EQ(title.ScrollWidth(), 0);
    EXPECT_EQ(Button(title, 1)->Caption(), QStringLiteral("求购信息"));
}

TEST_F(Bars, TitleBarHidesWhatDoesNotFitAndAnAddedButtonWaitsForTheLayout) {
    UseTitles({3, 1, 4});
    host.resize(350, 112);
    TTitleButtonsManager title;
    title.SetParent(&host);
    title.LoadControls();
    title.RefreshPositions();
    EXPECT_TRUE(IsShown(Button(title, 1)));
    EXPECT_FALSE(IsShown(Button(title, 4)));
    // At width 350 only 3 and 1 fit. 242 is button 1's right edge (170 + 72), and 322 is the edge
    // all three would need.
    EXPECT_EQ(title.AvailableWidth(), 242);
    EXPECT_EQ(title.ScrollWidth(), 322);

    // A button is appended only for a configured product that is not already on the bar. The other
    // two calls change nothing.
    title.AddButton(Id(5));
    title.AddButton(Id(3));   // has one
    title.AddButton(Id(99));  // not configured
    EXPECT_EQ(Ids(title), (QList<QString>{Id(3), Id(1), Id(4), Id(5)}));
    host.resize(600, 112);
    // After a resize, the new button stays hidden until the next RefreshPositions places it.
    EXPECT_FALSE(IsShown(Button(title, 5)));
    title.RefreshPositions();
    EXPECT_TRUE(IsShown(Button(title, 5)));
    // 402 is the fourth button's right edge, 330 + 72.
    EXPECT_EQ(title.AvailableWidth(), 402);

    // A layout shows again what VisibleControl hid.
    title.VisibleControl(Id(1), false);
    EXPECT_TRUE(IsShown(Button(title, 1)));
}

TEST_F(Bars, AClickStartsTheModuleOnlyWithItsRight) {
    UseTitles({3, 1});
    // Rights are stored for product 3 only.
    AppParams.Rights = StoredRights({{3, 1}});
    TTitleButtonsManager title;
    title.SetParent(&host);
    title.LoadControls();
    title.RefreshPositions();
    TClicks clicks;
    Record(title, clicks);
    EXPECT_FALSE(Button(title, 1)->HasRight());

    Click(Button(title, 3));
    Click(Button(title, 1));
    // A click on a button without its right raises no module click, so only button 3's reaches the
    // recorder.
    EXPECT_EQ(clicks.Modules, QList<TModuleItem*>{Module(3)});

    // Editing: a title button asks to be removed, rights or not.
    title.ChangeStatus(bsModify, mtDelete);
    Click(Button(title, 1));
    ASSERT_EQ(clicks.Modifies.size(), 1);
    EXPECT_EQ(clicks.Modifies[0], std::make_pair(Module(1), false));
    EXPECT_EQ(clicks.Modules.size(), 1);
}

TEST_F(Bars, HomeButtonsAskToBeAddedUntilTheyAreInTheTitleBar) {
    TMainButtonManager home;
    home.SetParent(&host);
    home.LoadControls();
    home.RefreshPositions();
    TClicks clicks;
    Record(home, clicks);
    // In add mode the first click asks to add module 4. Once EnableControl(false) disables the
    // button and marks it mtSelected, the second click raises nothing.
    home.ChangeStatus(bsModify, mtAdd);
    Click(Button(home, 4));
    home.EnableControl(Id(4), false);
    EXPECT_EQ(Button(home, 4)->ModifyType(), mtSelected);
    Click(Button(home, 4));
    ASSERT_EQ(clicks.Modifies.size(), 1);
    EXPECT_EQ(clicks.Modifies[0], std::make_pair(Module(4), true));
    // Enabling it again turns its edit type back to mtAdd.
    home.EnableControl(Id(4), true);
    EXPECT_EQ(Button(home, 4)->ModifyType(), mtAdd);
}

TEST_F(Bars, AButtonRemovedFromItsOwnClickIsFreedAfterIt) {
    UseTitles({3, 1, 4});
    TTitleButtonsManager title;
    title.SetParent(&host);
    title.LoadControls();
    title.RefreshPositions();
    title.ChangeStatus(bsModify, mtDelete);
    // The callback removes the very button being clicked and lays out the bar again while its
    // click is still running.
    title.OnModifyClick = [&](TModuleItem* m, bool) {
        title.DeleteControl(m->ModuleID());
        title.RefreshPositions();
    };
    QPointer<TImageButtonEx> clicked = Button(title, 1);
    Click(clicked);
    // The button leaves the list and is hidden at once, but its widget is freed only when deferred
    // deletes run, after the click has returned.
    ASSERT_TRUE(clicked) << "freed under its own click";
    EXPECT_FALSE(IsShown(clicked));
    EXPECT_EQ(Ids(title), (QList<QString>{Id(3), Id(4)}));
    // Button 4 moves into button 1's old place.
    EXPECT_EQ(Button(title, 4)->pos(), QPoint(170, 21));
    RunDeferredDeletes();
    EXPECT_FALSE(clicked);

    // Clearing the whole bar from a click works the same way.
    title.OnModifyClick = [&](TModuleItem*, bool) { title.ClearControls(); };
    QPointer<TImageButtonEx> other = Button(title, 3);
    Click(other);
    // ClearControls empties the manager at once. As before, the clicked widget lives on until
    // deferred deletes run.
    EXPECT_EQ(title.Count(), 0);
    RunDeferredDeletes();
    EXPECT_FALSE(other);
}

TEST_F(Bars, HomePageGroupsUnderCaptionsAndSeparators) {
    host.resize(350, 560);
    TMainButtonManager home;
    home.SetParent(&host);
    home.LoadControls();
    home.RefreshPositions();
    // Group A3 has no visible module; product 7 lost its button for want of its picture.
    const QList<QLabel*> captions = home.GroupCaptions();
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[0]->text(), QStringLiteral("采购管理"));
    EXPECT_EQ(captions[1]->text(), QStringLiteral("库存与订单"));
    EXPECT_FALSE(Button(home, 7));
    EXPECT_FALSE(Button(home, 8));

    // Buttons 96 x 87, three to a row; group A1 counts its three modules.
    ASSERT_EQ(Button(home, 1)->size(), QSize(96, 87));
    EXPECT_EQ(home.MaxPerLine(), 3);
    EXPECT_EQ(Button(home, 1)->pos(), QPoint(20, 50));
    EXPECT_EQ(Button(home, 2)->pos(), QPoint(117, 50));
    // Top of the second group's first row: 10 at the top, 128 for group A1 (one row of 88 plus its
    // 40-pixel caption band), then 40 for this group's own caption band.
    const int second = 10 + (88 + 40) + 40;
    EXPECT_EQ(Button(home, 3)->pos(), QPoint(20, second));
    EXPECT_EQ(Button(home, 6)->pos(), QPoint(20, second + 88));
    EXPECT_EQ(Button(home, 9)->pos(), QPoint(117, second + 88));
    // BottonPosition is one button height, 87, below the top of the lowest row, which lies three
    // row steps under the second group's first row.
    EXPECT_EQ(home.BottonPosition(), second + 3 * 88 + 87);

    const QList<TImage*> lines = home.Seperators();
    ASSERT_EQ(lines.size(), 2);
    // The first group's separator is not shown.
    EXPECT_FALSE(IsShown(lines[0]));
    EXPECT_EQ(captions[0]->y() + captions[0]->height(), 45);
    // 128 is group A1's height, so each caption's lower edge stays 5 above its group's first row
    // (50 - 5, 178 - 5).
    EXPECT_EQ(captions[1]->y() + captions[1]->height(), 45 + 128);
    // The second separator is 15 above its caption, 340 wide (the 350 parent less 10) and 2 high.
    EXPECT_EQ(lines[1]->geometry(), QRect(0, captions[1]->y() - 15, 340, 2));

    // Clearing frees the buttons only.
    home.ClearControls();
    RunDeferredDeletes();
    EXPECT_EQ(host.findChildren<TImageButtonEx*>().size(), 0);
    // The two captions stay on as children of the host.
    EXPECT_EQ(host.findChildren<QLabel*>().size(), 2);
}

TEST_F(Bars, ARightsDocumentRetestsEveryButton) {
    TMainButtonManager home;
    home.SetParent(&host);
    home.LoadControls();
    // With no rights loaded, button 3 has no right. A new rights document sets every button's
    // right afresh: 3 and 5 get theirs, while 4 gets none.
    EXPECT_FALSE(Button(home, 3)->HasRight());
    home.SetRightString(StoredRights({{3, 0}, {5, 0}}));
    EXPECT_TRUE(Button(home, 3)->HasRight());
    EXPECT_TRUE(Button(home, 5)->HasRight());
    EXPECT_FALSE(Button(home, 4)->HasRight());
}

// Locks on one widget are counted. Painting is off while any of them is held and comes back only
// when the depth returns to 0.
TEST(UpdateLock, NestedLocksResumePaintingAtTheOutermost) {
    testinput::App();
    QWidget w;
    {
        TWindowUpdateLock outer(&w);
        {
            TWindowUpdateLock inner(&w);
            EXPECT_EQ(TWindowUpdateLock::Depth(&w), 2);
            EXPECT_FALSE(w.updatesEnabled());
        }
        EXPECT_FALSE(w.updatesEnabled());
    }
    EXPECT_TRUE(w.updatesEnabled());
    EXPECT_EQ(TWindowUpdateLock::Depth(&w), 0);

    // A window that was not painting stays so; one freed under its lock is forgotten.
    w.setUpdatesEnabled(false);
    { TWindowUpdateLock lock(&w); }
    // A lock on a widget that already had updates off does not turn them on when it ends.
    EXPECT_FALSE(w.updatesEnabled());
    auto* gone = new QWidget;
    TWindowUpdateLock lock(gone);
    delete gone;
    // Deleting the widget under its lock drops its entry, so Depth reports 0 for the freed
    // pointer.
    EXPECT_EQ(TWindowUpdateLock::Depth(gone), 0);
}

// A child locked inside its parent's lock, or the other way round, in
// either order of release: both paint again once both locks have ended.
TEST(UpdateLock, AParentAndItsChildPaintAgainWhateverTheOrder) {
    testinput::App();
    struct Case {
        const char* name;
        bool parentFirst;         // which is locked first
        bool releaseParentFirst;  // which lock ends first
    } cases[] = {{"parent, then child; child ends first", true, false},
                 {"parent, then child; parent ends first", true, true},
                 {"child, then parent; parent ends first", false, true},
                 {"child, then parent; child ends first", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        auto* child = new QWidget(&parent);
        auto* grandchild = new QWidget(child);
        // std::optional lets each lock start and end at a chosen point, in either order.
        std::optional<TWindowUpdateLock> parentLock, childLock;
        if (c.parentFirst) {
            parentLock.emplace(&parent);
            childLock.emplace(child);
        } else {
            childLock.emplace(child);
            parentLock.emplace(&parent);
        }
        EXPECT_FALSE(child->updatesEnabled());
        if (c.releaseParentFirst)
            parentLock.reset();
        else
            childLock.reset();
        // After either lock ends, the child still does not paint while the other lock is held.
        EXPECT_FALSE(child->updatesEnabled()) << "one lock still holds it";
        parentLock.reset();
        childLock.reset();
        EXPECT_TRUE(parent.updatesEnabled());
        EXPECT_TRUE(child->updatesEnabled());
        // The grandchild was never locked itself, and it paints again too once both locks are
        // gone.
        EXPECT_TRUE(grandchild->updatesEnabled());
    }
}
