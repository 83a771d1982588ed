// The main window's arithmetic: height, template folder, title, pop-up places.
#include "shell/mainwindow/uKoxMainLayout.h"

#include <gtest/gtest.h>

using namespace shell;

TEST(KoxMainLayout, OpensSevenHundredHighOnATallScreenSet) {
    struct Case {
        int screen, expected;
    };
    // A screen of 700 or more opens the window 700 high; anything less takes the second argument,
    // 603, even when that is taller than the screen (600 gives 603).
    const Case cases[] = {{768, 700}, {700, 700}, {699, 603}, {600, 603}};
    for (const Case& c : cases)
        EXPECT_EQ(KoxMainInitialHeight(c.screen, 603), c.expected) << c.screen;
}

TEST(KoxMainLayout, TemplateFolderFallsBackToTheProgramsUsersFolder) {
    // The trailing slash on the first folder is optional, since both spellings give the same path;
    // an empty first folder falls back to the program folder plus "Users/".
    EXPECT_EQ(KoxTemplatePath("/srv/kox", "/opt/kox/"), "/srv/kox/Template/KOX/");
    EXPECT_EQ(KoxTemplatePath("/srv/kox/", "/opt/kox/"), "/srv/kox/Template/KOX/");
    EXPECT_EQ(KoxTemplatePath("", "/opt/kox/"), "/opt/kox/Users/Template/KOX/");
}

TEST(KoxMainLayout, TitleTakesTheOtherTextAfterTwoBlanks) {
    const QString title = QString::fromUtf8(KoxMainCaption);
    EXPECT_EQ(KoxMainTitle(title, QString()), title);
    EXPECT_EQ(KoxMainTitle(title, QStringLiteral(" [ 王五 ]")), title + QStringLiteral("   [ 王五 ]"));
    EXPECT_EQ(KoxMainTitle(QString(), QStringLiteral("x")), QStringLiteral("  x"));
}

TEST(KoxMainLayout, PopupsDropDownRightAlignedUnderTheirButtons) {
    const TPopupAnchor list = FuncListAnchor({100, 50}, QRect(942, 21, 72, 63));
    EXPECT_EQ(list.Top, 133);
    EXPECT_EQ(list.MainRight, 1116);
    const TPopupAnchor options = OptionsAnchor({100, 50}, 112, 26, QRect(950, 0, 22, 26));
    EXPECT_EQ(options.Top, 160);
    // For the options pop-up, MainRight is the window's x plus the button's left plus its width:
    // 100 + 950 + 22 = 1072.
    EXPECT_EQ(options.MainRight, 1072);
}

TEST(KoxMainLayout, FunctionListStaysWhileTheCursorIsOnTheButtonOrTheList) {
    const QRect button(1042, 72, 72, 63);  // rows 72 to 134
    const QRect list(900, 140, 269, 300);
    struct Case {
        QPoint cursor;
        bool keep;
    };
    // The button spans columns 1042 to 1113, so 1041 and 1114 fall just outside; rows 135 and 136
    // still keep the list, although it only starts at 140, while 137 does not.
    const Case cases[] = {
        {{1050, 100}, true}, {{1050, 136}, true}, {{1050, 137}, false},
        {{1000, 200}, true}, {{1041, 100}, false}, {{1114, 100}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepFuncList(button, list, c.cursor), c.keep) << c.cursor.x() << "," << c.cursor.y();
}

TEST(KoxMainLayout, MoreButtonOnlyWhenATitleButtonDidNotFit) {
    struct Case {
        int available, scroll, left;
        bool visible;
    };
    // In every case Left is available + 8, and the button shows just when scroll exceeds available
    // (410 > 342 and 138 > 0).
    const Case cases[] = {{342, 410, 350, true}, {410, 0, 418, false}, {0, 0, 8, false}, {0, 138, 8, true}};
    for (const Case& c : cases) {
        const TMoreButton b = MoreFuncButton(c.available, c.scroll);
        EXPECT_EQ(b.Left, c.left);
        EXPECT_EQ(b.Visible, c.visible);
    }
}

TEST(KoxMainLayout, EditingBarCentresItsButtons) {
    const TModifyBarButtons b = ModifyBarButtons({1018, 44}, {103, 35}, {103, 35});
    // The two 103-wide buttons with a 10-pixel gap take 216, so Save starts at (1018 - 216) / 2 =
    // 401 and Cancel at 401 + 113 = 514; y is (44 - 35) / 2 rounded down to 4.
    EXPECT_EQ(b.Save, QPoint(401, 4));
    EXPECT_EQ(b.Cancel, QPoint(514, 4));
}
