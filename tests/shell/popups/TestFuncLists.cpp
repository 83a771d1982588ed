// The all-functions and more-functions lists on the offscreen platform.
#include "../KoxMainSupport.h"

#include "shell/bars/uTitleButtonManager.h"
#include "shell/popups/ufrmAllFuncs.h"
#include "shell/popups/ufrmMoreFuncs.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace shell;
using namespace koxmaintest;
using testinput::TMouse;

namespace {

// SetUp loads the registries into the program folder; TearDown empties the title list, so title
// modules added by one test never reach the next.
class Lists : public ::testing::Test {
protected:
    void SetUp() override { folder.LoadRegistries(); }
    void TearDown() override { TitleList().Clear(); }

    // Returns the entry whose ModuleID equals Id(product), or nullptr when there is none, so
    // EXPECT_FALSE on the result checks that no entry exists.
    static TFuncEntry* Entry(const QList<TFuncEntry*>& entries, int product) {
        for (TFuncEntry* e : entries)
            if (e->ModuleID == Id(product))
                return e;
        return nullptr;
    }
    static QStringList Texts(const QList<TFuncEntry*>& entries) {
        QStringList t;
        for (TFuncEntry* e : entries)
            t << e->text();
        return t;
    }

    TProgramFolder folder;
    // Each OnModuleClick as sender and module, in arrival order.
    QList<std::pair<QObject*, TModuleItem*>> clicks;
};

}  // namespace

TEST_F(Lists, AllFunctionsByGroupGreyWithoutTheRight) {
    // Rights for modules 1 and 3 only; every other visible module is built grey with Tag -1.
    AppParams.Rights = StoredRights({{1, 0}, {3, 0}});
    TfrmAllFuncs list;
    // Every group keeps its title, also the one with nothing visible.
    QStringList titles;
    for (QLabel* l : list.GroupTitles())
        titles << l->text();
    EXPECT_EQ(titles, (QStringList{"采购管理", "库存与订单", "即将推出"}));
    const QList<TFuncEntry*> entries = list.Entries();
    EXPECT_EQ(entries.size(), 13) << "every visible module, pictures or not";
    EXPECT_FALSE(Entry(entries, 8));
    EXPECT_EQ(Entry(entries, 1)->Tag, 0);
    EXPECT_EQ(Entry(entries, 3)->Tag, 0);
    EXPECT_EQ(Entry(entries, 2)->Tag, -1);
    // Grey entries are painted in 0x999999.
    EXPECT_EQ(Entry(entries, 2)->palette().color(QPalette::WindowText), QColor(0x99, 0x99, 0x99));

    const QSize text = CaptionSize(list.font(), QStringLiteral("求购信息"));
    EXPECT_EQ(text.height(), 12) << "9 points at 96 dots per inch";
    // An entry is its caption's text size plus 10 wide and 5 high, at the layout's first place 18,
    // 35.
    EXPECT_EQ(Entry(entries, 1)->geometry(), QRect(QPoint(18, 35), text + QSize(10, 5)));
    // The first entry of the next group starts a row of its own, 30 lower.
    EXPECT_EQ(Entry(entries, 3)->pos(), QPoint(18, 35 + text.height() + 5 + 30));
    // The last group has no entries: the window still holds its title and line.
    const QLabel* last = list.GroupTitles().last();
    int lowest = 0;
    for (TFuncEntry* e : entries)
        lowest = std::max(lowest, e->y());
    EXPECT_GT(last->y(), lowest);
    // Same sum as the layout's empty last group: title bottom, 3 to the line, 1 for it, 10 below.
    EXPECT_EQ(list.height(), last->y() + last->height() + 3 + 1 + 10);
}

TEST_F(Lists, AnEntryWithTheRightLightsUpAndStartsItsModuleOnce) {
    AppParams.Rights = StoredRights({{3, 0}});
    TfrmAllFuncs list;
    list.OnModuleClick = [this](QObject* s, TModuleItem* m) { clicks << std::make_pair(s, m); };
    // SetMainRight fixes the right edge and ShowAt the top, so the window's left is 900 less its
    // width.
    list.SetMainRight(900);
    list.ShowAt(100);
    EXPECT_EQ(list.geometry().right() + 1, 900);
    TMouse mouse(&list);
    TFuncEntry* grey = Entry(list.Entries(), 4);
    TFuncEntry* granted = Entry(list.Entries(), 3);

    // Without the right the entry does not light, its click reports nothing, and the list stays
    // open.
    mouse.Move(TMouse::At(grey, {3, 3}));
    EXPECT_FALSE(grey->Lit());
    mouse.Click(TMouse::At(grey, {3, 3}));
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_TRUE(list.isVisible());

    mouse.Move(TMouse::At(granted, {3, 3}));
    EXPECT_TRUE(granted->Lit());
    // A granted click reports a null sender with module 3, once, and hides the list.
    mouse.Click(TMouse::At(granted, {3, 3}));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], std::make_pair(static_cast<QObject*>(nullptr), Module(3)));
    EXPECT_FALSE(list.isVisible());
}

TEST_F(Lists, BuiltAgainTheListFollowsNewRights) {
    TfrmAllFuncs list;
    EXPECT_EQ(Entry(list.Entries(), 4)->Tag, -1);
    AppParams.Rights = StoredRights({{4, 0}});
    // BuildModuleList reads the rights again; deferred deletes run before counting, so entries
    // removed by the rebuild are gone and the count is back to 13.
    list.BuildModuleList();
    RunDeferredDeletes();
    EXPECT_EQ(list.Entries().size(), 13);
    EXPECT_EQ(Entry(list.Entries(), 4)->Tag, 0);
}

TEST_F(Lists, MoreFunctionsShowsTheTitleModulesThatDidNotFit) {
    // Five title modules in order 1, 3, 8, 4, 5, with their positions as the second value.
    int i = 0;
    for (int p : {1, 3, 8, 4, 5})
        TitleList().Add(Id(p), i++);
    QWidget bar;
    bar.resize(350, 112);
    TTitleButtonsManager title;
    title.SetParent(&bar);
    title.LoadControls();
    title.RefreshPositions();  // room for two of the five buttons

    TfrmMoreFuncs more;
    // RefreshModuleList returns the number of entries it built: two, with three buttons left out
    // of the bar.
    EXPECT_EQ(more.RefreshModuleList(&title), 2);
    const QList<TFuncEntry*> entries = more.Entries();
    // Captions are shown with two leading spaces.
    EXPECT_EQ(Texts(entries), (QStringList{"  订单管理", "  网上商店"}));
    const int h = 12 + 5;
    // 121 wide as EntryWidth of a 131 layout, 5 from the left, rows h + 5 apart.
    EXPECT_EQ(entries[0]->geometry(), QRect(5, 5, 121, h));
    EXPECT_EQ(entries[1]->geometry(), QRect(5, 5 + h + 5, 121, h));
    // The height is the last entry's top, 5 + h + 5, plus 25.
    EXPECT_EQ(more.height(), 5 + h + 5 + 25);

    // A wider bar shows them all: the list empties.
    bar.resize(1022, 112);
    title.RefreshPositions();
    EXPECT_EQ(more.RefreshModuleList(&title), 0);
    // With no title manager the list is empty too.
    EXPECT_EQ(more.RefreshModuleList(nullptr), 0);
}
