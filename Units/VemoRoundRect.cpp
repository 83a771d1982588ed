/*
 * Splits a rectangle with elliptic corners into one-pixel-high rows, each trimmed on both sides
 * where the corner ellipse meets the row's middle.
 */
#include "Units/VemoRoundRect.h"

#include <algorithm>
#include <cmath>

namespace units {

QList<QRect> RoundRectSpans(const QRect& bounds, int cornerWidth, int cornerHeight) {
    QList<QRect> rows;
    const int x1 = bounds.left(), y1 = bounds.top();
    const int x2 = x1 + bounds.width(), y2 = y1 + bounds.height();
    const double a = cornerWidth / 2.0, b = cornerHeight / 2.0;
    for (int y = y1; y < y2; ++y) {
        const double mid = y + 0.5;
        double dy = 0;
        if (b > 0 && mid < y1 + b)
            dy = y1 + b - mid;
        else if (b > 0 && mid > y2 - b)
            dy = mid - (y2 - b);
        int inset = 0;
        if (dy > 0) {
            const double dx = a * std::sqrt(std::max(0.0, 1.0 - (dy / b) * (dy / b)));
            // Ceil moves the edge inward on any partial pixel, and the 1e-9 keeps exact whole
            // insets from rounding up; for example, with 10x10 bounds and a 4x4 corner, row 0 has
            // dy 1.5, dx about 1.32, inset 1 and width 8.
            inset = static_cast<int>(std::ceil(a - dx - 1e-9));
        }
        if (x2 - inset > x1 + inset)
            rows << QRect(x1 + inset, y, x2 - x1 - 2 * inset, 1);
    }
    return rows;
}

}  // namespace units
