// The quick-settings menu on the offscreen platform.
#include "../MouseInput.h"
#include "TestApp.h"

#include "shell/popups/ufrmOptions.h"

#include <QPointer>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace shell;
using testinput::TMouse;

namespace {

class Options : public ::testing::Test {
protected:
    // SetUp waits until the menu is the active window; the focus test below relies on it being
    // active first.
    void SetUp() override {
        frmOptions = new TfrmOptions();
        // menu is a QPointer, so the tests can see it cleared when the menu frees itself;
        // frmOptions is the global reference that must be cleared with it.
        menu = frmOptions;
        menu->OnOptionClicked = [this](QWidget* control) { tags << ControlTag(control); };
        menu->SetMainRight(500);
        menu->ShowAt(100);
        menu->activateWindow();
        testsupport::WaitUntil([&] { return menu->isActiveWindow(); }, testsupport::EventWaitMs);
    }
    // When the menu has already freed itself, data() is null and the delete does nothing.
    void TearDown() override { delete menu.data(); }

    testinput::TAppFirst app;
    QPointer<TfrmOptions> menu;
    QList<int> tags;
};

}  // namespace

TEST_F(Options, APresetIsAppliedAndTheMenuStaysOpen) {
    // Right edge at 500 from SetMainRight, top at 100 from ShowAt, 131 by 121.
    EXPECT_EQ(menu->geometry(), QRect(500 - 131, 100, 131, 121));
    TMouse mouse(menu);
    // Each click lands 6 pixels in, halfway down the radio button.
    mouse.Click(TMouse::At(menu->rbBuyer, {6, menu->rbBuyer->height() / 2}));
    mouse.Click(TMouse::At(menu->rbSeller, {6, menu->rbSeller->height() / 2}));
    EXPECT_EQ(tags, (QList<int>{BuyerOptionTag, SellerOptionTag}));
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(Options, FreeEditingClosesTheMenuFirst) {
    bool openDuringEvent = true;
    menu->OnOptionClicked = [&](QWidget* control) {
        tags << ControlTag(control);
        // Visibility is read inside the handler, which shows whether the menu had hidden before it
        // called.
        openDuringEvent = menu->isVisible();
    };
    TMouse mouse(menu);
    mouse.Click(TMouse::At(menu->pnlUserOption, {20, 9}));
    EXPECT_EQ(tags, QList<int>{UserOptionTag});
    EXPECT_FALSE(openDuringEvent);
    // Closed means freed, and the reference to the open menu goes with it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !menu; }, testsupport::EventWaitMs));
    EXPECT_EQ(frmOptions, nullptr);
}

TEST_F(Options, LosingTheFocusClosesAndFreesIt) {
    // Without activation the loss of focus never happens and the test would prove nothing.
    ASSERT_TRUE(menu->isActiveWindow()) << "the platform did not activate the menu";
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !menu; }, testsupport::EventWaitMs));
    EXPECT_EQ(frmOptions, nullptr);
    // Losing focus reports no option.
    EXPECT_TRUE(tags.isEmpty());
}
