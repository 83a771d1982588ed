/*
 * Builds a frameless form that paints its own frame. Its child panels are created once and placed
 * by LayoutFrame on every resize, and the close and minimise image buttons sit on the title
 * gradient. The rounded window region and the one-pixel border both follow FRoundRate. The
 * gradient and bottom panels are title handles: an event filter turns left presses on them into
 * window drags through FTrack. Showing centres the form once, may fade it in, and recomputes the
 * buttons and region.
 */
#include "shell/forms/ufmBase.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoImageBtn.h"
#include "Units/VemoWindowRegion.h"
#include "resources/koxr/LayoutPictures.h"
#include "shell/bars/uShadowLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace shell {

namespace {
constexpr std::uint32_t clFormColor = 16506564;
constexpr std::uint32_t clBorder = 9727799;
constexpr std::uint32_t clClientPanel = 16773867;
constexpr std::uint32_t clTitle = 12749614;
constexpr std::uint32_t clBottomLine1 = 16639182;
constexpr std::uint32_t clBottomLine2 = 16707294;
constexpr std::uint32_t clTitleShadow = 10386247;
constexpr QSize DesignSize(686, 395);
constexpr int FadeMs = 300;
constexpr QPoint BaseTitlePos(8, 11);
const char* const BaseFontName = "宋体";
constexpr int FormFontPoints = 9;
}  // namespace

// Filling is on here; callers switch it off for panels that should show the form's colour, so
// SetClientColor, which changes only the form's palette, reaches them as well.
QWidget* MakePanel(QWidget* parent, const QString& name, const QColor& color) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, color);
    panel->setPalette(pal);
    return panel;
}

TfrmBase::TfrmBase(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmBase"));
    setAutoFillBackground(true);
    QFont formFont(QString::fromUtf8(BaseFontName));
    formFont.setPointSize(FormFontPoints);
    setFont(formFont);
    // The panels do not exist yet at this resize, so the LayoutPanels call at the end places them.
    resize(DesignSize);

    // Panels without a colour of their own show the form's colour.
    const QColor none = units::TColorToQColor(clFormColor);
    pnlLeft = MakePanel(this, QStringLiteral("pnlLeft"), none);
    pnlLeft->setAutoFillBackground(false);
    pnlRight = MakePanel(this, QStringLiteral("pnlRight"), none);
    pnlRight->setAutoFillBackground(false);
    pnlTitle = MakePanel(this, QStringLiteral("pnlTitle"), units::TColorToQColor(clTitle));
    pnlGradient = MakePanel(pnlTitle, QStringLiteral("pnlGradient"), units::TColorToQColor(clTitle));
    pnlBaseClient = MakePanel(this, QStringLiteral("pnlBaseClient"), none);
    pnlBaseClient->setAutoFillBackground(false);
    pnlClientTop = MakePanel(pnlBaseClient, QStringLiteral("pnlClientTop"), none);
    pnlClientTop->setAutoFillBackground(false);
    pnlClient = MakePanel(pnlBaseClient, QStringLiteral("pnlClient"), units::TColorToQColor(clClientPanel));
    pnlBottom = MakePanel(pnlBaseClient, QStringLiteral("pnlBottom"), none);
    pnlBottom->setAutoFillBackground(false);
    pnl1 = MakePanel(pnlBottom, QStringLiteral("pnl1"), units::TColorToQColor(clBottomLine1));
    pnl2 = MakePanel(pnlBottom, QStringLiteral("pnl2"), units::TColorToQColor(clBottomLine2));

    // The title label and the system buttons are children of pnlGradient, so they are created
    // after it and move with it.
    lblTitle = new TShadowLabel(pnlGradient);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QString::fromUtf8(BaseFontName));
    titleFont.setPointSize(FormFontPoints);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblTitle->SetTextColor(Qt::white);
    lblTitle->SetShadowColor(units::TColorToQColor(clTitleShadow));
    lblTitle->SetShadowDepth(1);
    lblTitle->move(BaseTitlePos);

    btnSysClose = MakeSysButton(QStringLiteral("btnSysClose"), QStringLiteral("SYS_CLOSE"));
    btnSysMin = MakeSysButton(QStringLiteral("btnSysMin"), QStringLiteral("SYS_MIN"));
    connect(btnSysClose, &units::TVemoImageBtn::OnClick, this, &TfrmBase::btnSysCloseClick);
    connect(btnSysMin, &units::TVemoImageBtn::OnClick, this, &TfrmBase::btnSysMinClick);

    AddTitleHandle(pnlGradient);
    AddTitleHandle(pnlBottom);
    // FormCreate needs lblTitle and sets the round rate, border and client colour before the first
    // layout.
    FormCreate();
    LayoutPanels();
}

