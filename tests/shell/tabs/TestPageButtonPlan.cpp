// What a page tab paints, by state, and what a release on it does.
#include "shell/tabs/uPageButtonPlan.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

// Backgrounds 40 x 26, close pictures 12 x 12, as in the picture library.
const QSize Back(40, 26), Close(12, 12);

// The same 40 by 26 picture serves as all three backgrounds and the same 12 by 12 as all three
// close pictures.
TPageButtonPlan Plan(const TPageButtonState& s, int captionWidth = 60, bool blank = false) {
    return PlanPageButton(s, captionWidth, blank, Back, Back, Back, Close, Close, Close);
}

// A 100 by 26 tab whose close box is not limited to the selected tab.
TPageButtonState Tab(bool showClose = true) {
    TPageButtonState s;
    s.Size = QSize(100, 26);
    s.ShowClose = showClose;
    s.CloseOnlySelected = false;  // as the manager sets it
    return s;
}

}  // namespace

TEST(PageButtonPlan, SizeFromCaptionAndBackground) {
    TPageButtonState s = Tab();
    s.Size = QSize(7, 3);
    // 100 = caption 60 + background 40, and 26 comes from the background, so the state's 7 by 3 is
    // replaced.
    EXPECT_EQ(Plan(s, 60).Size, QSize(100, 26));
    // An empty caption leaves the width; no background leaves the height.
    EXPECT_EQ(Plan(s, 0, true).Size, QSize(7, 26));
    EXPECT_EQ(PlanPageButton(s, 60, false, {}, {}, {}, Close, Close, Close).Size, QSize(100, 3));
    // A blank caption draws no caption.
    EXPECT_FALSE(Plan(s, 0, true).Caption);
    EXPECT_TRUE(Plan(s, 60).Caption);
}

TEST(PageButtonPlan, BackgroundIsCapsAndARepeatedMiddle) {
    // 40 wide into 45: a 10-pixel left cap from source 0, middle pieces from source 10 at 10, 20
    // and 30, and the right cap from source 30 at 45 - 10 = 35.
    const QList<TPageSlice> slices = PageBackgroundSlices(40, 45);
    const QList<TPageSlice> expected = {{0, 0, 10}, {10, 10, 10}, {10, 20, 10}, {10, 30, 10}, {30, 35, 10}};
    ASSERT_EQ(slices.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(slices[i].SourceX, expected[i].SourceX) << i;
        EXPECT_EQ(slices[i].TargetX, expected[i].TargetX) << i;
    }
    // The middle stops while x + 10 is not less than the width.
    EXPECT_EQ(PageBackgroundSlices(40, 40).size(), 4);
    EXPECT_EQ(PageBackgroundSlices(40, 41).size(), 5);
}

TEST(PageButtonPlan, BackgroundAndFontFollowSelectionThenMouse) {
    struct Case {
        bool selected, mouseIn, boldHot;
        TPageBackground back;
        TPageCaptionFont font;
        bool bold;
    };
    // Selection wins over the mouse for both background and font; among these cases the font is
    // bold only when the tab is selected and BoldHot is on.
    const Case cases[] = {
        {false, false, true, pbBack, pfNormal, false},
        {false, true, true, pbBackOver, pfOver, false},
        {true, true, false, pbBackSelected, pfSelected, false},
        {true, false, true, pbBackSelected, pfSelected, true},
    };
    for (const Case& c : cases) {
        TPageButtonState s = Tab();
        s.Selected = c.selected;
        s.MouseIn = c.mouseIn;
        s.BoldHot = c.boldHot;
        EXPECT_EQ(Plan(s).Background, c.back);
        EXPECT_EQ(ChoosePageCaptionFont(s).Font, c.font);
        EXPECT_EQ(ChoosePageCaptionFont(s).Bold, c.bold);
    }
}

