#pragma once
// What one page tab paints and where, and what a release of the mouse on it
// does; worked out without widgets.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace shell {

enum TCloseAlign { caMiddle, caTop };

enum TPageBackground { pbBack, pbBackOver, pbBackSelected };
enum TPageClosePicture { pcNone, pcClose, pcCloseOver, pcCloseDown };
enum TPageCaptionFont { pfNormal, pfOver, pfSelected };

// Drawn text and measured text stop here.
inline constexpr int MaxPageCaption = 255;

struct TPageButtonState {
    QSize Size;
    bool Selected = false;
    bool MouseIn = false;
    bool MouseDown = false;
    bool ShowClose = false;
    bool CloseOnlySelected = true;
    bool ClickClose = false;  // the mouse is on the close box
    bool BoldHot = false;
    TCloseAlign CloseAlign = caMiddle;
};

struct TCaptionFontChoice {
    TPageCaptionFont Font = pfNormal;
    bool Bold = false;  // made bold on top of the chosen font
};

TCaptionFontChoice ChoosePageCaptionFont(const TPageButtonState& s);

// One 10-pixel column band of the background copied to the tab.
struct TPageSlice {
    int SourceX = 0;
    int TargetX = 0;
    int Width = 0;
};

// Left cap, the middle band repeated, right cap.
QList<TPageSlice> PageBackgroundSlices(int pictureWidth, int tabWidth);

struct TPageButtonPlan {
    QSize Size;  // after the paint
    TPageBackground Background = pbBack;
    QList<TPageSlice> Slices;  // empty without a background graphic
    TPageClosePicture Close = pcNone;
    QPoint CloseAt;
    bool Caption = false;
};

// captionWidth: the caption measured in the chosen font (0 leaves the width);
// the picture sizes are empty for pictures without a graphic.
TPageButtonPlan PlanPageButton(const TPageButtonState& s, int captionWidth, bool captionBlank, QSize back,
                               QSize backOver, QSize backSelected, QSize close, QSize closeOver, QSize closeDown);

// The close box in tab coordinates, sized by the picture Close.
QRect PageCloseBox(QSize tab, QSize close, TCloseAlign align);
// Whether the point (tab coordinates) is on the close box; never while the
// mouse is outside the tab.
bool PageCloseHit(QSize tab, QSize close, TCloseAlign align, bool mouseIn, QPoint point);

struct TPageRelease {
    bool ClickClose = false;
    bool Select = false;  // the tab becomes selected
};

// The left button released at a point whose close-box hit test gave `hit`.
TPageRelease PageButtonRelease(const TPageButtonState& s, bool hit);

}  // namespace shell
