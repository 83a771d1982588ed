// The tab row: places from the margin, its width, the fit test and scrolling.
#include "shell/tabs/uPageStrip.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

// Tabs of the given widths, 26 high, side by side from the margin.
QList<QRect> Row(int margins, const QList<int>& widths, int space = 0) {
    QList<QRect> tabs;
    int x = margins;
    for (int w : widths) {
        tabs << QRect(x, 0, w, 26);
        x += w + space;
    }
    return tabs;
}

const QRect Client(0, 0, 300, 26);
const QList<int> Four = {100, 100, 100, 100};

}  // namespace

TEST(PageStrip, LeftsFromTheMarginKeepThoseBeforeTheFirstLaidOut) {
    EXPECT_EQ(PageTabLefts(2, 2, {100, 80, 60}, {5, 5, 5}, 1), (QList<int>{5, 104, 186}));
    EXPECT_EQ(PageTabLefts(2, 2, {100, 80, 60}, {5, 5, 5}, 0), (QList<int>{2, 104, 186}));
    EXPECT_EQ(PageTabLefts(-40, 0, {100, 80}, {0, 0}, 0), (QList<int>{-40, 60}));
}

TEST(PageStrip, WidthFromFirstLeftToLastRight) {
    EXPECT_EQ(PageTabsWidth({}), 0);
    EXPECT_EQ(PageTabsWidth(Row(2, {100})), 100);
    EXPECT_EQ(PageTabsWidth(Row(2, {100, 80}, 2)), 182);
}

TEST(PageStrip, InRectCountsCoincidingEdgesAndOnePixelMore) {
    struct Case {
        QList<QRect> tabs;
        int margins;
        bool calMargins, inside;
    };
    const Case cases[] = {
        {{}, 0, false, true},
        {Row(0, {100, 100}), 0, false, true},    // last right edge on the rect's edge
        {Row(1, {100, 100}), 1, false, false},   // one pixel beyond
        {Row(-1, {100, 100}), -1, false, true},  // widened by one on the left
        {Row(-2, {100, 100}), -2, false, false},
        {Row(-50, {100, 100}), -50, true, true}, // taken at its unscrolled place
        {Row(2, {100, 101}), 2, true, false},
        {Row(0, {100, 100, 100}), 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTabsInRect(QRect(0, 0, 200, 26), c.tabs, c.margins, c.calMargins), c.inside)
            << c.tabs.size() << " tabs, margin " << c.margins << " cal " << c.calMargins;
}

TEST(PageStrip, HeldScrollButtonsMoveTenPixelsUpToTheStops) {
    struct Case {
        int tag, margins;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {1, 2, -8},      {1, -100, -102}, {1, -102, std::nullopt},
        {2, -102, -92},  {2, -5, 2},      {2, 2, std::nullopt},
        {0, -50, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageScrollTick(c.tag, c.margins, Client, Row(c.margins, Four)), c.expected)
            << c.tag << " from " << c.margins;
    EXPECT_EQ(PageScrollTick(1, 2, Client, {}), std::nullopt);
}

TEST(PageStrip, FitClosesTheGapOnTheRight) {
    struct Case {
        int margins;
        QList<int> widths;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {-50, {100, 100}, 2},        // everything fits again: back to the start
        {-150, Four, -102},          // the last tab moves to 2 pixels before the end
        {-102, Four, std::nullopt},  // already there
        {2, {100}, std::nullopt},    // the first tab lies inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitPageTabs(Client, Row(c.margins, c.widths)), c.expected) << c.margins;
}

TEST(PageStrip, ScrollIntoViewMovesTheWholeRow) {
    struct Case {
        int index, margins;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {3, 2, -102},              // beyond the right end: the last tab ends 2 before it
        // Left of the start: the margin grows by the distance plus 2, which is
        // never above 2, and anything below 3 is 2: the row goes back to its start.
        {0, -102, 2},
        {1, -102, 2},
        {1, 2, std::nullopt},      // inside
        {-1, 2, std::nullopt},     {4, 2, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollPageIntoView(c.index, c.margins, Client, Row(c.margins, Four)), c.expected)
            << c.index << " at " << c.margins;
    // A tab ending on the client's right edge is inside.
    EXPECT_EQ(ScrollPageIntoView(2, 0, Client, Row(0, Four)), std::nullopt);
}

TEST(PageStrip, FitRectLeavesTheButtonsAtTheRightEnd) {
    EXPECT_EQ(PageFitRect(Client, 75), QRect(0, 0, 225, 26));
}
