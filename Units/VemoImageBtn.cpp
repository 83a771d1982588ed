/*
 * A picture button widget that paints one of four pictures, chosen by ChooseGraphic from its
 * enabled, selection and mouse state. The picture can be centred, stretched or tiled, and a border
 * and a caption can be drawn over it. Mouse, hide and enable events keep MouseIn and MouseDown
 * current. Each change that can alter the shown picture calls SyncAutoSize before update(), so the
 * widget resizes outside painting. paintEvent runs DrawImage, which throws EVemoImageBtnError
 * naming the failed step, and logs any exception. A click needs a left press on the button and a
 * left release inside it.
 */
#include "Units/VemoImageBtn.h"

#include <QEnterEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtGlobal>

namespace units {

// Colour keying compares RGB only: the alpha bits are forced on both sides. For example, a pixel
// 0x80FF00FF matches a key 0xFFFF00FF. Every matching pixel becomes 0, which is fully transparent.
// The key is read from the lower left pixel of the unconverted picture.
QImage PreparedPicture(const QImage& picture, bool transparent) {
    if (!transparent || picture.isNull() || picture.hasAlphaChannel())
        return picture;
    // The conversion gives the copy an alpha channel to write 0 into. The caller's picture is left
    // as it was.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = picture.pixel(0, picture.height() - 1) | 0xFF000000u;
    for (int y = 0; y < result.height(); ++y) {
        // ARGB32 stores exactly one QRgb per pixel, so a scan line can be indexed by x.
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
    }
    return result;
}

// The hover and selected caption fonts start as the widget's font in black, whatever colour the
// palette holds.
TVemoImageBtn::TVemoImageBtn(QWidget* owner) : QWidget(owner) {
    FFontOver = TFont{font(), Qt::black};
    FFontSelected = FFontOver;
}

TVemoImageBtn::~TVemoImageBtn() = default;

// Each picture setter resyncs the size, because the replaced picture may be the one on show.
void TVemoImageBtn::SetPictureOut(const QImage& picture) {
    FPictureOut = picture;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetPictureIn(const QImage& picture) {
    FPictureIn = picture;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetPictureClick(const QImage& picture) {
    FPictureClick = picture;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetPictureDisabled(const QImage& picture) {
    FPictureDisabled = picture;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

void TVemoImageBtn::SetAutoSize(bool value) {
    FAutoSize = value;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetSelected(bool value) {
    FSelected = value;
    SyncAutoSize();
    update();
}

// Turning selection off also clears Selected. Otherwise ChooseGraphic would keep showing the
// selected picture and ChooseCaptionFont would keep the selected font.
void TVemoImageBtn::SetSelectEnabled(bool value) {
    FSelectEnabled = value;
    if (!value)
        FSelected = false;
    SyncAutoSize();
    update();
}

void TVemoImageBtn::SetAlignText(TAlignment value) {
    FAlignText = value;
    update();
}

void TVemoImageBtn::SetFillType(TFillType value) {
    FFillType = value;
    update();
}

// The normal caption font lives in the widget itself: QWidget::font plus the palette's WindowText
// colour. SetFont writes both.
TFont TVemoImageBtn::Font() const { return TFont{font(), palette().color(QPalette::WindowText)}; }

void TVemoImageBtn::SetFont(const TFont& value) {
    setFont(value.Font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, value.Color);
    setPalette(pal);
    update();
}

void TVemoImageBtn::SetFontOver(const TFont& value) {
    FFontOver = value;
    update();
}

void TVemoImageBtn::SetFontSelected(const TFont& value) {
    FFontSelected = value;
    update();
}

void TVemoImageBtn::SetLineColor(const QColor& color) {
    FLineColor = color;
    update();
}

void TVemoImageBtn::SetDrawBorder(bool value) {
    FDrawBorder = value;
    update();
}

TImageBtnState TVemoImageBtn::State() const {
    return TImageBtnState{ButtonEnabled(), FSelectEnabled, FSelected, MouseIn, MouseDown};
}

TPictureSlot TVemoImageBtn::CurrentSlot() const {
    const TPicturesPresent present{!FPictureOut.isNull(), !FPictureIn.isNull(), !FPictureClick.isNull(),
                                   !FPictureDisabled.isNull()};
    return ChooseGraphic(State(), present);
}

// A reference is returned, so the no-picture case needs an empty image that outlives the call. The
// function-local static provides it.
const QImage& TVemoImageBtn::CurrentGraphic() const {
    static const QImage none;
    switch (CurrentSlot()) {
    case psOut: return FPictureOut;
    case psIn: return FPictureIn;
    case psClick: return FPictureClick;
    case psDisabled: return FPictureDisabled;
    case psNone: break;
    }
    return none;
}

// The button takes its picture's size whenever the shown picture may change,
// so that painting itself never resizes.
void TVemoImageBtn::SyncAutoSize() {
    // With AutoSize off, or when the current picture is empty, the widget keeps its size.
    if (!FAutoSize)
        return;
    const QImage& graphic = CurrentGraphic();
    if (!graphic.isNull() && size() != graphic.size())
        resize(graphic.size());
}

void TVemoImageBtn::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    try {
        DrawImage(canvas);
    } catch (const std::exception& e) {
        // An exception must not cross the event loop; the failed step is reported instead.
        qWarning("%s", e.what());
    }
}

// The step number in error messages is 1 with AutoSize. Otherwise it is 2 plus the fill type's
// index: ftNone gives 2, ftHorizontal 3, ftVertical 4 and ftBoth 5.
void TVemoImageBtn::DrawImage(QPainter& canvas) {
    QImage graphic;
    try {
        graphic = CurrentGraphic();
    } catch (const std::exception& e) {
        throw EVemoImageBtnError(std::string("TVemoImageBtn.GetGraphic: ") + e.what());
    }
    // When the button is hidden or has no picture, nothing is drawn at all, not even the border or
    // the caption.
    if (!isVisible() || graphic.isNull())
        return;
    graphic = PreparedPicture(graphic, FTransparent);

    const TImageDrawOptions options{FAutoSize, FMiddle, FStretch, FFillType};
    const int step = FAutoSize ? 1 : 2 + static_cast<int>(FFillType);
    try {
        const QList<QRect> rects = PictureRects(options, size(), graphic.size());
        // With AutoSize or no fill, the rectangle may differ from the picture, for example a
        // stretch to the button's size, so the picture is scaled into it. Tiles are drawn at their
        // top-left corner at natural size.
        const bool scaled = FAutoSize || FFillType == ftNone;
        for (const QRect& r : rects) {
            if (scaled)
                canvas.drawImage(r, graphic);
            else
                canvas.drawImage(r.topLeft(), graphic);
        }
    } catch (const std::exception& e) {
        throw EVemoImageBtnError("TVemoImageBtn.DrawImage " + std::to_string(step) + ":" + e.what());
    }

    if (FDrawBorder) {
        canvas.setPen(QPen(FLineColor, 1));
        canvas.setBrush(Qt::NoBrush);
        // The 1-pixel border runs along width-1 and height-1 so that the right and bottom lines
        // fall inside the widget. For a 40x20 button the corners are (0,0), (39,0), (39,19) and
        // (0,19), and the line closes back at (0,0).
        const int r = width() - 1, b = height() - 1;
        const QPoint corners[] = {{0, 0}, {r, 0}, {r, b}, {0, b}, {0, 0}};
        canvas.drawPolyline(corners, 5);
    }
    if (!FCaption.isEmpty())
        DrawCaption(canvas, FCaption, rect());
}

void TVemoImageBtn::DrawCaption(QPainter& canvas, const QString& text, const QRect& rect) {
    TFont chosen;
    // The selected font wins over the hover font, and the hover font wins over the normal one.
    switch (ChooseCaptionFont(State())) {
    case cfFontSelected: chosen = FFontSelected; break;
    case cfFontOver: chosen = FFontOver; break;
    case cfFont: chosen = Font(); break;
    }
    // taCenter, and any value other than the two justified ones, centres horizontally.
    int align = Qt::AlignHCenter;
    if (FAlignText == taLeftJustify)
        align = Qt::AlignLeft;
    else if (FAlignText == taRightJustify)
        align = Qt::AlignRight;
    // save and restore keep the clip, font and pen set for the caption from reaching later drawing
    // on the same painter.
    canvas.save();
    canvas.setClipRect(rect);
    canvas.setFont(chosen.Font);
    canvas.setPen(chosen.Color);
    canvas.setBrush(Qt::NoBrush);
    // "&" marks a mnemonic, as the system's text drawing does.
    canvas.drawText(rect, align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, CaptionText(text));
    canvas.restore();
}

// Nothing happens when the value is unchanged, so OnMouseEnter and OnMouseLeave fire once per
// transition.
void TVemoImageBtn::SetMouseIn(bool value) {
    if (MouseIn == value)
        return;
    MouseIn = value;
    SyncAutoSize();
    update();
    if (value)
        emit OnMouseEnter();
    else
        emit OnMouseLeave();
}

void TVemoImageBtn::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    SetMouseIn(true);
}

void TVemoImageBtn::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // While the button is held, the move events below decide.
    if (!MouseDown)
        SetMouseIn(false);
}

// A button hidden under the mouse (maximise, swapped for restore by its own
// click) gets no leave: when shown again it would still show its hover picture.
void TVemoImageBtn::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (MouseIn)
        SetMouseIn(false);
}

// Every button emits OnMouseDown, but only the left button marks the press that selects the
// pressed picture.
void TVemoImageBtn::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit OnMouseDown(event->button(), event->modifiers(), pos);
    if (event->button() == Qt::LeftButton) {
        MouseDown = true;
        SyncAutoSize();
        update();
    }
}

void TVemoImageBtn::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit OnMouseMove(event->buttons(), event->modifiers(), pos);
    // A held button keeps the mouse; whether it is still over the button
    // follows the pointer, not the grab.
    if (MouseDown)
        SetMouseIn(rect().contains(pos));
}

