/*
 * Keeps one picture and repaints on every change to it or to stretching. A null picture paints
 * nothing, and an unstretched picture larger than the control is cut off at its edges.
 */
#include "shell/bars/uImage.h"

#include <QPainter>

namespace shell {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TImage::SetStretch(bool value) {
    FStretch = value;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    if (FStretch)
        p.drawImage(rect(), FPicture);
    else
        p.drawImage(QPoint(0, 0), FPicture);
}

}  // namespace shell
