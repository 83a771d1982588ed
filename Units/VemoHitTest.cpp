#include "Units/VemoHitTest.h"

#include <algorithm>

namespace units {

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
