// The image button on the offscreen platform, driven by mouse events.
#include "../shell/MouseInput.h"
#include "Units/VemoImageBtn.h"

#include <gtest/gtest.h>
#include "WidgetPixels.h"

using namespace units;
using testinput::TMouse;

using testpixels::Solid;
using testpixels::PixelAt;

namespace {

// A shown window holding one button of 60 x 30 at (20, 20) with four plain pictures.
class ImageBtn : public ::testing::Test {
protected:
    // Each picture is a different solid colour at the button's full size, so one pixel at the
    // centre tells which picture is drawn.
    void SetUp() override {
        host.resize(200, 100);
        button = new TVemoImageBtn(&host);
        button->setGeometry(20, 20, 60, 30);
        button->SetPictureOut(Solid({60, 30}, Qt::blue));
        button->SetPictureIn(Solid({60, 30}, Qt::green));
        button->SetPictureClick(Solid({60, 30}, Qt::red));
        button->SetPictureDisabled(Solid({60, 30}, Qt::gray));
        host.show();
    }
    QPoint Inside() const { return TMouse::At(button, {30, 15}); }
    // The host point (150, 80) lies right of and below the button, which spans 20..80 by 20..50.
    QPoint Outside() const { return TMouse::At(&host, {150, 80}); }

    testinput::TAppFirst app;
    QWidget host;
    TVemoImageBtn* button = nullptr;
    TMouse mouse{&host};
};

}  // namespace

// Walks the states in order. Out is blue; hovering gives green and one enter signal; pressing
// gives red. Dragging off while held returns to out, and releasing there gives no click. A full
// click inside counts once and leaves the in picture, since the mouse stays over the button. Once
// disabled, the button shows gray and ignores clicks.
TEST_F(ImageBtn, PictureFollowsTheMouse) {
    int clicks = 0, enters = 0;
    QObject::connect(button, &TVemoImageBtn::OnClick, [&] { ++clicks; });
    QObject::connect(button, &TVemoImageBtn::OnMouseEnter, [&] { ++enters; });
    const QPoint centre(30, 15);
    EXPECT_EQ(PixelAt(button, centre), QColor(Qt::blue));

    mouse.Move(Inside());
    EXPECT_TRUE(button->MouseIsIn());
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(PixelAt(button, centre), QColor(Qt::green));

    mouse.Press(Inside());
    EXPECT_EQ(button->CurrentSlot(), psClick);
    EXPECT_EQ(PixelAt(button, centre), QColor(Qt::red));

    // Held and dragged off the button: normal picture, and no click on release.
    mouse.Move(Outside());
    EXPECT_FALSE(button->MouseIsIn());
    EXPECT_EQ(button->CurrentSlot(), psOut);
    mouse.Release(Outside());
    EXPECT_EQ(clicks, 0);

    mouse.Click(Inside());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->CurrentSlot(), psIn);

    button->setEnabled(false);
    EXPECT_EQ(PixelAt(button, centre), QColor(Qt::gray));
    mouse.Click(Inside());
    EXPECT_EQ(clicks, 1);
}

// Without a click picture, a press shows the in picture. If the in picture is then cleared while
// still pressed, no slot is chosen, as in ChooseGraphic's case of pressed with neither picture.
TEST_F(ImageBtn, PressedWithoutClickPictureFallsBackToInOnly) {
    button->SetPictureClick(QImage());
    mouse.Move(Inside());
    mouse.Press(Inside());
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::green));
    button->SetPictureIn(QImage());
    EXPECT_EQ(button->CurrentSlot(), psNone);
    mouse.Release(Inside());
}

// Selecting needs both SetSelectEnabled and SetClickToSelected. Once selected, another click keeps
// the selection, and the click picture stays after the mouse leaves. Turning selection off clears
// Selected.
TEST_F(ImageBtn, ClickSelectsOnlyASelectableButtonAndNeverUnselects) {
    mouse.Click(Inside());
    EXPECT_FALSE(button->Selected());

    button->SetSelectEnabled(true);
    mouse.Click(Inside());
    EXPECT_FALSE(button->Selected()) << "ClickToSelected is off";

    button->SetClickToSelected(true);
    mouse.Click(Inside());
    EXPECT_TRUE(button->Selected());
    mouse.Move(Outside());
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::red)) << "selected shows the click picture";
    mouse.Click(Inside());
    EXPECT_TRUE(button->Selected());

    button->SetSelectEnabled(false);
    EXPECT_FALSE(button->Selected());
}

