/*
 * Tests the form's layout arithmetic without widgets: resize hit zones, the centred window built
 * from a page size, the title-bar button positions and the frame polyline. Each test runs a table
 * of cases through one function and reports the failing case in its message.
 */
#include "browser/uFmBidBaseLayout.h"

#include <gtest/gtest.h>

using namespace browser;

namespace {

TEST(FmBidBaseLayout, HitTestTakesTheFirstZoneInOrder) {
    struct Case {
        QSize window;
        QPoint point;
        bool canResize;
        int code;
    };
    // In a 200x100 window the zones are 10 pixels deep: x = 190 is in the right zone and 189 is
    // not. (10, 5) lies past the corner's width, so it is only top.
    const Case cases[] = {
        {{200, 100}, {5, 5}, true, HTTOPLEFT},
        {{200, 100}, {195, 95}, true, HTBOTTOMRIGHT},
        {{200, 100}, {195, 5}, true, HTTOPRIGHT},
        {{200, 100}, {5, 95}, true, HTBOTTOMLEFT},
        {{200, 100}, {10, 5}, true, HTTOP},
        {{200, 100}, {5, 50}, true, HTLEFT},
        {{200, 100}, {190, 50}, true, HTRIGHT},
        {{200, 100}, {189, 50}, true, HTNOWHERE},
        {{200, 100}, {100, 99}, true, HTBOTTOM},
        {{200, 100}, {100, 100}, true, HTNOWHERE},  // the bottom edge itself is outside
        {{200, 100}, {100, 50}, true, HTNOWHERE},
        {{200, 100}, {5, 5}, false, HTNOWHERE},
        // 15 wide: the corner zones overlap; the earlier row wins.
        {{15, 100}, {7, 5}, true, HTTOPLEFT},
        {{15, 100}, {7, 95}, true, HTBOTTOMRIGHT},
        {{15, 100}, {7, 50}, true, HTLEFT},
        {{15, 100}, {12, 50}, true, HTRIGHT},
    };
    // The message prints the window and point, so a failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(BidHitTest(c.window, c.point, c.canResize), c.code)
            << c.window.width() << "x" << c.window.height() << " at " << c.point.x() << "," << c.point.y();
}

TEST(FmBidBaseLayout, PageSizeBecomesTheCentredWindowAndItsMinimum) {
    struct Case {
        std::int32_t height, width;
        QSize screen;
        QRect geometry;
    };
    // On 1920x1080, the 3003x2027 window centres at (1920 - 3003) / 2 = -541.5 and (1080 - 2027) /
    // 2 = -473.5, which truncate to -541 and -473. Negative page sizes give a 0x0 window at the
    // screen centre. INT32_MAX is clamped to MaxPageExtent on both axes.
    const Case cases[] = {
        {400, 600, {1920, 1080}, {659, 326, 602, 427}},
        {2000, 3001, {1920, 1080}, {-541, -473, 3003, 2027}},  // larger than the screen: toward zero
        {-100, -100, {800, 600}, {400, 300, 0, 0}},
        {INT32_MAX, INT32_MAX, {800, 600}, {400 - MaxPageExtent / 2, 300 - MaxPageExtent / 2, MaxPageExtent, MaxPageExtent}},
    };
    for (const auto& c : cases) {
        // BidTitleHeight is what gets added to the page height, with the frame.
        const TFormStyleGeometry g = FormStyleGeometry(c.height, c.width, BidTitleHeight, c.screen);
        EXPECT_EQ(g.Geometry, c.geometry) << c.height << "x" << c.width;
        // The minimum is always the window's own size.
        EXPECT_EQ(g.Minimum, c.geometry.size());
    }
}

TEST(FmBidBaseLayout, ButtonsAndFrame) {
    // The close button sits at 580 - 25 - 1 = 554; the minimise button sits at 554 - 25 + 1 = 530.
    const TBidSysButtons b = RepositionBidSysButtons(580, 25, 25);
    EXPECT_EQ(b.CloseLeft, 554);
    EXPECT_EQ(b.MinLeft, 530);  // overlaps the close button by one pixel
    // The frame is a closed polyline that ends where it starts. Its right and bottom lines lie at
    // width - 2 and height - 2.
    const QList<QPoint> expected{{0, 1}, {0, 98}, {198, 98}, {198, 1}, {0, 1}};
    EXPECT_EQ(FramePoints(QSize(200, 100)), expected);
}

}  // namespace