TEST(PageButtonPlan, CloseBoxShowsOnTheSelectedTabOrUnderTheMouse) {
    struct Case {
        bool showClose, onlySelected, selected, mouseIn, onBox, down;
        TPageClosePicture expected;
    };
    // ShowClose false never shows a box. Otherwise the tab needs to be selected or under the
    // mouse, and only selected with CloseOnlySelected. On the box it is the over picture, pressed
    // there the down picture; pressed off the box it stays plain.
    const Case cases[] = {
        {false, false, true, true, false, false, pcNone},
        {true, false, false, false, false, false, pcNone},
        {true, false, false, true, false, false, pcClose},
        {true, false, true, false, false, false, pcClose},
        {true, true, false, true, false, false, pcNone},
        {true, true, true, false, false, false, pcClose},
        {true, false, true, true, true, false, pcCloseOver},
        {true, false, true, true, true, true, pcCloseDown},
        {true, false, true, true, false, true, pcClose},
    };
    for (const Case& c : cases) {
        TPageButtonState s = Tab(c.showClose);
        s.CloseOnlySelected = c.onlySelected;
        s.Selected = c.selected;
        s.MouseIn = c.mouseIn;
        s.ClickClose = c.onBox;
        s.MouseDown = c.down;
        const TPageButtonPlan plan = Plan(s);
        EXPECT_EQ(plan.Close, c.expected) << c.showClose << c.onlySelected << c.selected << c.mouseIn << c.onBox;
        if (plan.Close != pcNone) {
            // 83 = 100 - 12 - 5 and 7 = (26 - 12) / 2.
            EXPECT_EQ(plan.CloseAt, QPoint(83, 7));
        }
    }
}

TEST(PageButtonPlan, CloseBoxPlaceAndHitTest) {
    // caTop puts the box 5 from the top instead of centring it.
    EXPECT_EQ(PageCloseBox({100, 26}, Close, caMiddle), QRect(83, 7, 12, 12));
    EXPECT_EQ(PageCloseBox({100, 26}, Close, caTop), QRect(83, 5, 12, 12));
    // (h - ch) div 2 rounds toward zero.
    EXPECT_EQ(PageCloseBox({100, 25}, Close, caMiddle).y(), 6);
    struct Case {
        QPoint p;
        bool mouseIn, hit;
    };
    // Hits cover x 83 to 94 and y 7 to 18 inclusive, so 95 or 19 fall outside, and nothing hits
    // while the mouse is out.
    const Case cases[] = {
        {{83, 7}, true, true},   {{94, 18}, true, true}, {{95, 18}, true, false},
        {{94, 19}, true, false}, {{82, 7}, true, false}, {{90, 10}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageCloseHit({100, 26}, Close, caMiddle, c.mouseIn, c.p), c.hit) << c.p.x() << "," << c.p.y();
}

TEST(PageButtonPlan, ReleaseOnTheCloseBoxDoesNotSelect) {
    struct Case {
        bool showClose, onlySelected, selected, hit;
        bool clickClose, select;
    };
    const Case cases[] = {
        {true, false, false, true, true, false},   // closing an unselected tab
        {true, false, true, true, true, false},
        {true, false, false, false, false, true},  // a plain click selects
        {false, false, false, true, false, true},  // no close box: never a close
        {true, true, false, true, false, true},    // only the selected tab has a box
        {true, true, true, true, true, false},
        {false, false, true, false, false, false}, // already selected
    };
    for (const Case& c : cases) {
        TPageButtonState s = Tab(c.showClose);
        s.CloseOnlySelected = c.onlySelected;
        s.Selected = c.selected;
        // A release closes only when it hits a box shown for this tab, and it selects when it does
        // not close and the tab is not already selected.
        const TPageRelease r = PageButtonRelease(s, c.hit);
        EXPECT_EQ(r.ClickClose, c.clickClose) << c.showClose << c.onlySelected << c.selected << c.hit;
        EXPECT_EQ(r.Select, c.select) << c.showClose << c.onlySelected << c.selected << c.hit;
    }
}
