/*
 * Turns the row spans of a rounded rectangle into a region and cuts a window to it with the
 * widget's mask.
 */
#include "Units/VemoWindowRegion.h"

#include "Units/VemoRoundRect.h"

#include <QGuiApplication>
#include <QWidget>

namespace units {

QRegion RoundRectRegion(const QRect& bounds, int cornerWidth, int cornerHeight) {
    QRegion region;
    // Each span is one row rectangle; their union is the rounded shape.
    for (const QRect& row : RoundRectSpans(bounds, cornerWidth, cornerHeight))
        region += row;
    return region;
}

void SetWindowRegion(QWidget& window, const QRegion& region) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    window.setMask(region);
}

}  // namespace units
