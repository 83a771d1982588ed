// A form's input stopped without Qt's disabling, on the offscreen platform.
#include "../shell/MouseInput.h"
#include "Units/VemoFormInput.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using namespace units;
using testinput::TMouse;

namespace {

// A shown form holding one push button that counts its clicks.
class FormInput : public ::testing::Test {
protected:
    void SetUp() override {
        form.resize(200, 100);
        button = new QPushButton(QStringLiteral("OK"), &form);
        button->setGeometry(20, 20, 60, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        form.show();
    }
    void ClickButton() { mouse.Click(TMouse::At(button, {30, 15})); }

    testinput::TAppFirst app;
    QWidget form;
    QPushButton* button = nullptr;
    TMouse mouse{&form};
    int clicks = 0;
};

}  // namespace

TEST_F(FormInput, DisabledFormTakesNoClicksAndKeepsItsLook) {
    EnableForm(button, false);  // a child stands for its window
    EXPECT_FALSE(FormEnabled(&form));
    EXPECT_FALSE(FormEnabled(button));
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(button->isEnabled());
    ClickButton();
    EXPECT_EQ(clicks, 0);

    EnableForm(&form, true);
    EXPECT_TRUE(FormEnabled(button));
    ClickButton();
    EXPECT_EQ(clicks, 1);
}

TEST_F(FormInput, OtherFormsKeepTheirInput) {
    QWidget other;
    EnableForm(&other, false);
    ClickButton();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(FormEnabled(&form));
    EXPECT_FALSE(FormEnabled(&other));
}

TEST_F(FormInput, ADestroyedDisabledFormLeavesNothingBehind) {
    // The allocator often gives the next window the address of the last.
    for (int i = 0; i < 8; ++i) {
        auto gone = std::make_unique<QWidget>();
        EnableForm(gone.get(), false);
        gone.reset();
        const auto fresh = std::make_unique<QWidget>();
        EXPECT_TRUE(FormEnabled(fresh.get())) << "round " << i;
    }
}
