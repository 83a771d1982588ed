/*
 * Holds the button's pictures and flags. On each paint it asks PlanImageBtnEx for a plan, built
 * from a state snapshot and the picture sizes, and draws the plan's steps in order. The mouse
 * handlers keep three flags: FMouseIn for hover, FMouseDown for any held button and FLeftDown for
 * a held left button. A click needs a left press and a left release inside the button. Setters ask
 * for a repaint, and the button's size follows the plan rather than being set from outside.
 */
#include "shell/bars/uImageBtnEx.h"

#include "Units/VemoImageBtn.h"
#include "Units/VemoImageBtnPlan.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace shell {

QImage GreyCopy(const QImage& picture) {
    // Converted first so that every pixel can be read and written as one QRgb. A null picture
    // gives a null copy, and the loops then do nothing.
    QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            const int v = GreyLevel(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
            line[x] = qRgba(v, v, v, qAlpha(c));
        }
    }
    return grey;
}

// The hover font starts as the font the button has at creation, which it takes from its owner.
TImageButtonEx::TImageButtonEx(QWidget* owner) : QWidget(owner) { FFontOver = Font(); }

TImageButtonEx::~TImageButtonEx() = default;

void TImageButtonEx::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

// The font and the WindowText colour of the palette travel together, and SetFont writes both back.
units::TFont TImageButtonEx::Font() const { return units::TFont{font(), palette().color(QPalette::WindowText)}; }

void TImageButtonEx::SetFont(const units::TFont& value) {
    setFont(value.Font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, value.Color);
    setPalette(pal);
    update();
}

void TImageButtonEx::SetFontOver(const units::TFont& font) {
    FFontOver = font;
    update();
}

void TImageButtonEx::SetIsNew(bool value) {
    // An unchanged value asks for no repaint. SetStatus, by contrast, always repaints and sets the
    // cursor.
    if (FIsNew == value)
        return;
    FIsNew = value;
    update();
}

void TImageButtonEx::SetPictureBack(const QImage& p) { FPictureBack = p; update(); }
void TImageButtonEx::SetPictureMain(const QImage& p) { FPictureMain = p; update(); }
void TImageButtonEx::SetPictureNew(const QImage& p) { FPictureNew = p; update(); }
void TImageButtonEx::SetPictureAdd(const QImage& p) { FPictureAdd = p; update(); }
void TImageButtonEx::SetPictureDel(const QImage& p) { FPictureDel = p; update(); }
void TImageButtonEx::SetPictureSelected(const QImage& p) { FPictureSelected = p; update(); }
void TImageButtonEx::SetPictureNoRight(const QImage& p) { FPictureNoRight = p; update(); }