TfrmBase::~TfrmBase() = default;

void TfrmBase::FormCreate() {
    FRoundRate = 3;
    FAnimate = false;
    FBorderColor = units::TColorToQColor(clBorder);
    SetClientColor(units::TColorToQColor(clFormColor));
    lblTitle->SetCaption(FCaption);
    // The frame is ours from the start, so there is no caption style to take away.
}

units::TVemoImageBtn* TfrmBase::MakeSysButton(const QString& name, const QString& picture) {
    // Each button takes three pictures named from one stem: "SYS_CLOSE" gives SYS_CLOSE_UP,
    // SYS_CLOSE_HOT and SYS_CLOSE_DOWN for the out, in and click states.
    auto* button = new units::TVemoImageBtn(pnlGradient);
    button->setObjectName(name);
    button->resize(25, SysButtonHeight);
    button->SetMiddle(true);
    button->SetPictureOut(koxr::LayoutPicture(picture + QStringLiteral("_UP")));
    button->SetPictureIn(koxr::LayoutPicture(picture + QStringLiteral("_HOT")));
    button->SetPictureClick(koxr::LayoutPicture(picture + QStringLiteral("_DOWN")));
    return button;
}

void TfrmBase::SetRoundRate(int value) {
    // The window region and the drawn border both depend on the round rate, so both are redone.
    FRoundRate = value;
    SetRoundRegion();
    update();
}

void TfrmBase::SetBorderColor(const QColor& color) {
    FBorderColor = color;
    update();
}

void TfrmBase::SetClientColor(const QColor& color) {
    FClientColor = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TfrmBase::SetCaption(const QString& caption) {
    FCaption = caption;
    setWindowTitle(caption);
    lblTitle->SetCaption(caption);
}

void TfrmBase::SetBorderIcons(TBorderIcons icons) {
    FBorderIcons = icons;
    UpdateSysButtons();
    RepositionControls();
}

void TfrmBase::LayoutPanels() {
    const TFrameRects r = LayoutFrame(size(), FMetrics);
    pnlTitle->setGeometry(r.Title);
    // pnlGradient is a child of pnlTitle, and the content panels are children of pnlBaseClient, so
    // their rectangles are moved into their parents' coordinates.
    pnlGradient->setGeometry(r.Gradient.translated(-r.Title.topLeft()));
    pnlLeft->setGeometry(r.Left);
    pnlRight->setGeometry(r.Right);
    pnlBaseClient->setGeometry(r.BaseClient);
    const QPoint base = r.BaseClient.topLeft();
    pnlClientTop->setGeometry(r.ClientTop.translated(-base));
    pnlClient->setGeometry(r.Client.translated(-base));
    pnlBottom->setGeometry(r.Bottom.translated(-base));
    // The two lines are the lowest rows of the bottom strip.
    const int w = r.Bottom.width(), h = r.Bottom.height();
    // With a bottom strip 3 high, pnl1 takes row 1 and pnl2 row 2. A strip lower than two rows
    // leaves the missing line at zero height.
    pnl1->setGeometry(0, h - 2, w, h >= 2 ? 1 : 0);
    pnl2->setGeometry(0, h - 1, w, h >= 1 ? 1 : 0);
}

TSysButtons TfrmBase::SysButtons() const {
    TSysButtons b;
    // isHidden gives the button's own state even before the form is shown, when isVisible would be
    // false. This base has no maximise or restore button.
    b.Close = {btnSysClose->width(), !btnSysClose->isHidden(), btnSysClose->x()};
    b.Min = {btnSysMin->width(), !btnSysMin->isHidden(), btnSysMin->x()};
    b.Max.Visible = b.Restore.Visible = false;
    return b;
}

void TfrmBase::ApplySysButtons(const TSysButtons& b) {
    btnSysClose->move(b.Close.Left, SysButtonTop);
    btnSysMin->move(b.Min.Left, SysButtonTop);
}

void TfrmBase::RepositionControls() {
    TSysButtons b = SysButtons();
    // Uses the buttons' current widths and right-aligns them in pnlTitle's width, so pnlTitle must
    // already have its new size.
    RepositionSysButtons(b, pnlTitle->width(), false);
    ApplySysButtons(b);
    btnSysMin->update();
}

void TfrmBase::UpdateSysButtons() {
    TSysButtons b = SysButtons();
    // Qualified because the member function of the same name hides the free one.
    shell::UpdateSysButtons(b, FBorderIcons, false);
    btnSysClose->setVisible(b.Close.Visible);
    btnSysMin->setVisible(b.Min.Visible);
}

TFrameHit TfrmBase::FrameHit() const {
    // ResizeHandler stays false, so the margin pixels of this base answer HTCLIENT and never
    // resize the window.
    TFrameHit f;
    f.Form = size();
    f.Metrics = FMetrics;
    f.Buttons = SysButtons();
    f.Maximized = isMaximized();
    return f;
}

int TfrmBase::HitTest(QPoint point) const { return FrameHitTest(FrameHit(), point); }

QRegion TfrmBase::WindowRegion() const { return units::RoundRectRegion(RegionBounds(size()), FRoundRate, FRoundRate); }

void TfrmBase::SetRoundRegion() { units::SetWindowRegion(*this, WindowRegion()); }

void TfrmBase::DrawFrame(QPainter& canvas) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(FBorderColor, 1));
    canvas.setBrush(Qt::NoBrush);
    // The rectangle is one pixel smaller than the form so the 1-pixel line stays inside it. A
    // round rate of 3 gives corner radii of 1.5.
    const qreal r = FRoundRate / 2.0;
    canvas.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), r, r);
    canvas.restore();
}

