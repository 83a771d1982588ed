#pragma once
// Plain pictures and pixel reads for widget tests on the offscreen platform.
#include <QColor>
#include <QImage>
#include <QWidget>

namespace testpixels {

inline QImage Solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

inline QColor PixelAt(QWidget* widget, QPoint p) { return widget->grab().toImage().pixelColor(p); }

}  // namespace testpixels
