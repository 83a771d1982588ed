// The browser's form base on the offscreen platform: the page's messages,
// the title bar's buttons and the frame.
#include "../shell/MouseInput.h"
#include "browser/VemoImageBtn.h"
#include "browser/uFmBidBase.h"
#include "browser/uFmBidBaseLayout.h"
#include "TestApp.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace browser;
using testinput::TMouse;

namespace {

// The base with its protected parts in reach and its two empty operations counted.
class TSpyForm : public TFmBidBase {
public:
    using TFmBidBase::btnSysClose;
    using TFmBidBase::btnSysMin;
    using TFmBidBase::lblTitle;
    using TFmBidBase::pnlTitle;
    int timeOuts = 0;
    QString openedUrl;
    int openedAutoLogin = -1;

protected:
    void DoTimeOut() override { ++timeOuts; }
    void DoOpenBrowse(const QString& url, int autoLogin) override {
        openedUrl = url;
        openedAutoLogin = autoLogin;
    }
};

class FmBidBase : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TSpyForm();
        form->show();
    }
    void TearDown() override { delete form.data(); }

    testinput::TAppFirst app;
    QPointer<TSpyForm> form;
};

// A page 400 high and 600 wide gives 602x427: two frame pixels are added to the width, and the
// 25-pixel title plus two frame pixels to the height. The window is then centred by integer
// division, so on a 1920x1080 screen it lands at (659, 326).
TEST_F(FmBidBase, PageSizeResizesCentresAndBecomesTheMinimum) {
    units::TWebMessage m;
    m.Msg = units::WM_WEB_SETFORMSTYLE;
    m.FormSetting = units::TFormSetting{400, 600, false, {}};
    form->WebMessage(m);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(form->size(), QSize(602, 427));
    EXPECT_EQ(form->minimumSize(), QSize(602, 427));
    EXPECT_EQ(form->pos(), QPoint((screen.width() - 602) / 2, (screen.height() - 427) / 2));
    // The third field of TFormSetting turns resizing off, so the corner point (5, 5) hits no zone.
    EXPECT_FALSE(form->CanReSize());
    EXPECT_EQ(form->HitTest({5, 5}), HTNOWHERE);

    // A smaller page afterwards: the window follows it down.
    m.FormSetting = units::TFormSetting{100, 200, true, {}};
    // The new 100x200 page gives 202x127, so the minimum is replaced too, or the old 602x427
    // minimum would hold the window at its earlier size.
    form->WebMessage(m);
    EXPECT_EQ(form->size(), QSize(202, 127));
    EXPECT_TRUE(form->CanReSize());
    // With resizing on again, (5, 5) falls in the top-left corner zone.
    EXPECT_EQ(form->HitTest({5, 5}), HTTOPLEFT);
}

