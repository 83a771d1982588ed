// What a module button paints, and where, by state.
#include "shell/bars/uImageBtnExPlan.h"

#include <gtest/gtest.h>
#include <optional>

using namespace shell;

namespace {

// Title-bar button: back 72 x 62, main 32 x 32, badge 26 x 14, overlays 16 x 16.
const TImageBtnExPictures Title{{72, 62}, {32, 32}, {26, 14}, {16, 16}, {16, 16}, {}, {14, 14}};

// A 10 x 10 button with a caption. The cases below rely on the other defaults: enabled, normal
// status, with rights, the mouse outside, and FitBack and AutoPosition on.
TImageBtnExState Button() {
    TImageBtnExState s;
    s.Button = QSize(10, 10);
    s.Caption = QStringLiteral("库存");
    return s;
}

// The layer of each step, in drawing order.
QList<TImageBtnExLayer> Layers(const TImageBtnExPlan& plan) {
    QList<TImageBtnExLayer> layers;
    for (const auto& step : plan.Steps)
        layers << step.Layer;
    return layers;
}

// The first step for a layer, or none.
std::optional<TImageBtnExStep> Find(const TImageBtnExPlan& plan, TImageBtnExLayer layer) {
    for (const auto& step : plan.Steps)
        if (step.Layer == layer)
            return step;
    return std::nullopt;
}

}  // namespace

TEST(ImageBtnExPlan, WithoutBackPictureNothingAtAll) {
    TImageBtnExPictures pictures = Title;
    // An empty back size means there is no back picture.
    pictures.Back = QSize();
    TImageBtnExState s = Button();
    s.MouseIn = true;
    s.IsNew = true;
    const TImageBtnExPlan plan = PlanImageBtnEx(s, pictures);
    EXPECT_TRUE(plan.Steps.isEmpty());
    // Nothing is drawn, even with the mouse in and the badge set, and the button keeps its 10 x 10
    // size.
    EXPECT_EQ(plan.Button, QSize(10, 10));
}

TEST(ImageBtnExPlan, BackPictureSizesTheButtonAndShowsOnlyUnderTheMouse) {
    struct Case {
        const char* name;
        bool mouseIn, enabled;
        TButtonStatus status;
        bool back;
    };
    const Case cases[] = {
        {"mouse elsewhere", false, true, bsNormal, false},
        {"under the mouse", true, true, bsNormal, true},
        {"disabled", true, false, bsNormal, false},
        {"editing", true, true, bsModify, false},
    };
    for (const Case& c : cases) {
        TImageBtnExState s = Button();
        s.MouseIn = c.mouseIn;
        s.Enabled = c.enabled;
        s.Status = c.status;
        const TImageBtnExPlan plan = PlanImageBtnEx(s, Title);
        // With FitBack on, the button takes the back's width and its height plus one, whatever the
        // state.
        EXPECT_EQ(plan.Button, QSize(72, 63)) << c.name;
        EXPECT_EQ(Find(plan, epBack).has_value(), c.back) << c.name;
    }
    TImageBtnExState keep = Button();
    keep.FitBack = false;
    // With FitBack off, the button's size is left alone.
    EXPECT_EQ(PlanImageBtnEx(keep, Title).Button, QSize(10, 10));
}

TEST(ImageBtnExPlan, PlacesInBothLayouts) {
    // Title bar: picture centred above the caption band.
    TImageBtnExState title = Button();
    title.IsNew = true;
    const TImageBtnExPlan t = PlanImageBtnEx(title, Title);
    EXPECT_EQ(Layers(t), (QList<TImageBtnExLayer>{epMain, epNew, epCaption}));
    // The main picture is centred ((72 - 32) / 2 = 20) and placed 5 from the top.
    EXPECT_EQ(Find(t, epMain)->At, QPoint(20, 5));
    // MainPos, the badge anchor, is the main picture's top-right corner: 20 + 32 = 52.
    EXPECT_EQ(t.MainPos, QPoint(52, 5));
    // NoRightPos is the main picture's bottom-left corner: 5 + 32 = 37.
    EXPECT_EQ(t.NoRightPos, QPoint(20, 37));
    // The 26 x 14 badge is centred on the anchor (half sizes 13 and 7), then moved 5 left and 5
    // down: (34, 3).
    EXPECT_EQ(Find(t, epNew)->At, QPoint(52 - 13 - 5, 5 - 7 + 5));
    // The caption band spans the full width, from y 40 down to the bottom at 63.
    EXPECT_EQ(Find(t, epCaption)->Rect, QRect(0, 40, 72, 23));

    // Home page: picture 8 from the top, caption below it.
    const TImageBtnExPictures home{{96, 86}, {48, 48}, {26, 14}, {16, 16}, {16, 16}, {}, {18, 18}};
    TImageBtnExState page = Button();
    page.AutoPosition = false;
    const TImageBtnExPlan h = PlanImageBtnEx(page, home);
    // Home layout: the picture is centred ((96 - 48) / 2 = 24) and placed 8 from the top.
    EXPECT_EQ(Find(h, epMain)->At, QPoint(24, 8));
    // The caption runs from 5 below the picture (8 + 48 + 5 = 61) to the bottom of the 87-high
    // button.
    EXPECT_EQ(Find(h, epCaption)->Rect, QRect(0, 61, 96, 87 - 61));

    // Without a main picture the caption counts it as height 0 and the
    // positions stay as they were.
    TImageBtnExPictures noMain = home;
    noMain.Main = QSize();
    // A preset MainPos is kept when there is no main picture, and the caption starts 5 below its
    // y.
    page.MainPos = QPoint(7, 3);
    const TImageBtnExPlan n = PlanImageBtnEx(page, noMain);
    EXPECT_EQ(n.MainPos, QPoint(7, 3));
    EXPECT_EQ(Find(n, epCaption)->Rect.top(), 3 + 5);
}

