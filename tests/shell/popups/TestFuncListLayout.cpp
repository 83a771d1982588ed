// Places in the two function lists and which title modules the more list shows.
#include "shell/popups/uFuncListLayout.h"

#include <gtest/gtest.h>

using namespace shell;

TEST(FuncListLayout, AllFunctionsRowsWrapBeforeTheRightMargin) {
    // NextItemPos moves a cursor, and GroupTitleTop, ItemSize and WindowHeight read it, so the
    // calls below must stay in this order.
    TAllFuncsLayout l(269);
    EXPECT_EQ(l.GroupTitleTop(), 15);
    const QSize entry(60, 17);
    struct Step {
        int index;
        QPoint at;
    };
    // Entries 60 wide step by 65, so x goes 18, 83, 148. A fourth at 213 plus 60 plus 5 passes
    // 264, so it wraps to a row 22 lower: 17 high plus 5.
    const Step first[] = {{0, {18, 35}}, {1, {83, 35}}, {2, {148, 35}}, {3, {18, 57}}};
    for (const Step& s : first)
        EXPECT_EQ(l.NextItemPos(s.index, entry), s.at) << s.index;
    EXPECT_EQ(l.ItemSize(), entry);
    // The next group: its title under the last row, its first entry 30 lower.
    EXPECT_EQ(l.GroupTitleTop(), 84);
    EXPECT_EQ(l.NextItemPos(0, entry), QPoint(18, 104));
    // 134 is the last entry's top, 104, plus 30.
    EXPECT_EQ(l.WindowHeight(), 134);
    // 99 = title top 84 + title height 12 + 3.
    EXPECT_EQ(TAllFuncsLayout::SeparatorTop(84, 12), 99);
    // 229 is 40 less than the width of 269.
    EXPECT_EQ(l.SeparatorWidth(), 229);
}

TEST(FuncListLayout, AllFunctionsWrapsWhenTheRowWouldEndWithinFivePixels) {
    struct Case {
        int width;
        QPoint second;
    };
    // After the first entry x is 83; the margin is 269 - 5 = 264.
    const Case cases[] = {{175, {83, 35}}, {176, {18, 57}}};
    // Adding 5 to the end: 83 + 175 + 5 = 263 stays under 264 and keeps the row, while 83 + 176 +
    // 5 = 264 reaches it and wraps.
    for (const Case& c : cases) {
        TAllFuncsLayout l(269);
        l.NextItemPos(0, {60, 17});
        EXPECT_EQ(l.NextItemPos(1, {c.width, 17}), c.second) << c.width;
    }
}

TEST(FuncListLayout, ALastGroupWithoutEntriesStaysInsideTheWindow) {
    TAllFuncsLayout l(269);
    l.NextItemPos(0, {60, 17});
    // A group without entries reports its separator's top; the next title top comes from the row
    // before it, 35 + 17 + 10 = 62, as 57 + 17 + 10 = 84 above.
    l.TitlePlaced(TAllFuncsLayout::SeparatorTop(l.GroupTitleTop(), 12));
    EXPECT_EQ(l.GroupTitleTop(), 62);
    // Height is the title top, the 12 of the title, 3 to the line, 1 for the line and 10 below it.
    EXPECT_EQ(l.WindowHeight(), 62 + 12 + 3 + 1 + 10);
    // Rows that go lower decide again.
    l.NextItemPos(0, {60, 17});
    // The entry lands 20 under the title at 82, and the height again follows the last entry's top
    // plus 30.
    EXPECT_EQ(l.WindowHeight(), 82 + 30);
}

TEST(FuncListLayout, MoreFunctionsOnePerRow) {
    TMoreFuncsLayout l(131);
    // The entry width is 10 less than 131, and entries start 5 from the left.
    EXPECT_EQ(l.EntryWidth(), 121);
    EXPECT_EQ(l.WindowHeight(), 25);
    // Rows are 22 apart: 17 high plus 5.
    EXPECT_EQ(l.NextItemPos(17), QPoint(5, 5));
    EXPECT_EQ(l.NextItemPos(17), QPoint(5, 27));
    EXPECT_EQ(l.NextItemPos(17), QPoint(5, 49));
    // 74 = last top 49 + 25, the same 25 as with no entry at all.
    EXPECT_EQ(l.WindowHeight(), 74);
}

TEST(FuncListLayout, InTitleBarOnlyWithAVisibleButtonOfExactlyThatModule) {
    const QString id = QStringLiteral("{A2C33E27-BF60-4825-BC3D-000000000003}");
    const QList<TTitleButtonRef> visible = {{true, id}};
    const QList<TTitleButtonRef> hidden = {{false, id}};
    const QList<TTitleButtonRef> otherCase = {{true, id.toLower()}};
    const QList<TTitleButtonRef> none;
    struct Case {
        const QList<TTitleButtonRef>* buttons;
        bool expected;
    };
    // A null button list counts as in the title bar, while an empty one does not; the id match is
    // case-sensitive, so the lower-case copy fails.
    const Case cases[] = {{&visible, true}, {&hidden, false}, {&otherCase, false}, {&none, false}, {nullptr, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsInTitleBar(c.buttons, id), c.expected);
}
