/*
 * Builds the frameless browser window base and wires its painting, title layout and mouse
 * handling. The constructor creates the title panel and its children, then lays them out. Resizes
 * re-run LayoutTitle and the rounded region. Mouse presses on the surface or the title's drag
 * handles start FTrack, which moves or resizes until release. Page messages arrive through
 * WebMessage and go to ApplyFormStyle or to the two virtual hooks.
 */
#include "browser/uFmBidBase.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoHitTest.h"
#include "Units/VemoWindowRegion.h"
#include "browser/VemoImageBtn.h"
#include "browser/uFmBidBaseLayout.h"
#include "resources/koxr/LayoutPictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace browser {

namespace {

constexpr std::uint32_t clTitleFrom = 15912554;  // RGB 106, 206, 242
constexpr std::uint32_t clTitleTo = 12220962;    // RGB 34, 122, 186
constexpr std::uint32_t clFrame = 9727799;       // RGB 55, 111, 148
// The starting size only; a page's form-style message replaces it.
constexpr QSize DesignClientSize(583, 293);
constexpr QPoint IconPos(6, 4);
constexpr QSize IconSize(16, 16);
constexpr QPoint TitleLabelPos(29, 7);
constexpr int TitleFontPixels = 12;
constexpr QSize SysButtonSize(25, 17);
constexpr int SysButtonTop = 1;
constexpr int TitleMarginLeft = 1;
constexpr int TitleMarginRight = 2;
const char* const TitleFontName = "宋体";
const char* const FormFontName = "Tahoma";
constexpr int FormFontPoints = 8;

// The title bar: a gradient from its top left corner down to the bottom right.
class TTitlePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, units::TColorToQColor(clTitleFrom));
        g.setColorAt(1, units::TColorToQColor(clTitleTo));
        p.fillRect(rect(), g);
    }
};

TVemoImageBtn* MakeSysButton(QWidget* parent, const QString& name, const QString& picture) {
    auto* button = new TVemoImageBtn(parent);
    button->setObjectName(name);
    button->resize(SysButtonSize);
    button->SetAutoSize(true);
    button->SetPictureOut(koxr::LayoutPicture(picture + QStringLiteral("_UP")));
    button->SetPictureIn(koxr::LayoutPicture(picture + QStringLiteral("_HOT")));
    button->SetPictureClick(koxr::LayoutPicture(picture + QStringLiteral("_DOWN")));
    return button;
}

}  // namespace