TEST_F(FmBidBase, TimeOutNeedsThisFormsNameAndOpenBrowseGoesToTheOperation) {
    units::TWebMessage m;
    m.Msg = units::WM_WEB_GETTIMEOUT;
    m.WText = QStringLiteral("frmOther");
    // A timeout message naming another form is ignored.
    form->WebMessage(m);
    EXPECT_EQ(form->timeOuts, 0);
    // Only a WText equal to the form's objectName reaches DoTimeOut.
    m.WText = form->objectName();
    form->WebMessage(m);
    EXPECT_EQ(form->timeOuts, 1);

    units::TWebMessage open;
    open.Msg = units::WM_WEB_OPENBROWSE;
    // The URL arrives with its spaces untouched, so the base passes it on without trimming.
    open.WText = QStringLiteral(" http://h/p ");
    // LParam becomes the autoLogin argument of DoOpenBrowse.
    open.LParam = 1;
    form->WebMessage(open);
    EXPECT_EQ(form->openedUrl, QStringLiteral(" http://h/p "));
    EXPECT_EQ(form->openedAutoLogin, 1);

    // Messages the base does not act on change nothing.
    units::TWebMessage other;
    // The base does not act on CLOSEMAINFORM, so the form stays shown.
    other.Msg = units::WM_WEB_CLOSEMAINFORM;
    form->WebMessage(other);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FmBidBase, TitleBarButtonsSitAtTheRightEnd) {
    // The title panel starts one pixel in from the left, is three pixels narrower than the form
    // and is 25 high.
    EXPECT_EQ(form->pnlTitle->geometry(), QRect(1, 0, form->width() - 3, 25));
    EXPECT_EQ(form->btnSysClose->x(), form->pnlTitle->width() - form->btnSysClose->width() - 1);
    // The minimise button's right edge reaches one pixel into the close button.
    EXPECT_EQ(form->btnSysMin->x(), form->btnSysClose->x() - form->btnSysMin->width() + 1);
    EXPECT_EQ(form->btnSysClose->y(), 1);
    EXPECT_EQ(form->lblTitle->text(), QStringLiteral("Base Caption"));
    // After a resize, the close button still tracks the panel's new width.
    form->resize(800, 400);
    EXPECT_EQ(form->btnSysClose->x(), form->pnlTitle->width() - form->btnSysClose->width() - 1);

    TMouse mouse(form);
    mouse.Click(TMouse::At(form->btnSysMin, {5, 5}));
    EXPECT_TRUE(form->isMinimized());
    // The form is restored before its close button is clicked.
    form->showNormal();
    mouse.Click(TMouse::At(form->btnSysClose, {5, 5}));
    // Closing deletes the form, which the QPointer sees as null; WaitUntil polls for that for up
    // to EventWaitMs.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return form.isNull(); }, testsupport::EventWaitMs)) << "a closed form frees itself";
}

// Offscreen, the window system takes no drag over: the form follows the
// mouse itself, from the title (any button) and from its edges.
TEST_F(FmBidBase, TitleDragsTheFormAndItsEdgesSizeIt) {
    form->setGeometry(100, 100, 500, 300);
    const QRect start = form->geometry();
    // Waits for the geometry to reach the wanted rectangle, since the move is not applied at once.
    auto settled = [&](const QRect& want) {
        return testsupport::WaitUntil([&] { return form->geometry() == want; }, testsupport::EventWaitMs);
    };
    // A drag of (40, 25) on the title moves the form by the same amount.
    TMouse(form).Drag(TMouse::At(form->lblTitle, {5, 5}), TMouse::At(form->lblTitle, {45, 30}));
    EXPECT_TRUE(settled(start.translated(40, 25)));

    TMouse right(form);
    // This point is taken after the first move, so the right-button drag back by 20 leaves the
    // form at start plus (20, 25).
    const QPoint from = TMouse::At(form->lblTitle, {5, 5});
    right.Move(from);
    right.Press(from, Qt::RightButton);
    right.Move(from + QPoint(-20, 0));
    right.Release(from + QPoint(-20, 0), Qt::RightButton);
    EXPECT_TRUE(settled(start.translated(20, 25)));

    const QRect moved = form->geometry();
    // Two pixels in from the right edge is inside the right resize zone, whose inner limit is x =
    // width - 10.
    const QPoint edge = TMouse::At(form, {form->width() - 2, form->height() / 2});
    TMouse(form).Drag(edge, edge + QPoint(30, 0));
    EXPECT_TRUE(settled(moved.adjusted(0, 0, 30, 0)));

    // With resizing off, the same edge drag must leave the geometry as it was.
    form->SetCanReSize(false);
    const QPoint newEdge = TMouse::At(form, {form->width() - 2, form->height() / 2});
    TMouse(form).Drag(newEdge, newEdge + QPoint(30, 0));
    // Pending events are run first, so a late resize would show in the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->geometry(), moved.adjusted(0, 0, 30, 0));
}

TEST_F(FmBidBase, FrameIsDrawnInItsColour) {
    const QImage shot = form->grab().toImage();
    const QColor frame(55, 111, 148);
    // The right and bottom lines sit at width - 2 and height - 2, as FramePoints places them.
    EXPECT_EQ(shot.pixelColor(0, 100), frame);
    EXPECT_EQ(shot.pixelColor(form->width() - 2, 100), frame);
    EXPECT_EQ(shot.pixelColor(100, form->height() - 2), frame);
}

}  // namespace
