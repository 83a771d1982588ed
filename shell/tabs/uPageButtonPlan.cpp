/*
 * Works out how one page tab is painted and how a mouse release on it acts, without touching
 * widgets. PlanPageButton takes a TPageButtonState and the sizes of the pictures. It picks the
 * background and close pictures, the tab size, the background slices and the close-box corner.
 * PageCloseBox serves both painting and PageCloseHit, so the box the mouse is tested against is
 * the box that is drawn. PageButtonRelease turns a release plus that hit result into close and
 * select decisions.
 */
#include "shell/tabs/uPageButtonPlan.h"

namespace shell {

namespace {
constexpr int CaptionPadding = 40;
constexpr int SliceWidth = 10;
constexpr int CloseRight = 5;
constexpr int CloseTop = 5;

// The close box shows only when it is enabled. With CloseOnlySelected it shows only on the
// selected tab; otherwise an unselected tab shows it just while the mouse is in it.
bool ShowsClose(const TPageButtonState& s) {
    if (!s.ShowClose)
        return false;
    if (s.CloseOnlySelected && !s.Selected)
        return false;
    return s.MouseIn || s.Selected;
}
}  // namespace

TCaptionFontChoice ChoosePageCaptionFont(const TPageButtonState& s) {
    TCaptionFontChoice c;
    // Selection wins over hover: a selected tab under the mouse keeps the selected font.
    c.Font = s.Selected ? pfSelected : s.MouseIn ? pfOver : pfNormal;
    c.Bold = s.BoldHot && s.Selected;
    return c;
}

// Example: picture 30 wide, tab 45 wide gives {0,0,10}, {10,10,10}, {10,20,10}, {10,30,10} and the
// right cap {20,35,10}. The cap comes last in the list and overlaps the last middle band.
QList<TPageSlice> PageBackgroundSlices(int pictureWidth, int tabWidth) {
    QList<TPageSlice> slices;
    slices << TPageSlice{0, 0, SliceWidth};
    for (int x = SliceWidth; x + SliceWidth < tabWidth; x += SliceWidth)
        slices << TPageSlice{SliceWidth, x, SliceWidth};
    slices << TPageSlice{pictureWidth - SliceWidth, tabWidth - SliceWidth, SliceWidth};
    return slices;
}

QRect PageCloseBox(QSize tab, QSize close, TCloseAlign align) {
    // Example: a tab 100 by 30 with a 12 by 12 box gives x = 83. With caMiddle y = 9; with caTop y
    // = 5.
    const int y = align == caTop ? CloseTop : (tab.height() - close.height()) / 2;
    return QRect(tab.width() - close.width() - CloseRight, y, close.width(), close.height());
}

bool PageCloseHit(QSize tab, QSize close, TCloseAlign align, bool mouseIn, QPoint point) {
    return mouseIn && PageCloseBox(tab, close, align).contains(point);
}

TPageButtonPlan PlanPageButton(const TPageButtonState& s, int captionWidth, bool captionBlank, QSize back,
                               QSize backOver, QSize backSelected, QSize close, QSize closeOver, QSize closeDown) {
    TPageButtonPlan plan;
    plan.Background = s.Selected ? pbBackSelected : s.MouseIn ? pbBackOver : pbBack;
    const QSize background = plan.Background == pbBackSelected ? backSelected
                             : plan.Background == pbBackOver   ? backOver
                                                               : back;
    plan.Size = s.Size;
    // Example: a caption 60 wide makes the tab 100 wide; 0 keeps the state's width.
    if (captionWidth != 0)
        plan.Size.setWidth(captionWidth + CaptionPadding);
    // Without a graphic for the chosen background, the height stays and no slices are made.
    if (!background.isEmpty()) {
        plan.Size.setHeight(background.height());
        plan.Slices = PageBackgroundSlices(background.width(), plan.Size.width());
    }
    if (ShowsClose(s)) {
        const TPageClosePicture choice = s.ClickClose && s.MouseDown ? pcCloseDown
                                         : s.ClickClose              ? pcCloseOver
                                                                     : pcClose;
        const QSize picture = choice == pcCloseDown ? closeDown : choice == pcCloseOver ? closeOver : close;
        // When the chosen close picture has no graphic, Close stays pcNone and no box is drawn; no
        // other picture is used instead.
        if (!picture.isEmpty()) {
            plan.Close = choice;
            // The box is placed on the final size, so it follows a width changed by the caption.
            plan.CloseAt = PageCloseBox(plan.Size, picture, s.CloseAlign).topLeft();
        }
    }
    plan.Caption = !captionBlank;
    return plan;
}

TPageRelease PageButtonRelease(const TPageButtonState& s, bool hit) {
    TPageRelease r;
    r.ClickClose = s.ShowClose && (!s.CloseOnlySelected || s.Selected) && hit;
    // A release on the close box of a tab that shows it unselected does not select it.
    const bool closing = s.ShowClose && r.ClickClose && !s.CloseOnlySelected;
    // An unselected tab whose close box may show on any tab is not selected by a release on that
    // box. With CloseOnlySelected, an unselected tab always gets selected.
    r.Select = !closing && !s.Selected;
    return r;
}

}  // namespace shell
