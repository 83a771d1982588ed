#include "Units/VemoToolkit.h"

#include "resources/koxr/LayoutPictures.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QTranslator>

namespace units {

namespace {

bool InstallToolkitTranslation() {
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLatin1String(ToolkitTranslation), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace

bool SetUpToolkit(const QString& iconPicture) {
    const QImage picture = koxr::LayoutPicture(iconPicture);
    if (!picture.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
    return InstallToolkitTranslation();
}

}  // namespace units
