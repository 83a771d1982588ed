// Geometry of the form bases' frame: hit tests, button places, region, maximise steps.
#include "shell/forms/uFormFrame.h"

#include <gtest/gtest.h>

using namespace shell;

TEST(FormFrame, ResizeZonesCornersFirst) {
    // The cases pin the 15-pixel corner zone on a 300 x 200 form: at the top, x 0 to 14 answers
    // HTTOPLEFT and x 285 (300 - 15) to 299 answers HTTOPRIGHT, so (14,14) is a corner while
    // (284,14) is still the top edge and (0,15) already the left edge.
    const QSize form(300, 200);
    struct Case {
        QPoint p;
        int expected;
    };
    // (14,14) lies in both the top and the left band, and the corner wins. (15,15) and the centre
    // lie in no zone, so they get back the 99 passed as the last argument.
    const Case cases[] = {
        {{3, 3}, HTTOPLEFT},      {{14, 14}, HTTOPLEFT},  {{15, 0}, HTTOP},        {{150, 3}, HTTOP},
        {{296, 3}, HTTOPRIGHT},   {{284, 14}, HTTOP},     {{285, 14}, HTTOPRIGHT}, {{3, 100}, HTLEFT},
        {{0, 15}, HTLEFT},        {{296, 100}, HTRIGHT},  {{3, 196}, HTBOTTOMLEFT}, {{150, 196}, HTBOTTOM},
        {{296, 196}, HTBOTTOMRIGHT}, {{299, 199}, HTBOTTOMRIGHT}, {{150, 100}, 99}, {{15, 15}, 99},
    };
    // The coordinates are printed on a failure, since the cases carry no names.
    for (const Case& c : cases)
        EXPECT_EQ(units::ResizeHitTest(form, c.p, ResizeBand, 99), c.expected) << c.p.x() << "," << c.p.y();
}

namespace {

// The three bases at their design size of 686 x 395, as they are after showing.
TFrameHit FrameOf(const char* base) {
    // Only "base" leaves out the maximise icon and resizing. "resize" and "kox" both get them.
    TFrameHit f;
    f.Form = QSize(686, 395);
    const bool resize = std::string(base) != "base";
    TBorderIcons icons = biSystemMenu | biMinimize | (resize ? biMaximize : 0u);
    if (std::string(base) == "kox") {
        // The kox base has an 85-pixel title, a 1-pixel top line, no side strips, no bottom strip
        // and a 24-pixel close button.
        f.Metrics.TitleHeight = 85;
        f.Metrics.TopLine = 1;
        f.Metrics.StripWidth = 0;
        f.Metrics.BottomHeight = 0;
        f.Buttons.Close.Width = 24;
    }
    // The icons settle which buttons are visible before the buttons are placed. Placement depends
    // on visibility, as the next test shows when the minimise button moves next to close.
    UpdateSysButtons(f.Buttons, icons, resize);
    RepositionSysButtons(f.Buttons, LayoutFrame(f.Form, f.Metrics).Title.width(), resize);
    // Kox keeps the resize handler but not CanResize. Its margins therefore answer HTNOWHERE,
    // where the plain base answers HTCLIENT.
    f.ResizeHandler = resize;
    f.CanResize = resize && std::string(base) != "kox";
    return f;
}

}  // namespace

