/*
 * Draws and drives one page tab. Each setter stores its value and calls DrawPicture, which resizes
 * the tab to Plan's size and schedules a repaint. Plan passes the current State, the caption width
 * in the present caption font and the sizes of the six pictures to PlanPageButton. That call picks
 * the size, background, slices, close box and whether to show the caption. paintEvent asks Plan
 * again and draws the slices, the close picture and the text. The mouse handlers keep the press,
 * hover and close-box flags current and raise the signals, with QPointer guards where a handler
 * may free the tab.
 */
#include "shell/tabs/uPageButton.h"

#include "Units/VemoImageBtn.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace shell {

namespace {
// A null picture gives an invalid QSize instead of its own size.
QSize SizeOf(const QImage& picture) { return picture.isNull() ? QSize() : picture.size(); }
}  // namespace

void TPageBtnPics::SetPicture(TIndex index, const QImage& picture) {
    // The owning tab is resized and repainted at once after each picture change.
    FPictures[index] = picture;
    if (FPageButton)
        FPageButton->DrawPicture();
}

TPageButton::TPageButton(QWidget* owner) : QWidget(owner), FPageBtnPics(this) {
    // All three fonts start as the widget's own font and text color until the setters replace
    // them.
    FFont = FFontOver = FFontSelected = units::TFont{font(), palette().color(QPalette::WindowText)};
    setMouseTracking(true);
}

TPageButton::~TPageButton() = default;

void TPageButton::SetCaption(const QString& caption) {
    FCaption = caption;
    DrawPicture();
}

void TPageButton::SetFont(const units::TFont& font) {
    FFont = font;
    DrawPicture();
}

void TPageButton::SetFontOver(const units::TFont& font) {
    FFontOver = font;
    DrawPicture();
}

void TPageButton::SetFontSelected(const units::TFont& font) {
    FFontSelected = font;
    DrawPicture();
}

void TPageButton::SetSelected(bool value) {
    FSelected = value;
    if (value) {
        // Handlers of OnSelected may free the tab, so it is touched no further if that happened.
        // Exceptions from handlers are swallowed so the repaint still runs. Deselecting emits
        // nothing.
        QPointer<TPageButton> alive(this);
        try {
            emit OnSelected();
        } catch (...) {
        }
        if (!alive)
            return;
    }
    DrawPicture();
}

void TPageButton::SetShowClose(bool value) {
    FShowClose = value;
    DrawPicture();
}

void TPageButton::SetCloseOnlySelected(bool value) {
    FCloseOnlySelected = value;
    DrawPicture();
}

void TPageButton::SetBoldHot(bool value) {
    FBoldHot = value;
    DrawPicture();
}

TPageButtonState TPageButton::State() const {
    TPageButtonState s;
    s.Size = size();
    s.Selected = FSelected;
    s.MouseIn = FMouseIn;
    s.MouseDown = FMouseDown;
    s.ShowClose = FShowClose;
    s.CloseOnlySelected = FCloseOnlySelected;
    s.ClickClose = FClickClose;
    s.BoldHot = FBoldHot;
    s.CloseAlign = CloseAlign;
    return s;
}

const units::TFont& TPageButton::ChosenFont() const {
    // pfNormal and any other value fall back to FFont.
    switch (ChoosePageCaptionFont(State()).Font) {
    case pfSelected: return FFontSelected;
    case pfOver: return FFontOver;
    case pfNormal: break;
    }
    return FFont;
}

QFont TPageButton::CaptionFont() const {
    QFont font = ChosenFont().Font;
    if (ChoosePageCaptionFont(State()).Bold)
        font.setBold(true);
    return font;
}

TPageButtonPlan TPageButton::Plan() const {
    // Only the first MaxPageCaption characters are measured, which is the same text paintEvent
    // draws. A caption of spaces alone counts as empty.
    const int captionWidth = QFontMetrics(CaptionFont()).horizontalAdvance(FCaption.left(MaxPageCaption));
    const TPageBtnPics& p = FPageBtnPics;
    return PlanPageButton(State(), captionWidth, FCaption.trimmed().isEmpty(), SizeOf(p.Back()), SizeOf(p.BackOver()),
                          SizeOf(p.BackSelected()), SizeOf(p.Close()), SizeOf(p.CloseOver()), SizeOf(p.CloseDown()));
}