TEST(ImageBtnExPlan, PressedLook) {
    TImageBtnExState s = Button();
    s.MouseIn = true;
    s.MouseDown = true;
    s.IsNew = true;
    const TImageBtnExPlan p = PlanImageBtnEx(s, Title);
    // When pressed, the main picture shifts 2 right and 2 down.
    EXPECT_EQ(Find(p, epMain)->At, QPoint(22, 7));
    EXPECT_EQ(p.MainPos, QPoint(52, 5)) << "kept before the pressed shift";
    EXPECT_EQ(p.NoRightPos, QPoint(22, 39)) << "taken after it";
    // The badge moves with the press too: 34 + 2 and 3 + 2.
    EXPECT_EQ(Find(p, epNew)->At, QPoint(36, 5));
    // The caption band also moves 2 right and 2 down.
    EXPECT_EQ(Find(p, epCaption)->Rect, QRect(2, 42, 72, 23));

    // Without rights the caption never moves.
    s.HasRight = false;
    EXPECT_EQ(Find(PlanImageBtnEx(s, Title), epCaption)->Rect, QRect(0, 40, 72, 23));
}

TEST(ImageBtnExPlan, EditingOverlaysReplaceTheBadge) {
    struct Case {
        TModifyType type;
        QList<TImageBtnExLayer> layers;
    };
    const Case cases[] = {
        {mtNone, {epMain, epCaption}},
        {mtAdd, {epMain, epCaption, epAdd}},
        {mtDelete, {epMain, epCaption, epDel}},
        {mtSelected, {epMain, epCaption}},  // no picture for it on these buttons
    };
    for (const Case& c : cases) {
        TImageBtnExState s = Button();
        s.IsNew = true;
        // The badge, the missing right and the pressed state are all set, yet in edit mode none of
        // them shows. Only the overlay for the edit type is added, after the caption.
        s.HasRight = false;
        s.MouseDown = true;
        s.Status = bsModify;
        s.ModifyType = c.type;
        const TImageBtnExPlan plan = PlanImageBtnEx(s, Title);
        EXPECT_EQ(Layers(plan), c.layers) << c.type;
        if (const auto overlay = Find(plan, c.type == mtAdd ? epAdd : epDel)) {
            // The 16 x 16 overlay is centred on the badge anchor (half size 8), then moved 5 left
            // and 5 down: (39, 2).
            EXPECT_EQ(overlay->At, QPoint(52 - 8 - 5, 5 - 8 + 5)) << "badge anchor, no pressed shift";
        }
    }
}

TEST(ImageBtnExPlan, NoRightOverlayOnlyWhenEnabledAndNormal) {
    TImageBtnExState s = Button();
    s.HasRight = false;
    const auto overlay = Find(PlanImageBtnEx(s, Title), epNoRight);
    ASSERT_TRUE(overlay.has_value());
    // The 14 x 14 no-right picture stands with its bottom on NoRightPos: 37 - 14 = 23.
    EXPECT_EQ(overlay->At, QPoint(20, 37 - 14));

    s.Enabled = false;
    const TImageBtnExPlan disabled = PlanImageBtnEx(s, Title);
    EXPECT_FALSE(Find(disabled, epNoRight).has_value());
    // A disabled button gets no no-right overlay, and its main picture is drawn greyed.
    EXPECT_TRUE(Find(disabled, epMainGrey).has_value());
    s.DisableGray = true;
    EXPECT_TRUE(Find(PlanImageBtnEx(s, Title), epMain).has_value()) << "DisableGray keeps the colours";

    s.Enabled = true;
    s.Status = bsModify;
    // Edit mode drops the no-right overlay as well.
    EXPECT_FALSE(Find(PlanImageBtnEx(s, Title), epNoRight).has_value());
}

TEST(ImageBtnExPlan, BlankCaptionIsNotDrawn) {
    TImageBtnExState s = Button();
    // A caption made only of spaces counts as blank. One with any other character is drawn.
    s.Caption = QStringLiteral("   ");
    EXPECT_FALSE(Find(PlanImageBtnEx(s, Title), epCaption).has_value());
    s.Caption = QStringLiteral("  x ");
    EXPECT_TRUE(Find(PlanImageBtnEx(s, Title), epCaption).has_value());
    s.MouseIn = true;
    // Under the mouse, the caption uses the hover font.
    EXPECT_TRUE(Find(PlanImageBtnEx(s, Title), epCaption)->FontOver);
}

// The cases fit weights of 0.30, 0.59 and 0.11 for red, green and blue. For example, 10, 20 and 30
// give 3 + 11.8 + 3.3 = 18.1, which rounds to 18. Halves go to the even neighbour, so 76.5 gives
// 76 and 5.5 gives 6.
TEST(ImageBtnExPlan, GreyLevelRoundsHalvesToEven) {
    struct Case {
        int r, g, b, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0},     {255, 255, 255, 255}, {100, 100, 100, 100},
        {255, 0, 0, 76},  // 76.5
        {5, 0, 0, 2},     // 1.5
        {15, 0, 0, 4},    // 4.5
        {0, 0, 50, 6},    // 5.5
        {10, 20, 30, 18}, // 18.1
    };
    // The ints are narrowed to bytes, as GreyLevel takes them.
    for (const Case& c : cases)
        EXPECT_EQ(GreyLevel(std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)), c.expected)
            << c.r << "," << c.g << "," << c.b;
}
