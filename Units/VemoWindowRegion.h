#pragma once
// The rounded window region of the borderless forms of all three programs.
#include <QRect>
#include <QRegion>

class QWidget;

namespace units {

// The region of RoundRectSpans.
QRegion RoundRectRegion(const QRect& bounds, int cornerWidth, int cornerHeight);

// Cuts the window to region; on the offscreen platform, which cuts no
// windows and would only complain, it does nothing.
void SetWindowRegion(QWidget& window, const QRegion& region);

}  // namespace units
