/*
 * Grabs the window's image, makes every pixel outside the given region transparent, and paints the
 * result with a margin on a canvas in the desktop colour. Below it go the 12×12 upper-left and
 * upper-right corners, each scaled up eight times with no smoothing, and a caption.
 */
#include "Snapshot.h"

#include <QPainter>
#include <QWidget>

namespace gallery {

namespace {
constexpr int Margin = 12;
constexpr int Zoom = 8;
constexpr int CornerSide = 12;
const QColor Desktop(64, 72, 80);
}  // namespace

QImage Snapshot(QWidget* window, const QRegion& region) {
    QImage shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixels outside the region are set to alpha zero, so the canvas's desktop colour shows
    // through where the window has no area.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!region.contains(QPoint(x, y)))
                shot.setPixel(x, y, qRgba(0, 0, 0, 0));

    const int inset = CornerSide * Zoom;
    // The canvas is never narrower than the two enlarged corners side by side. For a 150-pixel
    // window, max(150, 2·96+12) is 204, and adding two margins gives 228.
    const int width = std::max(shot.width(), 2 * inset + Margin) + 2 * Margin;
    QImage out(width, shot.height() + inset + 3 * Margin, QImage::Format_ARGB32);
    out.fill(Desktop);
    QPainter p(&out);
    p.drawImage(Margin, Margin, shot);
    // The corners, enlarged, show the rounding and the one-pixel frame.
    const QRect left(0, 0, CornerSide, CornerSide);
    const QRect right(shot.width() - CornerSide, 0, CornerSide, CornerSide);
    const int top = shot.height() + 2 * Margin;
    const QImage l = shot.copy(left).scaled(inset, inset, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage r = shot.copy(right).scaled(inset, inset, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    p.drawImage(Margin, top, l);
    p.drawImage(Margin + inset + Margin, top, r);
    p.setPen(Qt::white);
    p.drawText(QRect(Margin + 2 * inset + 2 * Margin, top, width, 20), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("upper left and upper right corners, x%1").arg(Zoom));
    return out;
}

}  // namespace gallery
