/*
 * Maps a point in a window to a resize zone code, and a zone code to the edges that move, the
 * cursor to show and the window's new geometry during a drag.
 */
#include "Units/VemoHitTest.h"

#include <algorithm>

namespace units {

int ResizeHitTest(QSize window, QPoint p, int band, int fallback) {
    const int w = window.width(), h = window.height(), b = band;
    struct Zone {
        int Left, Top, Right, Bottom;  // right and bottom excluded
        int Code;
    };
    // Corners come before edges, so a corner wins where bands overlap. With w=100, h=80 and b=5:
    // (2,2) gives HTTOPLEFT, (50,78) gives HTBOTTOM, and (50,40) gives fallback.
    const Zone zones[] = {
        {0, 0, b, b, HTTOPLEFT},          {w - b, h - b, w, h, HTBOTTOMRIGHT},
        {w - b, 0, w, b, HTTOPRIGHT},     {0, h - b, b, h, HTBOTTOMLEFT},
        {b, 0, w - b, b, HTTOP},          {0, b, b, h - b, HTLEFT},
        {w - b, b, w, h - b, HTRIGHT},    {b, h - b, w - b, h, HTBOTTOM},
    };
    for (const Zone& z : zones)
        if (p.x() >= z.Left && p.x() < z.Right && p.y() >= z.Top && p.y() < z.Bottom)
            return z.Code;
    return fallback;
}

// Any other code gives no edges, so ResizedGeometry returns the start rectangle unchanged.
Qt::Edges EdgesOfHitTest(int code) {
    switch (code) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape CursorOfHitTest(int code) {
    switch (code) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

// Each moved edge is clamped so the size never drops below minimum. With left 10, width 100
// (r=110), minimum width 20 and a left-edge delta of +95: l = min(105, 90) = 90, leaving width 20.
QRect ResizedGeometry(const QRect& start, int code, QPoint delta, QSize minimum) {
    int l = start.left(), t = start.top();
    int r = l + start.width(), b = t + start.height();
    const Qt::Edges edges = EdgesOfHitTest(code);
    if (edges & Qt::LeftEdge)
        l = std::min(l + delta.x(), r - minimum.width());
    if (edges & Qt::RightEdge)
        r = std::max(r + delta.x(), l + minimum.width());
    if (edges & Qt::TopEdge)
        t = std::min(t + delta.y(), b - minimum.height());
    if (edges & Qt::BottomEdge)
        b = std::max(b + delta.y(), t + minimum.height());
    return QRect(l, t, r - l, b - t);
}

}  // namespace units
