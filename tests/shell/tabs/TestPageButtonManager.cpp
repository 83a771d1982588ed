// The page-tab row on the offscreen platform, driven by the real mouse.
#include "../KoxMainSupport.h"

#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"

#include <QFontMetrics>
#include <QPointer>
#include <gtest/gtest.h>

using namespace shell;
using namespace koxmaintest;
using testinput::TMouse;

namespace {

// Builds a temporary module item with the given id and caption; the fixture keeps it, so it
// outlives its tab.
std::unique_ptr<TModuleItem> Item(const QString& id, const QString& caption) {
    auto item = std::make_unique<TTempModuleItem>();
    item->SetModuleID(id);
    item->SetDisplayName(caption);
    return item;
}

// SetUp shows an 800 by 26 strip, sets margins to 2 and records the manager's events as text, then
// adds four tabs, each selected as it comes.
class Tabs : public ::testing::Test {
protected:
    void SetUp() override {
        strip.resize(800, 26);
        strip.show();
        manager = std::make_unique<TPageButtonManager>(&strip);
        manager->SetMargins(2);
        manager->OnChanged = [this](TPageButton*, int i) { events << QStringLiteral("changed %1").arg(i); };
        manager->OnClosed = [this](TPageButton*, int i) { events << QStringLiteral("closed %1").arg(i); };
        manager->OnCloseQuery = [this](TPageButton*, bool& can) {
            events << QStringLiteral("query");
            can = allowClose;
        };
        for (const char* c : {"首页", "求购信息", "库存管理", "订单"})
            items.push_back(Item(QStringLiteral("id-%1").arg(items.size()), QString::fromUtf8(c)));
        // The home tab is added with false as the third argument; the double-click test shows it
        // gets no close box.
        manager->Add(items[0].get(), true, false);
        for (std::size_t i = 1; i < items.size(); ++i)
            manager->Add(items[i].get(), true, true);
        // Events from the setup adds are dropped, so each test sees only its own.
        events.clear();
    }

    TPageButton* Tab(int i) const { return manager->Items(i); }
    QPoint CloseBox(TPageButton* tab) const {
        // The centre of the close box as PageCloseBox places it, vertically in the middle, for
        // this tab's size and close picture.
        return TMouse::At(tab, PageCloseBox(tab->size(), tab->Pictures().Close().size(), caMiddle).center());
    }
    // 12 pixels in and halfway down: inside the tab, left of its close box.
    QPoint Middle(TPageButton* tab) const { return TMouse::At(tab, QPoint(12, tab->height() / 2)); }
    QStringList Captions() const {
        QStringList c;
        for (int i = 0; i < manager->Count(); ++i)
            c << Tab(i)->Caption();
        return c;
    }

    TProgramFolder folder;
    QWidget strip;
    // Members are built in declaration order, so strip exists when mouse is built.
    TMouse mouse{&strip};
    std::vector<std::unique_ptr<TModuleItem>> items;
    // Declared after items, so it is destroyed before them and the tabs go before the module items
    // they show.
    std::unique_ptr<TPageButtonManager> manager;
    QStringList events;
    bool allowClose = true;
};

}  // namespace

