// Decisions of the image button: picture by state, where pictures go, the caption cut.
#include "Units/VemoImageBtnPlan.h"

#include <gtest/gtest.h>

using namespace units;

// From the cases, the state fields read enabled, selectable, selected, mouse over and pressed, and
// the present flags read out, in, click and disabled. The priority they fix is as follows.
// Disabled comes first, with no fallback. Selected (only when selectable) shows click, else out.
// Pressed while over shows click, else in, else none. Over shows in, else out. Anything else shows
// out.
TEST(VemoImageBtnPlan, PictureByStateWithItsFallbacks) {
    struct Case {
        const char* name;
        TImageBtnState state;
        TPicturesPresent present;
        TPictureSlot expected;
    };
    const TPicturesPresent all{true, true, true, true};
    const TImageBtnState normal{}, over{true, false, false, true, false}, pressed{true, false, false, true, true};
    const TImageBtnState disabled{false, false, false, true, true}, selected{true, true, true, false, false};
    // Pressed with neither click nor in gives psNone, unlike over without in, which falls back to
    // out; held outside the button counts as plain out.
    const Case cases[] = {
        {"normal", normal, all, psOut},
        {"over", over, all, psIn},
        {"pressed", pressed, all, psClick},
        {"disabled beats every other state", disabled, all, psDisabled},
        {"disabled without its picture shows none", disabled, {true, true, true, false}, psNone},
        {"selected", selected, all, psClick},
        {"selected without click picture shows out", selected, {true, true, false, true}, psOut},
        {"selected only counts when selectable", {true, false, true, false, false}, all, psOut},
        {"pressed without click picture shows in", pressed, {true, true, false, true}, psIn},
        {"pressed with neither shows none, not out", pressed, {true, false, false, true}, psNone},
        {"held outside the button is normal", {true, false, false, false, true}, all, psOut},
        {"over without in picture shows out", over, {true, false, true, true}, psOut},
        {"no pictures at all", over, {}, psNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseGraphic(c.state, c.present), c.expected) << c.name;
}

// Selected takes the selected font ahead of the over font, and the default state gets the plain
// font.
TEST(VemoImageBtnPlan, CaptionFontFollowsSelectionThenMouse) {
    EXPECT_EQ(ChooseCaptionFont({true, false, true, true, false}), cfFontSelected);
    EXPECT_EQ(ChooseCaptionFont({true, false, false, true, false}), cfFontOver);
    EXPECT_EQ(ChooseCaptionFont({}), cfFont);
}

// Options read as auto size, centre, stretch and fill type. Auto size wins and keeps the picture's
// own size at the corner. Centre offsets by half the difference, truncated toward zero: (41-10)/2
// = 15 and (21-8)/2 = 6, but (10-15)/2 = -2 and (10-13)/2 = -1. Centre beats stretch.
TEST(VemoImageBtnPlan, PictureRectsByFillType) {
    struct Case {
        const char* name;
        TImageDrawOptions options;
        QSize button, picture;
        QList<QRect> expected;
    };
    // Tiles cover the button, the last one partly, listed row by row: a row 25 wide with tiles of
    // 10 starts them at 0, 10 and 20. A tile larger than the button is drawn once. A zero extent
    // in the repeat direction gives no rects.
    const Case cases[] = {
        {"own size at the corner", {}, {40, 20}, {10, 8}, {QRect(0, 0, 10, 8)}},
        {"centred, odd differences truncated", {false, true}, {41, 21}, {10, 8}, {QRect(15, 6, 10, 8)}},
        {"centred larger picture goes negative", {false, true}, {10, 10}, {15, 13}, {QRect(-2, -1, 15, 13)}},
        {"stretched over the button", {false, false, true}, {40, 20}, {10, 8}, {QRect(0, 0, 40, 20)}},
        {"centre wins over stretch", {false, true, true}, {40, 20}, {10, 8}, {QRect(15, 6, 10, 8)}},
        {"auto size takes the picture's size", {true, true, true, ftBoth}, {40, 20}, {10, 8}, {QRect(0, 0, 10, 8)}},
        {"row", {false, false, false, ftHorizontal}, {25, 20}, {10, 8},
         {QRect(0, 0, 10, 8), QRect(10, 0, 10, 8), QRect(20, 0, 10, 8)}},
        {"row in the middle", {false, true, false, ftHorizontal}, {20, 21}, {10, 8},
         {QRect(0, 6, 10, 8), QRect(10, 6, 10, 8)}},
        {"column", {false, false, false, ftVertical}, {20, 16}, {10, 8}, {QRect(0, 0, 10, 8), QRect(0, 8, 10, 8)}},
        {"both, 2 x 2", {false, false, false, ftBoth}, {20, 16}, {10, 8},
         {QRect(0, 0, 10, 8), QRect(10, 0, 10, 8), QRect(0, 8, 10, 8), QRect(10, 8, 10, 8)}},
        {"tile larger than the button is drawn once", {false, false, false, ftBoth}, {20, 16}, {30, 30},
         {QRect(0, 0, 30, 30)}},
        {"an empty tile never advances: nothing", {false, false, false, ftHorizontal}, {20, 16}, {0, 8}, {}},
        {"an empty tile in a column: nothing", {false, false, false, ftVertical}, {20, 16}, {8, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureRects(c.options, c.button, c.picture), c.expected) << c.name;
}

// The cut is at 255 UTF-16 units. A surrogate pair that would straddle unit 255 is dropped whole,
// leaving 254. Shorter, exact-length and empty text pass unchanged.
TEST(VemoImageBtnPlan, CaptionCutTo255CharactersWithoutSplittingAPair) {
    EXPECT_EQ(CaptionText(QString(300, QLatin1Char('a'))), QString(255, QLatin1Char('a')));
    EXPECT_EQ(CaptionText(QString(255, QLatin1Char('b'))), QString(255, QLatin1Char('b')));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two code units
    const QString text = QString(254, QLatin1Char('c')) + emoji + QStringLiteral("tail");
    EXPECT_EQ(CaptionText(text), QString(254, QLatin1Char('c')));
    EXPECT_EQ(CaptionText(QString()), QString());
}