TEST(FormFrame, HitTestOfEachFormBase) {
    TFrameHit base = FrameOf("base"), resize = FrameOf("resize"), kox = FrameOf("kox");
    TFrameHit maximized = resize;
    maximized.Maximized = true;
    // A maximised frame drops its title and right margins, so the title begins at x 0 and the
    // margins answer nothing.
    maximized.Metrics.TitleMargins = maximized.Metrics.RightMargins = false;
    // Restore replaces maximise.
    maximized.Buttons.Max.Visible = false;
    maximized.Buttons.Restore.Visible = true;
    // The buttons are placed again against the full width of 686, because the margins are gone.
    // Minimise moves from 617 to 614.
    RepositionSysButtons(maximized.Buttons, 686, true);
    // This is the resize base with resizing switched off, so its left margin gives HTNOWHERE
    // instead of HTLEFT.
    TFrameHit fixed = resize;
    fixed.CanResize = false;
    // This is the kox base with resizing switched on, so its margins answer the edges.
    TFrameHit koxResizable = kox;
    koxResizable.CanResize = true;

    struct Case {
        const char* where;
        // The cases hold references to the local frames above, which live until the loop ends.
        const TFrameHit& frame;
        QPoint p;
        int expected;
    };
    const Case cases[] = {
        // TfrmBase: its margins are plain client surface; the title and the bottom strip drag.
        {"base title", base, {300, 10}, HTCAPTION},
        {"base close", base, {665, 6}, HTCLOSE},
        {"base minimise", base, {641, 6}, HTMINBUTTON},
        {"base overlap: minimise is on top", base, {660, 6}, HTMINBUTTON},
        {"base below the buttons", base, {665, 20}, HTCAPTION},
        {"base left margin", base, {0, 100}, HTCLIENT},
        {"base left strip", base, {2, 100}, HTCLIENT},
        {"base content", base, {300, 200}, HTCLIENT},
        {"base strip above the content", base, {300, 37}, HTCLIENT},
        {"base bottom strip", base, {300, 392}, HTCAPTION},
        {"base bottom margin", base, {300, 394}, HTCLIENT},
        {"base outside", base, {686, 100}, HTNOWHERE},
        // TfrmResizeBase: the margins answer the edges and corners.
        {"resize title", resize, {300, 10}, HTCAPTION},
        {"resize close", resize, {665, 6}, HTCLOSE},
        {"resize maximise", resize, {641, 6}, HTMAXBUTTON},
        {"resize minimise", resize, {617, 6}, HTMINBUTTON},
        {"resize left edge", resize, {0, 100}, HTLEFT},
        {"resize top left", resize, {0, 3}, HTTOPLEFT},
        {"resize top right", resize, {685, 3}, HTTOPRIGHT},
        {"resize right edge", resize, {685, 100}, HTRIGHT},
        {"resize bottom edge", resize, {300, 394}, HTBOTTOM},
        {"resize bottom left", resize, {0, 394}, HTBOTTOMLEFT},
        {"resize bottom right", resize, {685, 394}, HTBOTTOMRIGHT},
        {"resize content", resize, {300, 200}, HTCLIENT},
        {"maximised: title spans the window", maximized, {0, 10}, HTCAPTION},
        {"maximised: margins answer nothing", maximized, {0, 100}, HTNOWHERE},
        {"maximised: restore in place of maximise", maximized, {640, 6}, HTMAXBUTTON},
        {"maximised: minimise moved right", maximized, {614, 6}, HTMINBUTTON},
        {"not resizable", fixed, {0, 100}, HTNOWHERE},
        // TfrmKoxBase: tall title, no strips, not resizable until asked.
        {"kox top line", kox, {300, 0}, HTCLIENT},
        {"kox title", kox, {300, 50}, HTCAPTION},
        {"kox close", kox, {670, 7}, HTCLOSE},
        {"kox maximise", kox, {650, 7}, HTMAXBUTTON},
        {"kox minimise", kox, {620, 7}, HTMINBUTTON},
        {"kox content", kox, {300, 200}, HTCLIENT},
        {"kox left margin", kox, {0, 100}, HTNOWHERE},
        {"kox bottom margin", kox, {300, 394}, HTNOWHERE},
        {"kox resizable: left edge", koxResizable, {0, 100}, HTLEFT},
        {"kox resizable: bottom right", koxResizable, {685, 394}, HTBOTTOMRIGHT},
    };
    // Each case is named by its place, since several frames share coordinates.
    for (const Case& c : cases)
        EXPECT_EQ(FrameHitTest(c.frame, c.p), c.expected) << c.where;
}

TEST(FormFrame, TitleButtonsOverlapTheirNeighbourByOnePixel) {
    struct Case {
        const char* name;
        TBorderIcons icons;
        bool resize;
        bool restoreShown;
        int closeWidth;
        int close, max, restore, min;
    };
    // For the 684-pixel title: close starts at 684 - 25 = 659 and each next button 24 pixels
    // further left (635, then 611). That is a 25-pixel button overlapping its right neighbour by
    // one. A 24-pixel close shifts the whole row one pixel right (660, 636, 612).
    const Case cases[] = {
        {"fixed base", biSystemMenu | biMinimize, false, false, 25, 659, 0, 0, 635},
        {"with maximise", biSystemMenu | biMinimize | biMaximize, true, false, 25, 659, 635, 635, 611},
        {"without maximise: minimise next to close", biSystemMenu | biMinimize, true, false, 25, 659, 0, 0, 635},
        {"restore shown instead of maximise", biSystemMenu | biMinimize, true, true, 25, 659, 635, 635, 611},
        {"narrow close button", biSystemMenu | biMinimize | biMaximize, true, false, 24, 660, 636, 636, 612},
    };
    for (const Case& c : cases) {
        TSysButtons b;
        b.Close.Width = c.closeWidth;
        // Restore visibility is set before UpdateSysButtons. With no maximise icon, the "restore
        // shown" case still places restore at 635 and pushes minimise to 611.
        b.Restore.Visible = c.restoreShown;
        UpdateSysButtons(b, c.icons, c.resize);
        RepositionSysButtons(b, 684, c.resize);
        EXPECT_EQ(b.Close.Left, c.close) << c.name;
        EXPECT_EQ(b.Min.Left, c.min) << c.name;
        // Maximise and restore positions are checked only when one of them shows. Hidden ones keep
        // the 0 written in the table.
        if (b.Max.Visible || b.Restore.Visible) {
            EXPECT_EQ(b.Max.Left, c.max) << c.name;
            EXPECT_EQ(b.Restore.Left, c.restore) << c.name;
        }
        // The maximise button shows only when the form both has the icon and is resizable.
        EXPECT_EQ(b.Max.Visible, (c.icons & biMaximize) != 0 && c.resize) << c.name;
    }
}

