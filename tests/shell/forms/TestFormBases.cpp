// The three form bases on the offscreen platform, driven by mouse events.
#include "../MouseInput.h"
#include "TestApp.h"
#include "Units/VemoImageBtn.h"
#include "shell/forms/ufmKoxBase.h"

#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

using namespace shell;
using testinput::TMouse;

namespace {

// One wait limit for every poll and every process wait in this file.
constexpr int Deadline = testsupport::EventWaitMs;

// Shows a form, moves it to (40, 30) and waits until that position reads back, since later
// positions and geometries are worked out from that place.
template <class Form>
std::unique_ptr<Form> Shown() {
    testinput::App();
    auto form = std::make_unique<Form>();
    form->show();
    form->move(40, 30);
    testsupport::WaitUntil([&] { return form->pos() == QPoint(40, 30); }, Deadline);
    return form;
}

// TMouse works in global coordinates, while the tests give points in form coordinates.
QPoint Global(QWidget* form, QPoint p) { return form->mapToGlobal(p); }

QWidget* Child(QWidget* form, const char* name) { return form->findChild<QWidget*>(QLatin1String(name)); }

// Polls done until it holds or Deadline passes, and returns whether it held.
bool Settled(const std::function<bool()>& done) { return testsupport::WaitUntil(done, Deadline); }

struct Point {
    const char* where;
    QPoint p;
    int hit;
    const char* child;  // widget under the point; "" for the form's own surface
};

// The frame's hit test and the widgets that really lie under each point agree.
void ExpectHits(TfrmBase& form, std::initializer_list<Point> points) {
    for (const Point& c : points) {
        EXPECT_EQ(form.HitTest(c.p), c.hit) << c.where;
        QWidget* under = form.childAt(c.p);
        EXPECT_EQ(under ? under->objectName() : QString(), QLatin1String(c.child)) << c.where;
    }
}

}  // namespace

// Checks each base in turn. TfrmBase treats its margin as client area and its bottom strip as
// caption. TfrmResizeBase turns edges and corners into sizing codes. TfrmKoxBase gives HTNOWHERE
// on its margin until SetCanChange(true) allows resizing.
TEST(FormBases, HitTestOfEachBaseMatchesItsWidgets) {
    auto base = Shown<TfrmBase>();
    ExpectHits(*base, {
                          {"title", {300, 10}, HTCAPTION, "pnlGradient"},
                          {"close", {665, 6}, HTCLOSE, "btnSysClose"},
                          {"minimise", {641, 6}, HTMINBUTTON, "btnSysMin"},
                          {"overlap", {660, 6}, HTMINBUTTON, "btnSysMin"},
                          {"content", {300, 200}, HTCLIENT, "pnlClient"},
                          {"left strip", {2, 100}, HTCLIENT, "pnlLeft"},
                          {"bottom strip", {300, 391}, HTCAPTION, "pnlBottom"},
                          {"line of the bottom strip", {300, 392}, HTCAPTION, "pnl1"},
                          {"left margin", {0, 100}, HTCLIENT, ""},
                      });

    auto resize = Shown<TfrmResizeBase>();
    ExpectHits(*resize, {
                            {"title", {300, 10}, HTCAPTION, "pnlGradient"},
                            {"close", {665, 6}, HTCLOSE, "btnSysClose"},
                            {"maximise", {641, 6}, HTMAXBUTTON, "btnSysMax"},
                            {"minimise", {617, 6}, HTMINBUTTON, "btnSysMin"},
                            {"content", {300, 200}, HTCLIENT, "pnlClient"},
                            {"left edge", {0, 100}, HTLEFT, ""},
                            {"top left", {0, 3}, HTTOPLEFT, ""},
                            {"right edge", {685, 100}, HTRIGHT, ""},
                            {"bottom edge", {300, 394}, HTBOTTOM, ""},
                            {"bottom right", {685, 394}, HTBOTTOMRIGHT, ""},
                        });
    // Near the corner the top-left code wins; further along the same row it is the top edge.
    EXPECT_EQ(resize->WMNCHitTest({3, 3}), HTTOPLEFT);
    EXPECT_EQ(resize->WMNCHitTest({100, 3}), HTTOP);

    auto kox = Shown<TfrmKoxBase>();
    ExpectHits(*kox, {
                         {"top line", {300, 0}, HTCLIENT, "pnlTop"},
                         {"title picture", {300, 50}, HTCAPTION, "imgMiddle"},
                         {"caption over the picture", {15, 10}, HTCAPTION, "imgMiddle"},
                         {"close", {670, 7}, HTCLOSE, "btnSysClose"},
                         {"maximise", {650, 7}, HTMAXBUTTON, "btnSysMax"},
                         {"content", {300, 200}, HTCLIENT, "pnlClient"},
                         {"left margin", {0, 100}, HTNOWHERE, ""},
                     });
    EXPECT_EQ(kox->WMNCHitTest({3, 3}), HTNOWHERE);
    kox->SetCanChange(true);
    EXPECT_EQ(kox->WMNCHitTest({3, 3}), HTTOPLEFT);
    EXPECT_EQ(kox->HitTest({0, 100}), HTLEFT);
}