void TfrmBase::FormShow() {
    if (FAnimate)
        Fade(true, {});
    UpdateSysButtons();
    RepositionControls();
    SetRoundRegion();
    update();
}

void TfrmBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows sent by the window system, such as a restore from minimised, skip the centring and the
    // FormShow work.
    if (event->spontaneous())
        return;
    // Only the first show centres the form on its screen; a later show keeps the position it has.
    if (!FShownOnce) {
        FShownOnce = true;
        if (QScreen* s = screen()) {
            QRect g = geometry();
            g.moveCenter(s->geometry().center());
            move(g.topLeft());
        }
    }
    FormShow();
}

void TfrmBase::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    DrawFrame(canvas);
}

void TfrmBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Panels first, because RepositionControls reads pnlTitle's new width and the region follows
    // the new size.
    LayoutPanels();
    RepositionControls();
    SetRoundRegion();
    update();
}

void TfrmBase::Fade(bool in, std::function<void()> done) {
    // The animation is parented to the form and deletes itself when stopped; each call makes a new
    // one.
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(FadeMs);
    fade->setStartValue(in ? 0.0 : 1.0);
    fade->setEndValue(in ? 1.0 : 0.0);
    // On fading out, done runs first and the opacity is then put back to 1, so the form is visible
    // when it is next shown.
    connect(fade, &QPropertyAnimation::finished, this, [this, in, done] {
        if (done)
            done();
        if (!in)
            setWindowOpacity(1.0);
    });
    if (in)
        setWindowOpacity(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TfrmBase::btnSysCloseClick() {
    auto finish = [this] {
        if (isMaximized())
            showNormal();
        close();
    };
    // With animation on, the close happens only when the fade-out ends.
    if (FAnimate)
        Fade(false, finish);
    else
        finish();
}

void TfrmBase::btnSysMinClick() { showMinimized(); }

void TfrmBase::AddTitleHandle(QWidget* handle, std::function<void()> onDoubleClick) {
    FTitleHandles.insert(handle, std::move(onDoubleClick));
    handle->installEventFilter(this);
}

void TfrmBase::TitleMouseDown(QPoint globalPos) {
    // A maximised form is not dragged by its title.
    if (!isMaximized())
        BeginTrack(HTCAPTION, globalPos);
}

// FTrack holds the drag between the press, the moves and the release that eventFilter passes to
// it.
void TfrmBase::BeginTrack(int hitCode, QPoint globalPos) { FTrack.Begin(*this, hitCode, globalPos); }

void TfrmBase::TrackMove(QPoint globalPos) { FTrack.Move(*this, globalPos); }

void TfrmBase::EndTrack() { FTrack.End(); }

bool TfrmBase::eventFilter(QObject* watched, QEvent* event) {
    const auto handle = FTitleHandles.constFind(watched);
    if (handle == FTitleHandles.cend())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Non-left presses, and moves and releases outside a drag, are not consumed and reach the
        // handle as usual.
        if (e->button() != Qt::LeftButton)
            return false;
        TitleMouseDown(e->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click: the handle's action, or a drag like any press.
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        // Any drag still running is ended before the action runs or a new drag starts.
        EndTrack();
        if (handle.value())
            handle.value()();
        else
            TitleMouseDown(e->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove:
        if (!FTrack.Active())
            return false;
        TrackMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (!FTrack.Active())
            return false;
        EndTrack();
        return true;
    default:
        return false;
    }
}

}  // namespace shell