TEST_F(Tabs, TheNewTabIsTheOnlySelectedOneSizedByItsCaption) {
    ASSERT_EQ(manager->Count(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Tab(i)->Selected()) << i;
    EXPECT_TRUE(Tab(3)->Selected());
    const QFontMetrics selected(Tab(3)->CaptionFont());
    // Width = caption advance in the selected font + 40, the 40-pixel background width used in
    // TestPageButtonPlan.
    EXPECT_EQ(Tab(3)->width(), selected.horizontalAdvance(QStringLiteral("订单")) + 40);
    EXPECT_EQ(Tab(3)->height(), 26);
    EXPECT_EQ(Tab(0)->x(), 2);
    // Tabs sit back to back from the margin of 2, without a gap.
    EXPECT_EQ(Tab(1)->x(), 2 + Tab(0)->width());
    // ButtonsWidth runs from the margin to the last tab's right edge.
    EXPECT_EQ(manager->ButtonsWidth(), Tab(3)->x() + Tab(3)->width() - 2);

    // Adding a module that has a tab only selects it.
    manager->Add(items[1].get(), true, true);
    EXPECT_EQ(manager->Count(), 4);
    EXPECT_TRUE(Tab(1)->Selected());
    EXPECT_FALSE(Tab(3)->Selected());
    EXPECT_EQ(events, QStringList{"changed 1"});
}

TEST_F(Tabs, TheCloseBoxClosesTheTabAndItsNeighbourBecomesCurrent) {
    mouse.Click(Middle(Tab(2)));
    ASSERT_TRUE(Tab(2)->Selected());
    events.clear();
    // A QPointer watches the tab through its own close.
    QPointer<TPageButton> closing = Tab(2);
    const int closedLeft = closing->x();
    mouse.Move(CloseBox(closing));
    // Moving onto the box sets ClickClose before the click arrives.
    EXPECT_TRUE(closing->ClickClose());
    mouse.Click(CloseBox(closing));

    EXPECT_EQ(Captions(), (QStringList{"首页", "求购信息", "订单"}));
    // Closed with its old index before the neighbour is selected.
    EXPECT_EQ(events, (QStringList{"query", "closed 2", "changed 1"}));
    EXPECT_TRUE(Tab(1)->Selected());
    // The next tab moves into the closed tab's place.
    EXPECT_EQ(Tab(2)->x(), closedLeft);
    ASSERT_TRUE(closing) << "freed under its own click";
    EXPECT_TRUE(closing->isHidden());
    RunDeferredDeletes();
    // Only the deferred deletes free the tab.
    EXPECT_FALSE(closing);
}

TEST_F(Tabs, AnUnselectedTabClosesFromItsBoxWithoutBeingSelectedFirst) {
    mouse.Move(Middle(Tab(1)));
    ASSERT_EQ(Tab(1)->Plan().Close, pcClose) << "the box shows under the mouse";
    mouse.Click(CloseBox(Tab(1)));
    // No change event: the selected last tab stays selected, now at index 2.
    EXPECT_EQ(events, (QStringList{"query", "closed 1"}));
    EXPECT_EQ(Captions(), (QStringList{"首页", "库存管理", "订单"}));
    EXPECT_TRUE(Tab(2)->Selected());
}

TEST_F(Tabs, TheCloseQueryCanKeepTheTab) {
    allowClose = false;
    mouse.Click(CloseBox(Tab(3)));
    EXPECT_EQ(events, QStringList{"query"});
    EXPECT_EQ(manager->Count(), 4);
    // A click off the box selects, and is asked about too.
    mouse.Click(Middle(Tab(1)));
    // A plain click is asked too, yet it selects with allowClose false: the answer holds back only
    // a close.
    EXPECT_EQ(events, (QStringList{"query", "changed 1", "query"}));
}

TEST_F(Tabs, ADoubleClickClosesAClosableTabWithoutAsking) {
    mouse.DoubleClick(Middle(Tab(1)));
    EXPECT_EQ(Captions(), (QStringList{"首页", "库存管理", "订单"}));
    // Only the click before it asked; the tab it selected went, its neighbour took over.
    EXPECT_EQ(events, (QStringList{"changed 1", "query", "closed 1", "changed 0"}));
    // The double click is also written to the program folder's log with the tab's index.
    EXPECT_TRUE(folder.Log().contains(QStringLiteral("dblclicked 1"))) << folder.Log().toStdString();

    events.clear();
    mouse.DoubleClick(Middle(Tab(0)));
    EXPECT_EQ(manager->Count(), 3) << "the home tab has no close box";
}

TEST_F(Tabs, ANewCaptionResizesTheTabAndMovesThoseAfterIt) {
    // The new caption follows the same caption-plus-40 width rule, and tab 2 moves to tab 1's new
    // right edge.
    manager->SetCaption(items[1].get(), QStringLiteral("求购信息 - 今日的全部求购与报价"));
    EXPECT_EQ(Tab(1)->width(), QFontMetrics(Tab(1)->CaptionFont()).horizontalAdvance(Tab(1)->Caption()) + 40);
    EXPECT_EQ(Tab(2)->x(), Tab(1)->x() + Tab(1)->width());
}

TEST_F(Tabs, ATabWithoutItsPicturesLeavesNothingBehind) {
    // A resource manager on a library file that does not exist, so the next tab's pictures cannot
    // load.
    InstallResManager(std::make_unique<TResManager>(folder.Path() + QStringLiteral("/none.dll")));
    auto extra = Item(QStringLiteral("id-extra"), QStringLiteral("新"));
    // Add throws EResNotFound; after the deferred deletes, neither the manager nor the strip keeps
    // a half-built tab.
    EXPECT_THROW(manager->Add(extra.get(), true, true), EResNotFound);
    RunDeferredDeletes();
    EXPECT_EQ(manager->Count(), 4);
    EXPECT_EQ(strip.findChildren<TPageButton*>().size(), 4);
}