// Dragging the title by (40, 25) moves the form from (40, 30) to (80, 55). Dragging the bottom
// strip by (-10, -10) then gives (70, 45).
TEST(FormBases, TitleDragMovesTheWindowExceptWhenMaximised) {
    auto base = Shown<TfrmBase>();
    TMouse(base.get()).Drag(Global(base.get(), {300, 10}), Global(base.get(), {340, 35}));
    EXPECT_TRUE(Settled([&] { return base->pos() == QPoint(80, 55); })) << base->pos().x() << "," << base->pos().y();
    // The bottom strip drags as well.
    TMouse(base.get()).Drag(Global(base.get(), {300, 392}), Global(base.get(), {290, 382}));
    EXPECT_TRUE(Settled([&] { return base->pos() == QPoint(70, 45); }));

    auto kox = Shown<TfrmKoxBase>();
    // The caption over the title picture drags too: (40, 30) plus (-10, 10) is (30, 40).
    TMouse(kox.get()).Drag(Global(kox.get(), {15, 10}), Global(kox.get(), {5, 20}));
    EXPECT_TRUE(Settled([&] { return kox->pos() == QPoint(30, 40); }));

    TMouse mouse(kox.get());
    mouse.Click(Global(kox.get(), {650, 7}));
    ASSERT_TRUE(kox->isMaximized());
    ASSERT_TRUE(Settled([&] { return kox->geometry() == kox->screen()->availableGeometry(); }));
    const QPoint before = kox->pos();
    // Once the form is maximised, a title drag must leave its place unchanged.
    TMouse(kox.get()).Drag(Global(kox.get(), {300, 50}), Global(kox.get(), {360, 90}));
    QCoreApplication::processEvents();
    EXPECT_EQ(kox->pos(), before);
}

// Dragging the left edge from 0 to -30 moves the left side from 40 to 10 and widens 686 to 716.
// The bottom-right drag by (20, 10) then gives 736 by 405.
TEST(FormBases, EdgesResizeOnlyAResizableBase) {
    auto resize = Shown<TfrmResizeBase>();
    TMouse(resize.get()).Drag(Global(resize.get(), {0, 100}), Global(resize.get(), {-30, 110}));
    EXPECT_TRUE(Settled([&] { return resize->geometry() == QRect(10, 30, 716, 395); }));

    TMouse(resize.get()).Drag(Global(resize.get(), {715, 394}), Global(resize.get(), {735, 404}));
    EXPECT_TRUE(Settled([&] { return resize->geometry() == QRect(10, 30, 736, 405); }));

    // Inwards no further than the minimum size, the opposite edge staying.
    TMouse(resize.get()).Drag(Global(resize.get(), {0, 100}), Global(resize.get(), {600, 100}));
    // The right side stays at 10 + 736 = 746, so with a minimum width of 300 the left side stops
    // at 446.
    EXPECT_TRUE(Settled([&] { return resize->geometry() == QRect(446, 30, 300, 405); }));

    // Presses that the content passes on to the form do not resize.
    TMouse(resize.get()).Drag(Global(resize.get(), {5, 200}), Global(resize.get(), {-20, 200}));
    QCoreApplication::processEvents();
    EXPECT_EQ(resize->geometry(), QRect(446, 30, 300, 405));

    // TfrmBase never resizes, and TfrmKoxBase resizes only after SetCanChange(true).
    auto base = Shown<TfrmBase>();
    TMouse(base.get()).Drag(Global(base.get(), {0, 100}), Global(base.get(), {-30, 100}));
    QCoreApplication::processEvents();
    EXPECT_EQ(base->geometry(), QRect(40, 30, 686, 395));

    auto kox = Shown<TfrmKoxBase>();
    TMouse(kox.get()).Drag(Global(kox.get(), {0, 100}), Global(kox.get(), {-30, 100}));
    QCoreApplication::processEvents();
    EXPECT_EQ(kox->geometry(), QRect(40, 30, 686, 395));
    kox->SetCanChange(true);
    TMouse(kox.get()).Drag(Global(kox.get(), {0, 100}), Global(kox.get(), {-30, 100}));
    EXPECT_TRUE(Settled([&] { return kox->geometry() == QRect(10, 30, 716, 395); }));
}

