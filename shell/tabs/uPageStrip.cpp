/*
 * Does the geometry of the tab row. PageTabLefts lays tabs out from the margin. PageTabsWidth and
 * PageTabsInRect measure the row against a rectangle. PageScrollTick, FitPageTabs and
 * ScrollPageIntoView return a new margin, or nothing when the margin should stay. Tab tests look
 * only at the top-left and bottom-right corners, using half-open point tests against a rectangle
 * widened on the right and bottom. That way edges that coincide with the client count as inside.
 */
#include "shell/tabs/uPageStrip.h"

#include <algorithm>

namespace shell {

namespace {
constexpr int ScrollStep = 10;
// Where the row stops: 2 pixels inside either end of the strip.
constexpr int StopGap = 2;

int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// A point inside the rectangle from (left, top) to (right, bottom), right and
// bottom excluded.
bool PointIn(int left, int top, int right, int bottom, int x, int y) {
    return x >= left && x < right && y >= top && y < bottom;
}

bool TopLeftIn(const QRect& tab, int left, int top, int right, int bottom) {
    return PointIn(left, top, right, bottom, tab.x(), tab.y());
}

bool BottomRightIn(const QRect& tab, int left, int top, int right, int bottom) {
    return PointIn(left, top, right, bottom, Right(tab), Bottom(tab));
}

// Inside the client with its right and bottom taken one pixel larger.
bool WhollyInside(const QRect& tab, const QRect& client) {
    const int l = client.x(), t = client.y(), r = Right(client) + 1, b = Bottom(client) + 1;
    return TopLeftIn(tab, l, t, r, b) && BottomRightIn(tab, l, t, r, b);
}
}  // namespace

QList<int> PageTabLefts(int margins, int space, const QList<int>& widths, const QList<int>& lefts, int from) {
    QList<int> result = lefts;
    int x = margins;
    // x also advances over tabs before from, so later tabs land after every earlier width.
    // Example: margins 5, space 2, widths 50 and 60 give lefts 5 and 57.
    for (int i = 0; i < widths.size() && i < result.size(); ++i) {
        if (i >= from)
            result[i] = x;
        x += widths[i] + space;
    }
    return result;
}

int PageTabsWidth(const QList<QRect>& tabs) {
    if (tabs.isEmpty())
        return 0;
    if (tabs.size() == 1)
        return tabs.first().width();
    // Uses the tabs' real positions, so the gaps between tabs count toward the width.
    return Right(tabs.last()) - tabs.first().x();
}

bool PageTabsInRect(const QRect& rect, const QList<QRect>& tabs, int margins, bool calMargins) {
    if (tabs.isEmpty())
        return true;
    // The rectangle is widened by one pixel on every side before the corner tests.
    const int l = rect.x() - 1, t = rect.y() - 1, r = Right(rect) + 1, b = Bottom(rect) + 1;
    auto inside = [&](QRect tab) {
        if (calMargins)
            tab.translate(-margins, 0);
        return TopLeftIn(tab, l, t, r, b) && BottomRightIn(tab, l, t, r, b);
    };
    if (!inside(tabs.first()))
        return false;
    return tabs.size() < 2 || inside(tabs.last());
}

std::optional<int> PageScrollTick(int tag, int margins, const QRect& client, const QList<QRect>& tabs) {
    if (tabs.isEmpty())
        return std::nullopt;
    const int stopRight = Right(client) - StopGap;
    // Example: client right edge 500 gives a stop at 498. With a row 600 wide and margin 0, this
    // gives max(-102, -10) = -10. Ticks of 10 continue until the last step is clamped to end the
    // row at the stop.
    if (tag == 1 && Right(tabs.last()) > stopRight)
        return std::max(stopRight - PageTabsWidth(tabs), margins - ScrollStep);
    // Moves the row right by 10, but never past a margin of 2.
    if (tag == 2 && tabs.first().x() < StopGap)
        return std::min(margins + ScrollStep, StopGap);
    return std::nullopt;
}

std::optional<int> FitPageTabs(const QRect& client, const QList<QRect>& tabs) {
    if (tabs.isEmpty() || WhollyInside(tabs.first(), client))
        return std::nullopt;
    const int stopRight = Right(client) - StopGap;
    // Only when the last tab ends short of the stop is the row pulled right, so that it ends
    // there. The result is never above 2.
    if (stopRight <= Right(tabs.last()))
        return std::nullopt;
    return std::min(stopRight - PageTabsWidth(tabs), StopGap);
}

std::optional<int> ScrollPageIntoView(int index, int margins, const QRect& client, const QList<QRect>& tabs) {
    if (index < 0 || index >= tabs.size())
        return std::nullopt;
    const QRect& tab = tabs[index];
    if (WhollyInside(tab, client))
        return std::nullopt;
    const int l = client.x(), t = client.y(), r = Right(client) + 1, b = Bottom(client) + 1;
    // A tab past the right end gives the margin that puts the row's right end at the stop.
    if (!BottomRightIn(tab, l, t, r, b) && Right(tab) > Right(client))
        return Right(client) - StopGap - PageTabsWidth(tabs);
    if (!TopLeftIn(tab, l, t, r, b) && tab.x() < client.x()) {
        // Example: margin 10, client x 20, tab x 5 gives 10 + 15 + 2 = 27. Any result below 3
        // becomes 2.
        const int value = margins + (client.x() - tab.x()) + StopGap;
        return value < 3 ? StopGap : value;
    }
    return std::nullopt;
}

// Only the width shrinks, by the scroll buttons' width; the position and height stay.
QRect PageFitRect(const QRect& client, int rightButtonsWidth) {
    return QRect(client.x(), client.y(), client.width() - rightButtonsWidth, client.height());
}

}  // namespace shell
