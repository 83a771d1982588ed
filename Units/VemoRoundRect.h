#pragma once
// The rows of a rounded window region, as the window system cuts one. No
// widgets here: the geometry is decided and tested without a window.
#include <QList>
#include <QRect>

namespace units {

// Rows of the window region: a rectangle from (left, top) to (right,
// bottom), right and bottom excluded, with elliptic corners of the given
// width and height; each row one pixel high.
QList<QRect> RoundRectSpans(const QRect& bounds, int cornerWidth, int cornerHeight);

}  // namespace units