TEST(FormFrame, RegionReachesBeyondTheRightAndBottomEdges) {
    // The region grows 1 pixel wider and 2 pixels taller than the form: 686 x 395 becomes 687 x
    // 397.
    EXPECT_EQ(RegionBounds(QSize(686, 395)), QRect(0, 0, 687, 397));
    // RoundRectSpans yields one 1-pixel-high rectangle per row, so there are 397 rows for 397
    // pixels of height.
    const QList<QRect> rows = RoundRectSpans(RegionBounds(QSize(686, 395)), 3, 3);
    ASSERT_EQ(rows.size(), 397);
    QRect bounds;
    // The union of the rows must fill the bounds exactly, so no row may reach past them.
    for (const QRect& r : rows)
        bounds |= r;
    EXPECT_EQ(bounds, QRect(0, 0, 687, 397));
    // The corner cuts one pixel at each end of the first and last rows.
    EXPECT_EQ(rows.first(), QRect(1, 0, 685, 1));
    EXPECT_EQ(rows[1], QRect(0, 1, 687, 1));
    EXPECT_EQ(rows.last(), QRect(1, 396, 685, 1));

    // With a radius of 10 the first row is cut by more than a pixel. The cut is the same at top
    // and bottom, and the middle row 25 spans the full width.
    const QList<QRect> round = RoundRectSpans(QRect(0, 0, 100, 50), 10, 10);
    EXPECT_GT(round.first().left(), 1);
    EXPECT_EQ(round.first().left(), round.last().left());
    EXPECT_EQ(round[25], QRect(0, 25, 100, 1));
    // A zero radius cuts nothing: every row is the full width.
    EXPECT_EQ(RoundRectSpans(QRect(0, 0, 5, 2), 0, 0), (QList<QRect>{QRect(0, 0, 5, 1), QRect(0, 1, 5, 1)}));
}

TEST(FormFrame, MaximiseAndRestoreSteps) {
    const TBorderIcons all = biSystemMenu | biMinimize | biMaximize;
    // The first argument marks the window as normal and the second as maximised. Going from normal
    // hides the margins and swaps maximise for restore.
    const TToggleMaximized fromNormal = ToggleMaximizedSteps(true, false, all);
    EXPECT_FALSE(fromNormal.Margins);
    EXPECT_FALSE(fromNormal.Restore);
    EXPECT_FALSE(fromNormal.MaxVisible);
    EXPECT_TRUE(fromNormal.RestoreVisible);

    // Going from maximised brings the margins back, asks for a restore and shows maximise again.
    const TToggleMaximized fromMaximized = ToggleMaximizedSteps(false, true, all);
    EXPECT_TRUE(fromMaximized.Margins);
    EXPECT_TRUE(fromMaximized.Restore);
    EXPECT_TRUE(fromMaximized.MaxVisible);
    EXPECT_FALSE(fromMaximized.RestoreVisible);

    // Minimised is not normal either: the toggle restores.
    EXPECT_TRUE(ToggleMaximizedSteps(false, false, all).Restore);

    // Without biMaximize neither maximise nor restore shows, in either direction.
    const TToggleMaximized noIcon = ToggleMaximizedSteps(true, false, biSystemMenu);
    EXPECT_FALSE(noIcon.MaxVisible);
    EXPECT_FALSE(noIcon.RestoreVisible);
}

TEST(FormFrame, ResizeKeepsTheOppositeEdgesAndTheMinimum) {
    // Start at x 100..499, y 100..399 with a minimum of 300 x 200. For "left inwards" a dx of 250
    // would leave 150 wide. The width is held at 300, so the left edge stops at 500 - 300 = 200
    // while the right edge stays.
    const QRect start(100, 100, 400, 300);
    const QSize min(300, 200);
    struct Case {
        const char* name;
        int code;
        QPoint delta;
        QRect expected;
    };
    // A side edge ignores the other axis of the delta: "left outwards" has dy 5 yet keeps y and
    // height. In "top right", dx -200 would leave 200 wide, so the width is held at 300 with the
    // left edge kept. dy 200 would leave 100 high, so the height is held at 200 and the top
    // becomes 400 - 200 = 200.
    const Case cases[] = {
        {"left outwards", HTLEFT, {-20, 5}, QRect(80, 100, 420, 300)},
        {"left inwards to the minimum", HTLEFT, {250, 0}, QRect(200, 100, 300, 300)},
        {"right", HTRIGHT, {30, 40}, QRect(100, 100, 430, 300)},
        {"top inwards to the minimum", HTTOP, {0, 500}, QRect(100, 200, 400, 200)},
        {"bottom", HTBOTTOM, {0, -50}, QRect(100, 100, 400, 250)},
        {"bottom right", HTBOTTOMRIGHT, {10, 20}, QRect(100, 100, 410, 320)},
        {"top left", HTTOPLEFT, {-10, -20}, QRect(90, 80, 410, 320)},
        {"top right below the minimum", HTTOPRIGHT, {-200, 200}, QRect(100, 200, 300, 200)},
        {"bottom left", HTBOTTOMLEFT, {10, 10}, QRect(110, 100, 390, 310)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResizedGeometry(start, c.code, c.delta, min), c.expected) << c.name;
}
