#include "browser/uFmBidBaseLayout.h"

#include <algorithm>

namespace browser {

int BidHitTest(QSize window, QPoint p, bool canResize) {
    if (!canResize)
        return HTNOWHERE;
    const int w = window.width(), h = window.height(), b = BidResizeBand;
    struct Zone {
        int Left, Top, Right, Bottom;
        int Code;
    };
    const Zone zones[] = {
        {0, 0, b, b, HTTOPLEFT},          {w - b, h - b, w, h, HTBOTTOMRIGHT},
        {w - b, 0, w, b, HTTOPRIGHT},     {0, h - b, b, h, HTBOTTOMLEFT},
        {b, 0, w - b, b, HTTOP},          {0, b, b, h - b, HTLEFT},
        {w - b, b, w, h - b, HTRIGHT},    {b, h - b, w - b, h, HTBOTTOM},
    };
    for (const Zone& z : zones)
        if (p.x() >= z.Left && p.x() < z.Right && p.y() >= z.Top && p.y() < z.Bottom)
            return z.Code;
    return HTNOWHERE;
}

TFormStyleGeometry FormStyleGeometry(std::int32_t pageHeight, std::int32_t pageWidth, int titleHeight, QSize screen) {
    const auto clamp = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, MaxPageExtent)); };
    const int height = clamp(std::int64_t(pageHeight) + titleHeight + 2);
    const int width = clamp(std::int64_t(pageWidth) + 2);
    // C++ division rounds toward zero, as the window's arithmetic does.
    const int left = (screen.width() - width) / 2;
    const int top = (screen.height() - height) / 2;
    return {QRect(left, top, width, height), QSize(width, height)};
}

TBidSysButtons RepositionBidSysButtons(int titleWidth, int closeWidth, int minWidth) {
    TBidSysButtons b;
    b.CloseLeft = titleWidth - closeWidth - 1;
    b.MinLeft = b.CloseLeft - minWidth + 1;
    return b;
}

QList<QPoint> FramePoints(QSize client) {
    const int r = client.width() - 2, b = client.height() - 2;
    return {{0, 1}, {0, b}, {r, b}, {r, 1}, {0, 1}};
}

}  // namespace browser
