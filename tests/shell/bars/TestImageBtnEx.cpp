// The module button on the offscreen platform, driven by mouse events.
#include "../MouseInput.h"
#include "TestApp.h"
#include "shell/bars/uImageBtnEx.h"
#include "shell/app/uKoxUtils.h"
#include "shell/config/uResManager.h"
#include "shell/forms/ufmKoxBase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "WidgetPixels.h"

using namespace shell;
using testinput::TMouse;

using testpixels::Solid;

namespace {

// A title-bar button: back 72 x 62 (green), main 32 x 32 (red), on a shown window.
class ModuleButton : public ::testing::Test {
protected:
    // Back and main pictures are solid colours, so one pixel shows which layer lies on top at that
    // point.
    void SetUp() override {
        host.resize(200, 120);
        button = new TImageButtonEx(&host);
        button->move(20, 20);
        button->SetPictureBack(Solid({72, 62}, Qt::green));
        button->SetPictureMain(Solid({32, 32}, Qt::red));
        button->SetCaption(QStringLiteral("库存"));
        button->DrawPicture();
        host.show();
    }
    // Reads one pixel from a fresh rendering of the button.
    QColor Pixel(QPoint p) const { return button->grab().toImage().pixelColor(p); }
    // Point (36, 30) inside the button, mapped for the mouse.
    QPoint Inside() const { return TMouse::At(button, {36, 30}); }

    testinput::TAppFirst app;
    QWidget host;
    TImageButtonEx* button = nullptr;
    TMouse mouse{&host};
};

}  // namespace

// The button takes the back picture's width and its height plus one.
TEST_F(ModuleButton, SizedByItsBackPicture) { EXPECT_EQ(button->size(), QSize(72, 63)); }

TEST_F(ModuleButton, BackUnderTheMouseAndPressedShift) {
    // The back is not painted until the mouse enters.
    EXPECT_NE(Pixel({2, 2}), QColor(Qt::green));
    mouse.Move(Inside());
    EXPECT_EQ(Pixel({2, 2}), QColor(Qt::green));
    // The main picture is drawn at x 20 ((72 - 32) / 2) and y 5.
    EXPECT_EQ(Pixel({20, 5}), QColor(Qt::red));

    mouse.Press(Inside());
    EXPECT_TRUE(button->MouseDown());
    EXPECT_EQ(Pixel({20, 5}), QColor(Qt::green)) << "the picture moved 2 right and 2 down";
    EXPECT_EQ(Pixel({22, 7}), QColor(Qt::red));
    mouse.Release(Inside());
    EXPECT_EQ(Pixel({20, 5}), QColor(Qt::red));

    // In edit mode the back is never shown and the cursor is the arrow. Back in normal mode, it
    // becomes the pointing hand again.
    button->SetStatus(bsModify);
    EXPECT_NE(Pixel({2, 2}), QColor(Qt::green)) << "no back while editing";
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    button->SetStatus(bsNormal);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ModuleButton, ClickComesWhileStillPressedAlsoWithoutRights) {
    std::vector<bool> pressedDuringClick;
    // Records, at each click, whether the button still reports the mouse as down.
    QObject::connect(button, &TImageButtonEx::OnClick, [&] { pressedDuringClick.push_back(button->MouseDown()); });
    mouse.Click(Inside());
    button->SetHasRight(false);
    mouse.Click(Inside());
    // Both clicks arrive while the button is pressed, the second even without rights. After the
    // release, MouseDown is false.
    EXPECT_EQ(pressedDuringClick, (std::vector<bool>{true, true}));
    EXPECT_FALSE(button->MouseDown());

    // Released elsewhere: no click.
    mouse.Press(Inside());
    mouse.Move(TMouse::At(&host, {190, 110}));
    mouse.Release(TMouse::At(&host, {190, 110}));
    // There are still only two clicks, because a release outside the button does not click.
    EXPECT_EQ(pressedDuringClick.size(), 2u);
}

TEST_F(ModuleButton, DisabledButtonGreysItsPictureUnlessTold) {
    button->setEnabled(false);
    // A disabled button draws its main picture in grey, with red equal to green and set to
    // GreyLevel of pure red.
    const QColor grey = Pixel({36, 20});
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.red(), GreyLevel(255, 0, 0));
    button->SetDisableGray(true);
    button->update();
    // With DisableGray set, the disabled button keeps its colours after a repaint.
    EXPECT_EQ(Pixel({36, 20}), QColor(Qt::red));
}

TEST(ModuleButtonWindow, MissingLibraryIsLoggedAndTheWindowStillComesUp) {
    testinput::App();
    QTemporaryDir folder;
    const QString savedAppPath = AppPath;
    // Resources are looked up in an empty temporary folder, so the back picture cannot be found
    // there.
    AppPath = folder.path() + QLatin1Char('/');
    // Installs a resource manager on the library path in that folder. It is removed again at the
    // end of the test.
    InstallResManager(std::make_unique<TResManager>(AppPath + QLatin1String(ResLibraryName)));

    TfrmKoxBase form;
    auto* button = new TImageButtonEx(&form);
    // As a window's create handler does: a missing picture ends the loading and is logged.
    try {
        QImage picture;
        GetResPicture(QStringLiteral("BUTTON_TITLE_BACK"), picture);
        button->SetPictureBack(picture);
    } catch (const std::exception& e) {
        // The exception text is written to the log after this prefix, and the check below reads it
        // back from the log file.
        LogError(QStringLiteral("Form KOX Main create ERROR: "), QString::fromUtf8(e.what()));
    }
    button->SetCaption(QStringLiteral("首页"));
    button->SetPictureMain(Solid({32, 32}, Qt::red));
    button->DrawPicture();
    form.show();
    // The window still comes up after the failed load.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return form.isVisible(); }, testsupport::EventWaitMs));

    // Without its back picture the button draws nothing at all.
    const QImage shot = button->grab().toImage();
    bool blank = true;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blank = blank && shot.pixelColor(x, y) != QColor(Qt::red);
    EXPECT_TRUE(blank);

    QFile log(AppPath + QLatin1String(KoxLogFile));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log in the folder holds the prefix followed by the resource error's own text.
    EXPECT_TRUE(log.readAll().contains("Form KOX Main create ERROR: Resource BUTTON_TITLE_BACK not found"));
    // The global resource manager and AppPath are put back, so later tests see their own.
    InstallResManager(nullptr);
    AppPath = savedAppPath;
}