// Maximise hides its own button and shows restore. Restore brings back the 686 by 395 geometry at
// (40, 30).
TEST(FormBases, MaximiseAndRestoreByButtonsAndTitleDoubleClick) {
    auto form = Shown<TfrmResizeBase>();
    QWidget* max = Child(form.get(), "btnSysMax");
    QWidget* restore = Child(form.get(), "btnSysRestore");
    TMouse mouse(form.get());
    mouse.Click(Global(form.get(), {641, 6}));
    ASSERT_TRUE(form->isMaximized());
    EXPECT_TRUE(max->isHidden());
    EXPECT_FALSE(restore->isHidden());
    ASSERT_TRUE(Settled([&] { return form->geometry() == form->screen()->availableGeometry(); }));
    // Without its margins the title bar spans the window and restore sits where maximise was.
    EXPECT_EQ(Child(form.get(), "pnlTitle")->geometry().left(), 0);
    const int w = form->width();
    // The buttons are 25 pixels wide and each overlaps the next by one, so restore, second from
    // the right, starts at w - 49.
    EXPECT_EQ(restore->x(), w - 25 - 25 + 1);
    // With the margins gone, the window edge is no resize area while maximised.
    EXPECT_EQ(form->HitTest({0, 100}), HTNOWHERE);

    TMouse(form.get()).Click(Global(restore, {5, 5}));
    EXPECT_FALSE(form->isMaximized());
    EXPECT_TRUE(Settled([&] { return form->geometry() == QRect(40, 30, 686, 395); }));
    EXPECT_FALSE(max->isHidden());
    EXPECT_TRUE(restore->isHidden());
    // The mouse is elsewhere now: maximise shows its normal picture, not the
    // hover picture it had when it was clicked.
    auto* maxButton = static_cast<units::TVemoImageBtn*>(max);
    EXPECT_FALSE(maxButton->MouseIsIn());
    EXPECT_EQ(maxButton->CurrentSlot(), units::psOut);

    // The Kox base toggles by a double click on its title picture.
    auto kox = Shown<TfrmKoxBase>();
    kox->move(70, 50);
    ASSERT_TRUE(Settled([&] { return kox->pos() == QPoint(70, 50); }));
    TMouse(kox.get()).DoubleClick(Global(kox.get(), {300, 50}));
    ASSERT_TRUE(kox->isMaximized());
    ASSERT_TRUE(Settled([&] { return kox->pos() == kox->screen()->availableGeometry().topLeft(); }));
    TMouse(kox.get()).DoubleClick(Global(kox.get(), {300, 50}));
    EXPECT_FALSE(kox->isMaximized());
    EXPECT_TRUE(Settled([&] { return kox->pos() == QPoint(70, 50); }));
}

// The size comes back with the place, whatever size the window had; the
// maximised window covers the screen's available area.
static void RestoreAfterMaximiseKeepsTheGeometry() {
    auto form = Shown<TfrmResizeBase>();
    // Another size and place than it came up with.
    const QRect before(120, 90, 606, 335);
    form->setGeometry(before);
    ASSERT_TRUE(Settled([&] { return form->geometry() == before; }));
    // Two rounds, so a restore that follows an earlier restore is checked too; the button handlers
    // are called directly.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form->btnSysMaxClick();
        ASSERT_TRUE(form->isMaximized());
        EXPECT_TRUE(Settled([&] { return form->geometry() == form->screen()->availableGeometry(); }));
        form->btnSysRestoreClick();
        EXPECT_FALSE(form->isMaximized());
        EXPECT_TRUE(Settled([&] { return form->geometry() == before; }))
            << form->x() << "," << form->y() << " " << form->width() << "x" << form->height();
    }
}

TEST(FormBases, RestoreAfterAMaximisePutsBackTheSizeAndPlaceOfBefore) { RestoreAfterMaximiseKeepsTheGeometry(); }

// On a real X display the window system answers the maximise later and, with
// a window manager, keeps its own idea of the size to restore. This program
// runs itself there as a child, once without a window manager and once under
// openbox (Xvfb and openbox from scripts/install-deps).
constexpr char kXcbChild[] = "KOX_TEST_FORMBASES_XCB";

