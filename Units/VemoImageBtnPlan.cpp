/*
 * Pure decisions for the image button, taking plain state structs instead of a widget.
 * ChooseGraphic ranks the states and falls back between pictures. PictureRects turns the draw
 * options into destination rectangles. CaptionText cuts long captions without splitting a
 * surrogate pair.
 */
#include "Units/VemoImageBtnPlan.h"

namespace units {

// The states are ranked as disabled, selected, pressed while inside, hover, then normal. For
// example, hovering with only Out present gives psOut, while pressing with only Out present gives
// psNone.
TPictureSlot ChooseGraphic(const TImageBtnState& s, const TPicturesPresent& p) {
    if (!s.Enabled)
        return p.Disabled ? psDisabled : psNone;
    // The selected state reuses the Click picture, then falls back to Out.
    if (s.SelectEnabled && s.Selected)
        return p.Click ? psClick : (p.Out ? psOut : psNone);
    if (s.MouseIn && s.MouseDown) {
        // A pressed button falls back to the hover picture only, never to the normal one.
        if (p.Click)
            return psClick;
        return p.In ? psIn : psNone;
    }
    if (s.MouseIn)
        return p.In ? psIn : (p.Out ? psOut : psNone);
    return p.Out ? psOut : psNone;
}

// Only Selected is checked, not SelectEnabled.
TCaptionFont ChooseCaptionFont(const TImageBtnState& s) {
    if (s.Selected)
        return cfFontSelected;
    return s.MouseIn ? cfFontOver : cfFont;
}

QList<QRect> PictureRects(const TImageDrawOptions& o, QSize button, QSize picture) {
    const int bw = button.width(), bh = button.height();
    const int pw = picture.width(), ph = picture.height();
    QList<QRect> rects;
    if (o.AutoSize) {
        rects << QRect(0, 0, pw, ph);
        return rects;
    }
    // Middle centres the picture and can go negative when the picture is larger. For example, a
    // 100x40 button with a 30x20 picture gives (35,10).
    if (o.FillType == ftNone) {
        if (o.Middle)
            rects << QRect((bw - pw) / 2, (bh - ph) / 2, pw, ph);
        else if (!o.Stretch)
            rects << QRect(0, 0, pw, ph);
        else
            rects << QRect(0, 0, bw, bh);
        return rects;
    }
    // The tiles step by the picture's size: an empty one would never advance.
    if (pw < 1 || ph < 1)
        return rects;
    switch (o.FillType) {
    // Tiles start at x=0, and the last one may run past the right edge. For example, bw 100 and pw
    // 30 give x values 0, 30, 60 and 90. Middle centres the row vertically only.
    case ftHorizontal: {
        const int y = o.Middle ? (bh - ph) / 2 : 0;
        for (int x = 0; x < bw; x += pw)
            rects << QRect(x, y, pw, ph);
        break;
    }
    case ftVertical:
        for (int y = 0; y < bh; y += ph)
            rects << QRect(0, y, pw, ph);
        break;
    case ftBoth:
        for (int y = 0; y < bh; y += ph)
            for (int x = 0; x < bw; x += pw)
                rects << QRect(x, y, pw, ph);
        break;
    case ftNone:
        break;
    }
    return rects;
}

// The cut counts UTF-16 units. If unit 255 would be a high surrogate, the cut is made at 254
// instead.
QString CaptionText(const QString& caption) {
    if (caption.size() <= MaxCaptionLength)
        return caption;
    qsizetype n = MaxCaptionLength;
    if (caption.at(n - 1).isHighSurrogate())
        --n;
    return caption.left(n);
}

}  // namespace units
