#pragma once
// Geometry of the browser's form base: what a point of the window hits,
// the window a page asks for, where the title-bar buttons go and the
// frame's outline. No widgets here.
#include "Units/VemoHitTest.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

namespace browser {

using units::THitTest;
using enum units::THitTest;

inline constexpr int BidResizeBand = 10;
inline constexpr int BidTitleHeight = 25;
inline constexpr int BidCornerSize = 3;
// Larger windows than this are not asked for by any page; the size is
// clamped here so that no sum overflows and the window stays usable.
inline constexpr int MaxPageExtent = 16384;

// The resize answer for a point (window coordinates) of a window of that
// size: corners first, in a fixed order, right and bottom edges excluded;
// HTNOWHERE elsewhere and everywhere while the window is not resizable.
int BidHitTest(QSize window, QPoint point, bool canResize);

struct TFormStyleGeometry {
    QRect Geometry;  // the window, centred on the screen
    QSize Minimum;   // the same size
};

// The window for a page of height x width: the title bar and two pixels
// added, centred on the screen with integer division toward zero.
TFormStyleGeometry FormStyleGeometry(std::int32_t pageHeight, std::int32_t pageWidth, int titleHeight, QSize screen);

struct TBidSysButtons {
    int CloseLeft = 0;
    int MinLeft = 0;
};
// The close button one pixel in from the title's right end, the minimise
// button overlapping it by one pixel.
TBidSysButtons RepositionBidSysButtons(int titleWidth, int closeWidth, int minWidth);

// The outline's corners, from (0, 1) round and back.
QList<QPoint> FramePoints(QSize client);

}  // namespace browser