void TImageButtonEx::SetStatus(TButtonStatus status) {
    FStatus = status;
    setCursor(status == bsNormal ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void TImageButtonEx::SetModifyType(TModifyType type) {
    if (FModifyType == type)
        return;
    FModifyType = type;
    update();
}

TImageBtnExState TImageButtonEx::State() const {
    TImageBtnExState s;
    s.Button = size();
    s.Caption = FCaption;
    s.FitBack = FFitBack;
    s.AutoPosition = FAutoPosition;
    s.HasRight = FHasRight;
    s.DisableGray = FDisableGray;
    s.IsNew = FIsNew;
    // isEnabled is also false when a parent is disabled, so the plan sees a disabled parent too.
    s.Enabled = isEnabled();
    s.MouseIn = FMouseIn;
    s.MouseDown = FMouseDown;
    s.Status = FStatus;
    s.ModifyType = FModifyType;
    s.MainPos = FMainPos;
    s.NoRightPos = FNoRightPos;
    return s;
}

// A missing picture gives an invalid QSize rather than 0 by 0, so the plan can tell the two apart.
TImageBtnExPictures TImageButtonEx::Sizes() const {
    auto sizeOf = [](const QImage& p) { return p.isNull() ? QSize() : p.size(); };
    return TImageBtnExPictures{sizeOf(FPictureBack), sizeOf(FPictureMain),     sizeOf(FPictureNew),
                               sizeOf(FPictureAdd),  sizeOf(FPictureDel),      sizeOf(FPictureSelected),
                               sizeOf(FPictureNoRight)};
}

TImageBtnExPlan TImageButtonEx::Plan() const { return PlanImageBtnEx(State(), Sizes()); }

void TImageButtonEx::FitSize(const TImageBtnExPlan& plan) {
    // Resizes only on a change, since a resize brings another paint.
    if (plan.Button != size())
        resize(plan.Button);
}

void TImageButtonEx::DrawPicture() {
    FitSize(Plan());
    update();
}

void TImageButtonEx::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    DrawPicture(canvas);
}

void TImageButtonEx::DrawPicture(QPainter& canvas) {
    const TImageBtnExPlan plan = Plan();
    // The back picture sizes the button on every paint; a new size is
    // painted by the paint that it brings.
    if (plan.Button != size()) {
        FitSize(plan);
        return;
    }
    FMainPos = plan.MainPos;
    FNoRightPos = plan.NoRightPos;
    // The add, delete and selected overlays are drawn as loaded. The other layers pass through
    // PreparedPicture with the button's transparency, and the no-right overlay always has
    // transparency on.
    for (const TImageBtnExStep& step : plan.Steps) {
        switch (step.Layer) {
        case epBack: canvas.drawImage(step.At, units::PreparedPicture(FPictureBack, FTransparent)); break;
        case epMain: canvas.drawImage(step.At, units::PreparedPicture(FPictureMain, FTransparent)); break;
        case epMainGrey: canvas.drawImage(step.At, units::PreparedPicture(GreyCopy(FPictureMain), FTransparent)); break;
        case epNew: canvas.drawImage(step.At, units::PreparedPicture(FPictureNew, FTransparent)); break;
        case epAdd: canvas.drawImage(step.At, FPictureAdd); break;
        case epDel: canvas.drawImage(step.At, FPictureDel); break;
        case epSelected: canvas.drawImage(step.At, FPictureSelected); break;
        case epNoRight: canvas.drawImage(step.At, units::PreparedPicture(FPictureNoRight, true)); break;
        case epCaption: {
            const units::TFont font = step.FontOver ? FFontOver : Font();
            // Saved and restored so that the clip, font and pen stay within the caption step.
            canvas.save();
            canvas.setClipRect(step.Rect);
            canvas.setFont(font.Font);
            canvas.setPen(font.Color);
            canvas.drawText(step.Rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic,
                            units::CaptionText(FCaption));
            canvas.restore();
            break;
        }
        }
    }
}

void TImageButtonEx::SetMouseIn(bool value) {
    if (FMouseIn == value)
        return;
    FMouseIn = value;
    update();
    if (value)
        emit OnMouseEnter();
    else
        emit OnMouseLeave();
}

void TImageButtonEx::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    SetMouseIn(true);
}

void TImageButtonEx::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // While a mouse button is held, the widget keeps receiving moves outside its area, so
    // mouseMoveEvent, not this leave handler, clears the hover.
    if (!FMouseDown)
        SetMouseIn(false);
}

void TImageButtonEx::mousePressEvent(QMouseEvent* event) {
    emit OnMouseDown(event->button(), event->modifiers(), event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        FLeftDown = true;
    FMouseDown = true;
    // Any mouse button marks the press, but only the left one can lead to a click. Without the
    // right, the pressed look is not repainted.
    if (FHasRight)
        update();
}

void TImageButtonEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit OnMouseMove(event->buttons(), event->modifiers(), pos);
    // While held, whether the mouse is over the button follows the pointer.
    if (FMouseDown)
        SetMouseIn(rect().contains(pos));
}

void TImageButtonEx::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A click handler may destroy the button, and the guard stops the rest of this handler from
    // touching its members.
    QPointer<TImageButtonEx> alive(this);
    // The click comes first, so the button still counts as pressed while it runs.
    if (event->button() == Qt::LeftButton && FLeftDown && rect().contains(pos))
        emit OnClick();
    if (!alive)
        return;
    // Cleared only after the click, and only for the left button, so a right release leaves a held
    // left button still able to click.
    if (event->button() == Qt::LeftButton)
        FLeftDown = false;
    FMouseDown = false;
    if (FHasRight)
        update();
    // When the release happens outside, the hover ends here, because leaveEvent left it set during
    // the hold.
    if (!rect().contains(pos))
        SetMouseIn(false);
    emit OnMouseUp(event->button(), event->modifiers(), pos);
}

// The second press of a double click is no press of its own.
void TImageButtonEx::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace shell