// White backgrounds make the caption the only source of black or red pixels: black in the normal
// font, red in the over font while hovered.
TEST_F(ImageBtn, CaptionInTheFontOfTheState) {
    button->SetPictureOut(Solid({60, 30}, Qt::white));
    button->SetPictureIn(Solid({60, 30}, Qt::white));
    button->SetPictureDisabled(Solid({60, 30}, Qt::white));
    QFont bold = button->font();
    bold.setBold(true);
    button->SetFont(TFont{bold, Qt::black});
    button->SetFontOver(TFont{bold, Qt::red});
    button->SetCaption(QStringLiteral("MMMM"));
    // Counts pixels of exactly one colour in a fresh grab. Antialiased edges do not match, so only
    // "more than zero" or "zero" is tested.
    auto count = [&](QColor want) {
        const QImage image = button->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == want;
        return n;
    };
    EXPECT_GT(count(Qt::black), 0);
    EXPECT_EQ(count(Qt::red), 0);
    mouse.Move(Inside());
    EXPECT_GT(count(Qt::red), 0);
    EXPECT_EQ(count(Qt::black), 0);

    // A disabled button still shows its caption over the disabled picture.
    mouse.Move(Outside());
    button->setEnabled(false);
    EXPECT_GT(count(Qt::black), 0);
}

// 255 narrow i's followed by wide W's on a 3000-pixel button: the image must equal the one of the
// first 255 characters and differ from that of 254. This shows that exactly the 255th character is
// the last one drawn.
TEST_F(ImageBtn, LongCaptionDrawsItsFirst255Characters) {
    button->resize(3000, 30);
    // A 1 x 1 white picture stretched over the button gives a white background across the whole
    // width.
    button->SetPictureOut(Solid({1, 1}, Qt::white));
    button->SetStretch(true);
    button->SetAlignText(taLeftJustify);
    const QString text = QString(255, QLatin1Char('i')) + QString(45, QLatin1Char('W'));
    auto shot = [&](const QString& caption) {
        button->SetCaption(caption);
        return button->grab().toImage();
    };
    const QImage full = shot(text);
    EXPECT_EQ(full, shot(text.left(255)));
    EXPECT_NE(full, shot(text.left(254)));
}

// Neither button has a picture. The one with a caption and a red border must grab the same as the
// bare one, so with no picture the caption and border are not drawn either.
TEST_F(ImageBtn, NoPictureDrawsNothingAtAll) {
    auto* bare = new TVemoImageBtn(&host);
    bare->setGeometry(100, 20, 60, 30);
    auto* empty = new TVemoImageBtn(&host);
    empty->setGeometry(100, 60, 60, 30);
    empty->SetCaption(QStringLiteral("caption"));
    empty->SetDrawBorder(true);
    empty->SetLineColor(Qt::red);
    bare->show();
    empty->show();
    EXPECT_EQ(empty->grab().toImage(), bare->grab().toImage());
}

TEST_F(ImageBtn, BorderAroundTheButton) {
    button->SetDrawBorder(true);
    button->SetLineColor(Qt::red);
    // The corners and edge midpoints of the 60 x 30 button are red while the centre keeps the out
    // picture, so the border lies on the outermost rows and columns, over the picture.
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(59, 29), QPoint(0, 29), QPoint(30, 0), QPoint(0, 15)})
        EXPECT_EQ(PixelAt(button, p), QColor(Qt::red)) << p.x() << "," << p.y();
    EXPECT_EQ(PixelAt(button, {30, 15}), QColor(Qt::blue));
}

// With auto size the button takes the size of the picture shown: 30 x 10 when out, 50 x 20 while
// hovered. The move to (5, 5) lies inside the smaller size.
TEST_F(ImageBtn, AutoSizeFollowsTheShownPicture) {
    button->SetPictureOut(Solid({30, 10}, Qt::blue));
    button->SetPictureIn(Solid({50, 20}, Qt::green));
    button->SetAutoSize(true);
    EXPECT_EQ(button->size(), QSize(30, 10));
    mouse.Move(TMouse::At(button, {5, 5}));
    EXPECT_EQ(button->size(), QSize(50, 20));
    mouse.Move(Outside());
    EXPECT_EQ(button->size(), QSize(30, 10));
}
