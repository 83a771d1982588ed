// Places of the title-bar and home-page buttons, the new badge and the click rule.
#include "shell/bars/uButtonBarLayout.h"

#include <gtest/gtest.h>

using namespace shell;

TEST(ButtonBarLayout, TitleBarFitsWhatEndsClearOfTheAllFunctionsButton) {
    struct Case {
        int parent;
        QList<int> widths;
        QList<int> lefts;
        QList<bool> visible;
        int available, scroll;
    };
    const Case cases[] = {
        {480, {60, 60, 60, 60, 60}, {78, 146, 214, 282, 350}, {true, true, true, true, false}, 342, 410},
        {500, {60, 60, 60, 60, 60}, {78, 146, 214, 282, 350}, {true, true, true, true, true}, 410, 0},
        // The boundary is strict: 420 - 60 - 18 = 342 is not greater than 282 + 60.
        {420, {60, 60, 60, 60}, {78, 146, 214, 282}, {true, true, true, false}, 274, 342},
        {100, {60, 60}, {78, 146}, {false, false}, 0, 206},
        {800, {}, {}, {}, 0, 0},
        // Each button's own width moves it and decides it; a narrow one
        // after a wide one lands on it and leaves the edge where it was.
        {400, {72, 40, 72}, {90, 106, 250}, {true, true, false}, 162, 322},
    };
    for (const Case& c : cases) {
        const TTitleBarLayout l = LayoutTitleBar(c.parent, c.widths);
        ASSERT_EQ(l.Slots.size(), c.lefts.size());
        for (int i = 0; i < c.lefts.size(); ++i) {
            EXPECT_EQ(l.Slots[i].Left, c.lefts[i]) << c.parent << " #" << i;
            EXPECT_EQ(l.Slots[i].Visible, c.visible[i]) << c.parent << " #" << i;
        }
        EXPECT_EQ(l.AvailableWidth, c.available) << c.parent;
        EXPECT_EQ(l.ScrollWidth, c.scroll) << c.parent;
    }
}

TEST(ButtonBarLayout, HomePageGroupsRowsCaptionsAndSeparators) {
    // W 80, H 70, parent 350: four per row; groups of 5, 4 and 1.
    const THomePageLayout l(350, 80, 70, {5, 4, 1});
    EXPECT_EQ(l.MaxPerLine(), 4);
    EXPECT_EQ(l.GroupHeight(5), 182);
    EXPECT_EQ(l.GroupHeight(4), 111);
    EXPECT_EQ(l.GroupHeight(0), 40);
    struct Case {
        int group, index;
        QPoint expected;
    };
    const Case cases[] = {
        {0, 0, {20, 50}},  {0, 3, {263, 50}}, {0, 4, {20, 121}},
        {1, 0, {20, 232}}, {1, 3, {263, 232}}, {2, 0, {20, 343}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.CalcButtonPos(c.group, c.index), c.expected) << c.group << "/" << c.index;
    // A caption's lower edge 5 above its first row, the separator 15 above the caption.
    EXPECT_EQ(l.GroupCaptionTop(0, 14), 31);
    EXPECT_EQ(l.GroupCaptionTop(1, 14), 213);
    EXPECT_EQ(THomePageLayout::SeparatorTop(213), 198);
    EXPECT_EQ(l.SeparatorWidth(), 340);
}

TEST(ButtonBarLayout, HomePageKeepsOneColumnInANarrowParent) {
    const THomePageLayout narrow(60, 80, 70, {3});
    EXPECT_EQ(narrow.MaxPerLine(), 1);
    EXPECT_EQ(narrow.CalcButtonPos(0, 2), QPoint(20, 50 + 2 * 71));
    EXPECT_EQ(narrow.GroupHeight(3), 3 * 71 + 40);
    // Before the first layout the size is 0: one pixel per column.
    EXPECT_EQ(THomePageLayout(350, 0, 0, {}).MaxPerLine(), 330);
}

TEST(ButtonBarLayout, NewBadgeUpToTheDayOfTheTimeout) {
    const QDate today(2024, 3, 10);
    struct Case {
        bool isNew;
        QDateTime timeout;
        bool shows;
    };
    const Case cases[] = {
        {true, QDateTime(QDate(2024, 3, 10), QTime(0, 0)), true},
        {true, QDateTime(QDate(2024, 3, 10), QTime(18, 0)), true},
        {true, QDateTime(QDate(2024, 3, 9), QTime(23, 59)), false},
        {true, QDateTime(), false},
        {false, QDateTime(QDate(2030, 1, 1), QTime(0, 0)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowsNewBadge(c.isNew, c.timeout, today), c.shows) << c.timeout.toString().toStdString();
}

TEST(ButtonBarLayout, ClickStartsAModuleOrRequestsAnEdit) {
    using A = TControlClickAction;
    struct Case {
        bool enabled;
        TButtonStatus status;
        TModifyType type;
        bool right;
        A expected;
    };
    const Case cases[] = {
        {true, bsNormal, mtNone, true, A::ModuleClick},
        {true, bsNormal, mtNone, false, A::None},
        {false, bsNormal, mtNone, true, A::None},
        {true, bsModify, mtDelete, true, A::ModifyRemove},  // a title button while editing
        {true, bsModify, mtAdd, false, A::ModifyAdd},       // rights play no part while editing
        {true, bsModify, mtSelected, true, A::ModifyRemove},
        {false, bsModify, mtSelected, true, A::None},       // a home button already in the title bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlClickAction(c.enabled, c.status, c.type, c.right), c.expected)
            << c.enabled << c.status << c.type << c.right;
}
