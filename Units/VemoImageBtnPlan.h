#pragma once
// Decisions of the image button that need no painting: which picture a state
// shows, where the picture goes and which caption font is used.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace units {

enum TFillType { ftNone, ftHorizontal, ftVertical, ftBoth };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TPictureSlot { psNone, psOut, psIn, psClick, psDisabled };
enum TCaptionFont { cfFont, cfFontOver, cfFontSelected };

// Captions are cut to this many characters before drawing.
inline constexpr int MaxCaptionLength = 255;

struct TImageBtnState {
    bool Enabled = true;
    bool SelectEnabled = false;
    bool Selected = false;
    bool MouseIn = false;
    bool MouseDown = false;
};

// Which of the four pictures hold an image.
struct TPicturesPresent {
    bool Out = false;
    bool In = false;
    bool Click = false;
    bool Disabled = false;
};

struct TImageDrawOptions {
    bool AutoSize = false;
    bool Middle = false;
    bool Stretch = false;
    TFillType FillType = ftNone;
};

TPictureSlot ChooseGraphic(const TImageBtnState& state, const TPicturesPresent& present);
TCaptionFont ChooseCaptionFont(const TImageBtnState& state);

// Destination rectangles of the picture in button coordinates, one per tile.
// With AutoSize the button takes the size of the first rectangle.
QList<QRect> PictureRects(const TImageDrawOptions& options, QSize button, QSize picture);

// The caption as drawn: at most MaxCaptionLength characters, never ending in
// half of a surrogate pair.
QString CaptionText(const QString& caption);

}  // namespace units