void TPageButton::DrawPicture() {
    const TPageButtonPlan plan = Plan();
    // The tab is resized only when the size differs, which saves a resize for every repaint
    // request.
    if (plan.Size != size())
        resize(plan.Size);
    update();
}

void TPageButton::paintEvent(QPaintEvent*) {
    const TPageButtonPlan plan = Plan();
    QPainter canvas(this);
    // The planned background picks one of the three pictures; anything else uses piBack.
    const QImage& back = FPageBtnPics.Picture(plan.Background == pbBackSelected ? TPageBtnPics::piBackSelected
                                              : plan.Background == pbBackOver   ? TPageBtnPics::piBackOver
                                                                                : TPageBtnPics::piBack);
    if (!back.isNull()) {
        const QImage picture = units::PreparedPicture(back, FTransparent);
        // Each slice copies a full-height strip from SourceX of the picture to TargetX of the tab.
        // When the picture is null, no background is drawn.
        for (const TPageSlice& slice : plan.Slices)
            canvas.drawImage(QPoint(slice.TargetX, 0), picture, QRect(slice.SourceX, 0, slice.Width, height()));
    }
    if (plan.Close != pcNone) {
        const QImage& close = FPageBtnPics.Picture(plan.Close == pcCloseDown   ? TPageBtnPics::piCloseDown
                                                   : plan.Close == pcCloseOver ? TPageBtnPics::piCloseOver
                                                                               : TPageBtnPics::piClose);
        canvas.drawImage(plan.CloseAt, units::PreparedPicture(close, FTransparent));
    }
    if (plan.Caption) {
        canvas.setFont(CaptionFont());
        canvas.setPen(ChosenFont().Color);
        // The text is centered over the whole tab, with the close box not taken out.
        canvas.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FCaption.left(MaxPageCaption));
    }
}

bool TPageButton::CloseHit(QPoint pos) const {
    // The hit test uses the normal close picture's size and also depends on FMouseIn.
    return PageCloseHit(size(), SizeOf(FPageBtnPics.Close()), CloseAlign, FMouseIn, pos);
}

void TPageButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // A disabled tab keeps its state and raises no enter or leave signal.
    if (!isEnabled())
        return;
    FMouseIn = true;
    DrawPicture();
    emit OnMouseEnter();
}

void TPageButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!isEnabled())
        return;
    FMouseIn = false;
    DrawPicture();
    emit OnMouseLeave();
}

void TPageButton::mousePressEvent(QMouseEvent* event) {
    // Only the left button sets the press flags; other buttons are ignored here.
    if (event->button() != Qt::LeftButton)
        return;
    FLeftPressed = true;
    FMouseDown = true;
    DrawPicture();
}

void TPageButton::mouseMoveEvent(QMouseEvent* event) {
    const bool hit = CloseHit(event->position().toPoint());
    // The tab repaints only when the pointer crosses onto or off the close box, not on every move.
    if (hit != FClickClose) {
        FClickClose = hit;
        DrawPicture();
    }
}

void TPageButton::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QPointer<TPageButton> alive(this);
    if (event->button() == Qt::LeftButton) {
        try {
            // PageButtonRelease decides from the state and the hit whether the release was on the
            // close box and whether to select the tab. The handlers of the selection may free the
            // tab.
            const TPageRelease release = PageButtonRelease(State(), CloseHit(pos));
            FClickClose = release.ClickClose;
            if (release.Select)
                SetSelected(true);
            if (!alive)
                return;
            FMouseDown = false;
            DrawPicture();
        } catch (...) {
        }
    }
    // A click only after a press of its own: the release that ends a double click is none.
    const bool click = event->button() == Qt::LeftButton && FLeftPressed && rect().contains(pos);
    // The flag is cleared on every left release, inside the tab or not.
    if (event->button() == Qt::LeftButton)
        FLeftPressed = false;
    if (click)
        emit OnClick();
    // OnClick handlers may free the tab, so OnMouseUp is raised only while it still exists.
    if (alive)
        emit OnMouseUp(event->button(), pos);
}

void TPageButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button raises OnDblClick. FLeftPressed is not set here, which is why the
    // release that follows a double click is no click.
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

}  // namespace shell