// A release of any other button only signals. It neither clicks nor ends the left press.
void TVemoImageBtn::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        emit OnMouseUp(event->button(), event->modifiers(), pos);
        return;
    }
    // The OnClick or OnMouseUp handlers may delete the button. The QPointer is checked after each
    // emission so that no member is touched after deletion.
    QPointer<TVemoImageBtn> alive(this);
    // A click needs a left press that began on this button and a release inside it. A release
    // outside cancels the click.
    if (MouseDown && rect().contains(pos))
        Click();
    if (!alive)
        return;
    emit OnMouseUp(event->button(), event->modifiers(), pos);
    if (!alive)
        return;
    // MouseDown is cleared only after OnMouseUp, so handlers still see MouseIsDown() as true.
    MouseDown = false;
    // leaveEvent is ignored while the button is held, so releasing outside ends the hover state
    // here.
    if (!rect().contains(pos))
        SetMouseIn(false);
    if (!FSelectEnabled) {
        SyncAutoSize();
        update();
    }
}

// A second press within the double-click time is not a press of its own: it
// neither shows the pressed picture nor clicks again on release.
void TVemoImageBtn::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// OnClick fires before selection changes. Nothing here ever clears Selected, so repeated clicks
// leave the button selected.
void TVemoImageBtn::Click() {
    emit OnClick();
    if (FClickToSelected && FSelectEnabled)
        FSelected = true;
    if (FSelectEnabled) {
        SyncAutoSize();
        update();
    }
}

void TVemoImageBtn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Disabling drops a held press, so the pressed picture does not come back on re-enable. Both
    // directions resync, since the disabled picture may apply.
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            MouseDown = false;
        SyncAutoSize();
        update();
    }
}

}  // namespace units
