// The browser's revision of the image button: its own Enabled, on the
// offscreen platform, driven by mouse events.
#include "../shell/MouseInput.h"
#include "browser/VemoImageBtn.h"

#include <gtest/gtest.h>
#include "WidgetPixels.h"

using browser::TVemoImageBtn;
using testinput::TMouse;

using testpixels::Solid;
using testpixels::PixelAt;

namespace {

// The host is filled white, so anything the button leaves undrawn reads as white. Each state has
// its own solid colour: blue for out, green for hover, red for pressed and gray for disabled.
// Every signal is counted.
class BidImageBtn : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(200, 100);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, Qt::white);
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        // The button is a child of host, so it is deleted with the host.
        button = new TVemoImageBtn(&host);
        button->setGeometry(20, 20, 60, 30);
        button->SetPictureOut(Solid({60, 30}, Qt::blue));
        button->SetPictureIn(Solid({60, 30}, Qt::green));
        button->SetPictureClick(Solid({60, 30}, Qt::red));
        button->SetPictureDisabled(Solid({60, 30}, Qt::gray));
        QObject::connect(button, &TVemoImageBtn::OnClick, [this] { ++clicks; });
        QObject::connect(button, &TVemoImageBtn::OnMouseEnter, [this] { ++enters; });
        QObject::connect(button, &TVemoImageBtn::OnMouseLeave, [this] { ++leaves; });
        QObject::connect(button, &TVemoImageBtn::OnLeftButtonDown, [this] { ++downs; });
        QObject::connect(button, &TVemoImageBtn::OnLeftButtonUp, [this] { ++ups; });
        host.show();
    }
    // Inside is the centre of the 60x30 button; Outside is a host point clear of it.
    QPoint Inside() const { return TMouse::At(button, {30, 15}); }
    QPoint Outside() const { return TMouse::At(&host, {150, 80}); }

    // app is declared first, so the application exists before host is constructed and outlives it.
    testinput::TAppFirst app;
    QWidget host;
    TVemoImageBtn* button = nullptr;
    TMouse mouse{&host};
    int clicks = 0, enters = 0, leaves = 0, downs = 0, ups = 0;
};

TEST_F(BidImageBtn, DisablingWhileHoveredShowsTheDisabledPictureAndFreezesHover) {
    mouse.Move(Inside());
    ASSERT_TRUE(button->MouseIsIn());
    ASSERT_EQ(PixelAt(button, {30, 15}), QColor(Qt::green));

    button->SetEnabled(false);
    // Disabling clears the hover state straight away.
    EXPECT_FALSE(button->MouseIsIn());
    EXPECT_TRUE(button->isEnabled()) << "the widget keeps taking mouse input";
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::gray));

    mouse.Move(Outside());
    mouse.Move(Inside());
    EXPECT_FALSE(button->MouseIsIn());
    // Leaving and entering again while disabled raises no further enter or leave signals.
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 0);
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::gray));

    // Enabled again, the next enter counts as before.
    button->SetEnabled(true);
    mouse.Move(Outside());
    mouse.Move(Inside());
    // Once re-enabled, a fresh enter sets hover and shows the green picture.
    EXPECT_TRUE(button->MouseIsIn());
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::green));
}

TEST_F(BidImageBtn, DisabledButtonClicksWithoutSelecting) {
    button->SetSelectEnabled(true);
    button->SetClickToSelected(true);
    // Both selection options are on, but the button is disabled.
    button->SetEnabled(false);

    mouse.Move(Inside());
    mouse.Press(Inside());
    // Press and release are still tracked, and their signals still fire while disabled.
    EXPECT_TRUE(button->MouseIsDown());
    EXPECT_EQ(downs, 1);
    mouse.Release(Inside());
    EXPECT_FALSE(button->MouseIsDown());
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(clicks, 1);
    // The click signal fires, but selection is withheld while disabled.
    EXPECT_FALSE(button->Selected());
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::gray));

    button->SetEnabled(true);
    mouse.Click(Inside());
    EXPECT_EQ(clicks, 2);
    // Enabled, the same click selects the button.
    EXPECT_TRUE(button->Selected());
}

TEST_F(BidImageBtn, DisabledWithoutItsPictureDrawsNothing) {
    // An empty image leaves the disabled state with no picture.
    button->SetPictureDisabled(QImage());
    button->SetDrawBorder(true);
    button->SetCaption(QStringLiteral("关闭"));
    button->SetEnabled(false);
    const QImage shot = host.grab().toImage();
    // The checks cover the top-left corner, the centre and the bottom-right corner of the button
    // at (20, 20, 60, 30). All three are white, so neither the border nor the caption is drawn
    // when disabled.
    for (const QPoint p : {QPoint(20, 20), QPoint(50, 35), QPoint(79, 49)})
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

}  // namespace
