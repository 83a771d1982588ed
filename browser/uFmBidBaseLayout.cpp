/*
 * Computes the base window's geometry as plain values for uFmBidBase.cpp to apply. Hit-testing,
 * page-sized geometry, button positions and the outline each take sizes and return numbers, with
 * no shared state.
 */
#include "browser/uFmBidBaseLayout.h"

#include <algorithm>

namespace browser {

int BidHitTest(QSize window, QPoint p, bool canResize) {
    return canResize ? units::ResizeHitTest(window, p, BidResizeBand, HTNOWHERE) : HTNOWHERE;
}

TFormStyleGeometry FormStyleGeometry(std::int32_t pageHeight, std::int32_t pageWidth, int titleHeight, QSize screen) {
    const auto clamp = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, MaxPageExtent)); };
    // A 480 x 640 page with a 25-pixel title gives 507 x 642; on a 1920 x 1080 screen that is left
    // 639 and top 286. Negative sizes clamp to 0.
    const int height = clamp(std::int64_t(pageHeight) + titleHeight + 2);
    const int width = clamp(std::int64_t(pageWidth) + 2);
    // C++ division rounds toward zero, as the window's arithmetic does.
    const int left = (screen.width() - width) / 2;
    const int top = (screen.height() - height) / 2;
    return {QRect(left, top, width, height), QSize(width, height)};
}

TBidSysButtons RepositionBidSysButtons(int titleWidth, int closeWidth, int minWidth) {
    TBidSysButtons b;
    // A 580-pixel title with 25-pixel buttons puts Close at 554 and Min at 530.
    b.CloseLeft = titleWidth - closeWidth - 1;
    b.MinLeft = b.CloseLeft - minWidth + 1;
    return b;
}

QList<QPoint> FramePoints(QSize client) {
    // Right and bottom run at width - 2 and height - 2.
    const int r = client.width() - 2, b = client.height() - 2;
    return {{0, 1}, {0, b}, {r, b}, {r, 1}, {0, 1}};
}

}  // namespace browser
