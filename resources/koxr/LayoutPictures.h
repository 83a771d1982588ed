#pragma once
// Pictures that windows keep with their own layout (system buttons, title
// pictures, tool buttons); built into the program, unlike those of "KoxR.dll".
#include <QImage>
#include <QString>

namespace koxr {

// The picture of that name in resources/koxr/pictures.txt (pack "layout");
// an empty image for an unknown name.
QImage LayoutPicture(const QString& name);

}  // namespace koxr
