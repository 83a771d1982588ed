#pragma once
// What a point of a borderless window hits, numbered as the window system
// numbers it, and what the edges and corners mean for resizing.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace units {

enum THitTest : int {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20,
};

// The resize answer for a point (window coordinates) of a window of that
// size: bands `band` wide along the edges, corners first, in a fixed order;
// the right and bottom edges themselves are outside. `fallback` elsewhere.
int ResizeHitTest(QSize window, QPoint point, int band, int fallback);
// The edges that a resize code moves; none for every other code.
Qt::Edges EdgesOfHitTest(int code);
// The mouse cursor over a resize zone; the arrow elsewhere.
Qt::CursorShape CursorOfHitTest(int code);
// The window's geometry after dragging the edge or corner that `hitCode`
// names by `delta`; the opposite edges stay and the size keeps `minimum`.
QRect ResizedGeometry(const QRect& start, int hitCode, QPoint delta, QSize minimum);

}  // namespace units
