#include "resources/koxr/LayoutPictures.h"

#include <QFile>

// A resource compiled into a static library is registered only when asked.
static void InitLayoutResource() { Q_INIT_RESOURCE(KoxLayout); }

namespace koxr {

QImage LayoutPicture(const QString& name) {
    static const bool ready = (InitLayoutResource(), true);
    (void)ready;
    return QImage(QStringLiteral(":/layout/") + name, "PNG");
}

}  // namespace koxr