TEST(FormBases, OnAnXDisplayRestoreGivesBackTheSizeWithOrWithoutAWindowManager) {
    // The parent sets kXcbChild only in the child's environment, so only the child takes this
    // branch and runs the check on the display it was given.
    if (qEnvironmentVariableIsSet(kXcbChild)) {
        RestoreAfterMaximiseKeepsTheGeometry();
        return;
    }
    testinput::App();
    testsupport::LineProcess xvfb;
    xvfb.Start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1366x768x24")});
    // With -displayfd 1, Xvfb writes the display number it chose to its standard output once it is
    // ready; an empty line means it did not start.
    const QString number = xvfb.WaitLine(QString(), Deadline).trimmed();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start: " << xvfb.StdErr().toStdString();
    const QString display = QLatin1Char(':') + number;
    const auto runChild = [&](const char* what) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kXcbChild), QStringLiteral("1"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FormBases.OnAnXDisplayRestoreGivesBackTheSizeWithOrWithoutAWindowManager")});
        // A child still running after four deadlines is killed and counted as failed, and its
        // merged output is shown.
        const bool ended = child.waitForFinished(4 * Deadline);
        if (!ended) {
            child.kill();
            child.waitForFinished(Deadline);
        }
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << what << ":\n" << child.readAll().toStdString();
    };
    runChild("without a window manager");

    testsupport::LineProcess openbox;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    openbox.Process().setProcessEnvironment(env);
    openbox.Start(QStringLiteral("openbox"), {});
    // Managing once it has announced itself on the root window.
    const bool managing = testsupport::WaitUntil(
        [&] {
            // openbox counts as managing once xprop finds a window id in the root window's
            // _NET_SUPPORTING_WM_CHECK property.
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return xprop.waitForFinished(Deadline) && xprop.readAll().contains("window id");
        },
        Deadline);
    ASSERT_TRUE(managing) << "openbox did not start: " << openbox.StdErr().toStdString();
    runChild("under openbox");
}

TEST(FormBases, CloseAndMinimiseButtons) {
    auto form = Shown<TfrmResizeBase>();
    TMouse(form.get()).Click(Global(form.get(), {617, 6}));
    EXPECT_TRUE(form->isMinimized());

    // Closing a maximised window first returns it to normal.
    auto maximised = Shown<TfrmResizeBase>();
    TMouse(maximised.get()).Click(Global(maximised.get(), {641, 6}));
    ASSERT_TRUE(maximised->isMaximized());
    // Ten pixels in from the right edge lies on the close button at any window width.
    TMouse(maximised.get()).Click(Global(maximised.get(), {maximised->width() - 10, 6}));
    EXPECT_FALSE(maximised->isVisible());
    EXPECT_EQ(maximised->windowState(), Qt::WindowNoState);

    // Without maximise among the border icons: neither button, minimise next to close.
    auto fixed = Shown<TfrmResizeBase>();
    // Without biMaximize, both maximise and restore are hidden and minimise moves next to close,
    // overlapping it by one pixel.
    fixed->SetBorderIcons(biSystemMenu | biMinimize);
    EXPECT_TRUE(Child(fixed.get(), "btnSysMax")->isHidden());
    EXPECT_TRUE(Child(fixed.get(), "btnSysRestore")->isHidden());
    EXPECT_EQ(Child(fixed.get(), "btnSysMin")->x(), Child(fixed.get(), "btnSysClose")->x() - 25 + 1);
}

// With animation, the opacity starts below 1 and rises to 1. A click on close keeps the window
// visible until the fade out ends.
TEST(FormBases, AnimatedWindowFadesInAndOut) {
    testinput::App();
    TfrmBase form;
    form.SetAnimate(true);
    form.show();
    EXPECT_LT(form.windowOpacity(), 1.0);
    EXPECT_TRUE(Settled([&] { return form.windowOpacity() == 1.0; }));
    TMouse(&form).Click(Global(&form, {665, 6}));
    EXPECT_TRUE(form.isVisible()) << "closes after the fade";
    EXPECT_TRUE(Settled([&] { return !form.isVisible(); }));
}

// The region leaves out the top-left corner pixel. The one-pixel frame, the title and the content
// are drawn in fixed colours, checked by sampling single pixels.
TEST(FormBases, RoundRegionAndOnePixelFrame) {
    auto form = Shown<TfrmBase>();
    const QRegion region = form->WindowRegion();
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 687, 397));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(0, 1)));
    const QImage shot = form->grab().toImage();
    const QColor border(55, 111, 148);
    EXPECT_EQ(shot.pixelColor(0, 100), border);
    EXPECT_EQ(shot.pixelColor(685, 100), border);
    EXPECT_EQ(shot.pixelColor(300, 394), border);
    EXPECT_EQ(shot.pixelColor(300, 10), QColor(46, 139, 194)) << "title colour";
    EXPECT_EQ(shot.pixelColor(300, 200), QColor(235, 242, 255)) << "content colour";

    // SetCaption sets the window title, and a fresh TfrmKoxBase starts with KoxBaseCaption.
    form->SetCaption(QStringLiteral("标题"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("标题"));
    EXPECT_EQ(TfrmKoxBase().Caption(), QString::fromUtf8(KoxBaseCaption));
}
