#pragma once
// The row of page tabs: where the tabs go from the left margin, how wide
// the row is, whether it fits, and how the main window scrolls it by moving
// the margin. Rectangles are Qt's (x, y, width, height); a tab's right edge
// is x + width.
#include <QList>
#include <QRect>
#include <optional>

namespace shell {

// The lefts after laying out from index `from`: tabs before it keep theirs.
QList<int> PageTabLefts(int margins, int space, const QList<int>& widths, const QList<int>& lefts, int from);

// 0 without tabs; one tab's width; else last right edge - first left edge.
int PageTabsWidth(const QList<QRect>& tabs);

// Whether the first and the last tab lie inside `rect` widened by one pixel
// (edges that coincide count as inside); with calMargins the tabs are taken
// at their unscrolled places (moved left by the margin). True without tabs.
bool PageTabsInRect(const QRect& rect, const QList<QRect>& tabs, int margins, bool calMargins);

// The margin after one tick of a held scroll button (1 moves the row left,
// 2 right), nothing when the row is at its stop.
std::optional<int> PageScrollTick(int tag, int margins, const QRect& client, const QList<QRect>& tabs);

// After a tab closed or the strip grew: close the gap on the right.
std::optional<int> FitPageTabs(const QRect& client, const QList<QRect>& tabs);

// The margin that brings tab `index` into the strip.
std::optional<int> ScrollPageIntoView(int index, int margins, const QRect& client, const QList<QRect>& tabs);

// The rectangle the tabs must fit for the scroll buttons to stay hidden:
// the strip less the buttons at its right end.
QRect PageFitRect(const QRect& client, int rightButtonsWidth);

}  // namespace shell
