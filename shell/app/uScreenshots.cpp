/*
 * Watches the show event of every object in the application. About 800 ms after a top-level window
 * appears, it saves a grab of that window as a PNG in the folder the variable names.
 */
#include "shell/app/uScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace shell {

namespace {
// Time for the first paint (and pages) before the picture is taken.
constexpr int SettleMs = 800;
}  // namespace

void TScreenshots::InstallFromEnvironment() {
    const QString folder = qEnvironmentVariable("KOX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // The filter is a child of the application, so it lives as long as the application does.
    qApp->installEventFilter(new TScreenshots(folder, qApp));
}

TScreenshots::TScreenshots(QString folder, QObject* parent) : QObject(parent), FFolder(std::move(folder)) {}

bool TScreenshots::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && !widget->size().isEmpty()) {
            QPointer<QWidget> target(widget);
            QTimer::singleShot(SettleMs, this, [this, target] {
                if (!target || !target->isVisible())
                    return;
                // Windows without an object name all save as window.png, and a later shot with the
                // same name replaces the file.
                const QString name = target->objectName().isEmpty() ? QStringLiteral("window") : target->objectName();
                target->grab().save(QDir(FFolder).filePath(name + QStringLiteral(".png")));
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace shell
