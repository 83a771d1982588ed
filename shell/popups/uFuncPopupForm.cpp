/*
 * Draws the function-list popups and their entries. TFuncEntry is a label that lights up under the
 * mouse and emits Clicked when a left press and release both happen on it; a negative Tag marks an
 * entry without the right, drawn grey with the plain cursor. TFuncPopupForm is a frameless tool
 * window whose right edge is anchored at FMainRight. It holds four one-pixel edge panels inside a
 * rounded frame; every resize lays the panels out again and rebuilds the rounded window region.
 */
#include "shell/popups/uFuncPopupForm.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoWindowRegion.h"
#include "shell/forms/uFormFrame.h"
#include "shell/forms/ufmBase.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace shell {

namespace {
constexpr std::uint32_t clFrame = 9527601;
constexpr std::uint32_t clEdge = 14801102;
constexpr std::uint32_t clLit = 11366438;
constexpr QRgb GreyText = 0x999999;
constexpr int Corner = 5;
}  // namespace

QSize CaptionSize(const QFont& font, const QString& text) {
    // The width comes from the text's advance, the height from the font's pixel size rather than
    // its line height.
    return QSize(QFontMetrics(font).horizontalAdvance(text), QFontInfo(font).pixelSize());
}

TFuncEntry::TFuncEntry(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    Paint(false);
}

void TFuncEntry::SetTag(int tag) {
    Tag = tag;
    // Tag is set after construction, so the cursor and colours chosen in the constructor are
    // redone here.
    if (Tag < 0)
        setCursor(Qt::ArrowCursor);
    Paint(false);
}

void TFuncEntry::Paint(bool lit) {
    FLit = lit;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, lit ? units::TColorToQColor(clLit) : QColor(Qt::white));
    pal.setColor(QPalette::WindowText, lit ? QColor(Qt::white) : Tag >= 0 ? QColor(Qt::black) : QColor(GreyText));
    setPalette(pal);
}

void TFuncEntry::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    // An entry without right stays grey and shows the plain cursor.
    if (Tag >= 0) {
        setCursor(Qt::PointingHandCursor);
        Paint(true);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void TFuncEntry::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    Paint(false);
}

void TFuncEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

void TFuncEntry::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press and a left release with the release inside the entry; dragging
    // out before releasing cancels it.
    const bool click = event->button() == Qt::LeftButton && FPressed && rect().contains(event->position().toPoint());
    // The flag clears on every left release, so a later release without a press does not click.
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    if (click)
        emit Clicked(this);
}

TFuncPopupForm::TFuncPopupForm(QWidget* owner, bool stayOnTop)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget)) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const QColor edge = units::TColorToQColor(clEdge);
    pnl1 = MakePanel(this, QStringLiteral("pnl1"), edge);
    pnl2 = MakePanel(this, QStringLiteral("pnl2"), edge);
    pnl3 = MakePanel(this, QStringLiteral("pnl3"), edge);
    pnl4 = MakePanel(this, QStringLiteral("pnl4"), edge);
    LayoutEdges();
}

bool TFuncPopupForm::IsEdge(const QWidget* w) const { return w == pnl1 || w == pnl2 || w == pnl3 || w == pnl4; }

void TFuncPopupForm::DeleteEntriesLater() {
    // Every direct child except the four edge panels is an entry; they stay hidden until the event
    // loop deletes them.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!IsEdge(w)) {
            w->hide();
            w->deleteLater();
        }
}

void TFuncPopupForm::LayoutEdges() {
    const int w = width(), h = height();
    // The panels sit one pixel inside the frame and stop 2 short of each corner; e.g. at 200×100
    // the left panel is at x 1, y 2, height 96.
    pnl1->setGeometry(1, 2, 1, h - 4);
    pnl3->setGeometry(w - 2, 2, 1, h - 4);
    pnl4->setGeometry(2, 1, w - 4, 1);
    pnl2->setGeometry(2, h - 2, w - 4, 1);
}

void TFuncPopupForm::SetRoundRegion() { units::SetWindowRegion(*this, units::RoundRectRegion(rect(), Corner, Corner)); }

void TFuncPopupForm::DrawFrame(QPainter& canvas) const {
    canvas.save();
    canvas.setPen(QPen(units::TColorToQColor(clFrame), 1));
    canvas.setBrush(Qt::NoBrush);
    // The frame is drawn one pixel inside the window, with a corner radius of 2.5, half that of
    // the window region.
    canvas.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), Corner / 2.0, Corner / 2.0);
    canvas.restore();
}

void TFuncPopupForm::ShowAt(int top) {
    move(FMainRight - width(), top);
    show();
}

void TFuncPopupForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing again re-anchors the right edge and keeps the current top, so a width changed since
    // ShowAt still ends at FMainRight.
    move(FMainRight - width(), y());
    update();
}

void TFuncPopupForm::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    DrawFrame(canvas);
}

void TFuncPopupForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutEdges();
    // The region is built from the current rect, so it has to follow every resize.
    SetRoundRegion();
}

}  // namespace shell
