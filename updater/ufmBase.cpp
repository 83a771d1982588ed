/*
 * Builds a frameless dialog whose frame is drawn by child widgets: a gradient title panel holding
 * a label and close and minimise buttons, coloured strips on the left, right and bottom, and a
 * client panel filling the rest. The constructor creates them at the design size; every resize
 * lays the panels out again, moves the buttons to the title's right edge and reapplies the rounded
 * mask. Mouse events on the title picture and label are handed to FTrack first. The first
 * non-spontaneous show centres the window once, and each show calls the virtual FormShow.
 */
#include "updater/ufmBase.h"

#include "Units/VemoWindowRegion.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace updater {

namespace {
// Starting size only; a derived form may resize, and the layout follows.
constexpr int DesignWidth = 661;
constexpr int DesignHeight = 420;
// With these, a 661 x 420 window gives a client panel of 656 x 392 at (2, 26).
constexpr int TitleHeight = 26;
constexpr int LeftStrip = 2;
constexpr int RightStrip = 3;
constexpr int BottomStrip = 2;
constexpr int SysButtonWidth = 25;
constexpr int SysButtonHeight = 17;
constexpr int SysButtonTop = 2;
constexpr int CornerSize = 5;
constexpr QColor TitleTop{80, 150, 210};
constexpr QColor TitleBottom{40, 110, 180};
constexpr QColor StripColor{40, 110, 180};

// Four pixels wide is enough: the gradient is vertical, and imgTitle stretches the picture across
// the title.
QPixmap TitlePicture() {
    QImage image(4, TitleHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, TitleHeight);
    g.setColorAt(0, TitleTop);
    g.setColorAt(1, TitleBottom);
    p.fillRect(image.rect(), g);
    return QPixmap::fromImage(image);
}

// Autofill paints the palette's Window colour, so the strip shows as a solid bar.
QWidget* Strip(QWidget* parent, const char* name) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QLatin1String(name));
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, StripColor);
    strip->setPalette(pal);
    return strip;
}

// NoFocus keeps a click on the button from taking focus away from the form's own controls.
QPushButton* SysButton(QWidget* parent, const char* name, const QString& glyph) {
    auto* button = new QPushButton(glyph, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(SysButtonWidth, SysButtonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: none; background: transparent; font: bold 11px; }"
        "QPushButton:hover { background: rgba(255,255,255,60); }"
        "QPushButton:pressed { background: rgba(0,0,0,60); }"));
    return button;
}
}  // namespace

// FramelessWindowHint drops the system frame that the strips and title replace; Qt::Window makes
// the dialog a top-level window even with a parent.
TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
    resize(DesignWidth, DesignHeight);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);

    pnlTitle = new QWidget(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    imgTitle = new QLabel(pnlTitle);
    imgTitle->setObjectName(QStringLiteral("imgTitle"));
    imgTitle->setPixmap(TitlePicture());
    imgTitle->setScaledContents(true);
    lblTitle = new QLabel(pnlTitle);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont tf = f;
    tf.setBold(true);
    lblTitle->setFont(tf);
    lblTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    lblTitle->move(12, 7);
    btnSysClose = SysButton(pnlTitle, "btnSysClose", QStringLiteral("×"));
    btnSysMin = SysButton(pnlTitle, "btnSysMin", QStringLiteral("–"));
    connect(btnSysClose, &QPushButton::clicked, this, &TfrmBase::btnSysCloseClick);
    connect(btnSysMin, &QPushButton::clicked, this, &TfrmBase::btnSysMinClick);
    // Only these two are filtered, so a press on the system buttons is not taken as a title drag.
    imgTitle->installEventFilter(this);
    lblTitle->installEventFilter(this);

    pnlLeft = Strip(this, "pnlLeft");
    pnlRight = Strip(this, "pnlRight");
    pnlBottom = Strip(this, "pnlBottom");
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));

    // Done once here for the design size; resizeEvent repeats both for every later size.
    LayoutPanels();
    ApplyRoundRegion();
}

QRegion TfrmBase::RoundRegion() const {
    return units::RoundRectRegion(QRect(0, 1, width() + 1, height()), CornerSize, CornerSize);
}

void TfrmBase::ApplyRoundRegion() { setMask(RoundRegion()); }

void TfrmBase::LayoutPanels() {
    const int w = width(), h = height();
    pnlTitle->setGeometry(0, 0, w, TitleHeight);
    imgTitle->setGeometry(0, 0, w, TitleHeight);
    // Sizes the label to its current text; a title set later keeps the old width until the next
    // layout.
    lblTitle->adjustSize();
    pnlLeft->setGeometry(0, TitleHeight, LeftStrip, h - TitleHeight);
    pnlRight->setGeometry(w - RightStrip, TitleHeight, RightStrip, h - TitleHeight);
    pnlBottom->setGeometry(LeftStrip, h - BottomStrip, w - LeftStrip - RightStrip, BottomStrip);
    pnlClient->setGeometry(LeftStrip, TitleHeight, w - LeftStrip - RightStrip, h - TitleHeight - BottomStrip);
}

// The close button sits 1 pixel from the right edge, the minimise button just left of it: at width
// 661, x = 635 and 610. repaint redraws the title at once rather than on the next paint cycle.
void TfrmBase::RepositionSysButtons() {
    btnSysClose->move(pnlTitle->width() - btnSysClose->width() - 1, SysButtonTop);
    btnSysMin->move(btnSysClose->x() - btnSysMin->width(), SysButtonTop);
    pnlTitle->repaint();
}

void TfrmBase::FormShow() { RepositionSysButtons(); }

// Spontaneous shows, such as a restore by the window system, are not counted; the flag keeps a
// later explicit show from moving a window the user has dragged.
void TfrmBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred when first shown, once the derived box has taken its size.
    if (!FCentred && !event->spontaneous()) {
        FCentred = true;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    FormShow();
}

void TfrmBase::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutPanels();
    RepositionSysButtons();
    ApplyRoundRegion();
}

bool TfrmBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched != imgTitle && watched != lblTitle)
        return QDialog::eventFilter(watched, event);
    // An event FTrack handles returns true here and so reaches neither the label nor the base
    // filter.
    return FTrack.TitleMouseEvent(*this, *event, Qt::LeftButton) || QDialog::eventFilter(watched, event);
}

void TfrmBase::btnSysCloseClick() { close(); }

// Minimises the top-level window the form belongs to.
void TfrmBase::btnSysMinClick() {
    if (QWidget* main = window())
        main->showMinimized();
}

}  // namespace updater