TFmBidBase::TFmBidBase(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FmBidBase"));
    // With this set, the close button's close() also destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Base"));
    QFont formFont(QString::fromLatin1(FormFontName));
    formFont.setPointSize(FormFontPoints);
    setFont(formFont);
    // Moves arrive without a button held, so the cursor can change over the resize band.
    setMouseTracking(true);
    resize(DesignClientSize);

    pnlTitle = new TTitlePanel(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setCursor(Qt::ArrowCursor);
    // imgHead is stretched over the whole panel and lowered behind the icon and label in
    // LayoutTitle, so it catches drags on the title's empty area.
    imgHead = new QWidget(pnlTitle);
    imgHead->setObjectName(QStringLiteral("imgHead"));
    imgIcon = new QLabel(pnlTitle);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(QRect(IconPos, IconSize));
    imgIcon->setScaledContents(true);
    imgIcon->setPixmap(QPixmap::fromImage(koxr::LayoutPicture(QStringLiteral("POP_ICON"))));
    lblTitle = new QLabel(QStringLiteral("Base Caption"), pnlTitle);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    // Titles come from the command line and from pages: shown as they are
    // written, never read as markup.
    lblTitle->setTextFormat(Qt::PlainText);
    QFont titleFont(QString::fromUtf8(TitleFontName));
    titleFont.setPixelSize(TitleFontPixels);
    lblTitle->setFont(titleFont);
    QPalette pal = lblTitle->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    lblTitle->setPalette(pal);
    lblTitle->move(TitleLabelPos);
    lblTitle->adjustSize();
    // All three route their mouse events to FTrack through eventFilter.
    for (QWidget* handle : {imgHead, static_cast<QWidget*>(imgIcon), static_cast<QWidget*>(lblTitle)})
        handle->installEventFilter(this);

    // Each picture name gets the suffixes "_UP", "_HOT" and "_DOWN" for its three states.
    btnSysMin = MakeSysButton(pnlTitle, QStringLiteral("btnSysMin"), QStringLiteral("SYS_MIN"));
    btnSysClose = MakeSysButton(pnlTitle, QStringLiteral("btnSysClose"), QStringLiteral("SYS_CLOSE"));
    connect(btnSysClose, &TVemoImageBtn::OnClick, this, &TFmBidBase::btnSysCloseClick);
    connect(btnSysMin, &TVemoImageBtn::OnClick, this, &TFmBidBase::btnSysMinClick);

    // LayoutTitle runs last because RepositionControls reads both buttons' widths.
    FCanReSize = true;
    LayoutTitle();
}

TFmBidBase::~TFmBidBase() = default;

void TFmBidBase::WebMessage(units::TWebMessage& message) {
    switch (message.Msg) {
    case units::WM_WEB_SETFORMSTYLE:
        if (message.FormSetting)
            ApplyFormStyle(*message.FormSetting);
        break;
    case units::WM_WEB_GETTIMEOUT:
        // Only a time-out naming this window's object name acts; others are ignored.
        if (message.WText == objectName())
            DoTimeOut();
        break;
    case units::WM_WEB_OPENBROWSE:
        DoOpenBrowse(message.WText, message.LParam);
        break;
    default:
        break;
    }
}

void TFmBidBase::ApplyFormStyle(const units::TFormSetting& setting) {
    FCanReSize = setting.CanReSize;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the size is 0 x 0, so a 692-pixel-wide window gets the left edge (0 -
    // 692) / 2 = -346.
    const QSize screenSize = screen ? screen->geometry().size() : QSize();
    const TFormStyleGeometry g = FormStyleGeometry(setting.Height, setting.Width, pnlTitle->height(), screenSize);
    // The minimum first, so that a smaller window may follow a larger one.
    setMinimumSize(0, 0);
    setGeometry(g.Geometry);
    setMinimumSize(g.Minimum);
}

void TFmBidBase::SetTitleText(const QString& text) {
    // adjustSize grows the label to the new text; the window caption copies the label's text.
    lblTitle->setText(text);
    lblTitle->adjustSize();
    setWindowTitle(lblTitle->text());
}

void TFmBidBase::LayoutTitle() {
    // A 583-pixel window gives a 580-pixel panel; the width never goes below zero for tiny
    // windows.
    pnlTitle->setGeometry(TitleMarginLeft, 0, std::max(0, width() - TitleMarginLeft - TitleMarginRight),
                          BidTitleHeight);
    imgHead->setGeometry(pnlTitle->rect());
    // Lowered so that the icon, label and buttons stay above the drag surface.
    imgHead->lower();
    RepositionControls();
}

void TFmBidBase::RepositionControls() {
    const TBidSysButtons b = RepositionBidSysButtons(pnlTitle->width(), btnSysClose->width(), btnSysMin->width());
    btnSysClose->move(b.CloseLeft, SysButtonTop);
    btnSysMin->move(b.MinLeft, SysButtonTop);
    btnSysMin->update();
}

int TFmBidBase::HitTest(QPoint point) const { return BidHitTest(size(), point, FCanReSize); }

QRegion TFmBidBase::WindowRegion() const { return units::RoundRectRegion(rect(), BidCornerSize, BidCornerSize); }

void TFmBidBase::SetRoundRegion() { units::SetWindowRegion(*this, WindowRegion()); }

void TFmBidBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The region follows rect(), so it is set again here and on every resize.
    SetRoundRegion();
    RepositionControls();
    update();
}

void TFmBidBase::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    canvas.setPen(QPen(units::TColorToQColor(clFrame), 1));
    // The outline is drawn one pixel inside the right and bottom edges, which the rounded region
    // would otherwise cut.
    const QList<QPoint> points = FramePoints(size());
    canvas.drawPolyline(points.constData(), int(points.size()));
}

void TFmBidBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutTitle();
    SetRoundRegion();
    update();
}

void TFmBidBase::btnSysCloseClick() { close(); }

void TFmBidBase::btnSysMinClick() { showMinimized(); }

void TFmBidBase::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int code = HitTest(pos);
    // With FCanReSize false, BidHitTest returns HTNOWHERE everywhere, so the press goes to QWidget
    // and nothing is tracked. A press over a child widget is also passed on.
    if (event->button() == Qt::LeftButton && code != HTNOWHERE && !childAt(pos)) {
        FTrack.Begin(*this, code, event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void TFmBidBase::mouseMoveEvent(QMouseEvent* event) {
    // While tracking, moves only drive FTrack and the cursor stays as it was at the press.
    if (FTrack.Active()) {
        FTrack.Move(*this, event->globalPosition().toPoint());
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Children keep their own cursors; only the window's own surface shows the resize cursor.
    if (!childAt(pos))
        setCursor(units::CursorOfHitTest(HitTest(pos)));
    QWidget::mouseMoveEvent(event);
}

void TFmBidBase::mouseReleaseEvent(QMouseEvent* event) {
    if (FTrack.Active()) {
        FTrack.End();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool TFmBidBase::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other object get the default handling.
    if (watched != imgHead && watched != imgIcon && watched != lblTitle)
        return QWidget::eventFilter(watched, event);
    // Any button on the title picture, the icon or the title drags.
    return FTrack.TitleMouseEvent(*this, *event);
}

}  // namespace browser
