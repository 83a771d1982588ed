#pragma once
// A picture of a top-level window as the desktop shows it: cut to its
// window region, on a plain background, with its two upper corners enlarged.
#include <QImage>
#include <QRegion>

class QWidget;

namespace gallery {

QImage Snapshot(QWidget* window, const QRegion& region);

}  // namespace gallery
