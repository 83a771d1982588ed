// The look of the form bases and the buttons, for checking by eye.
//
//   gallery                       shows the windows until they are closed
//   gallery --screenshots <dir>   saves one picture per window and ends
//
// KOX_SCREENSHOT_DIR set in the environment does the same as --screenshots.
#include "Gallery.h"
#include "Snapshot.h"
#include "shell/forms/ufmBase.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
// Time for the windows' first paint before they are taken.
constexpr int SettleMs = 400;

QString ScreenshotDir(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--screenshots")
            return QString::fromLocal8Bit(argv[i + 1]);
    return qEnvironmentVariable("KOX_SCREENSHOT_DIR");
}
}  // namespace

int main(int argc, char** argv) {
    const QString folder = ScreenshotDir(argc, argv);
    // Pictures can be taken without a display.
    if (!folder.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QList<shell::TfrmBase*> windows = gallery::BuildWindows();
    int offset = 0;
    for (shell::TfrmBase* w : windows) {
        w->show();
        w->move(20 + offset, 20 + offset);
        offset += 30;
    }
    gallery::ApplyStates(windows);
    if (folder.isEmpty())
        return app.exec();

    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failed = 0;
    QTimer::singleShot(SettleMs, &app, [&] {
        for (shell::TfrmBase* w : windows) {
            const QString file = QDir(folder).filePath(w->objectName() + QStringLiteral(".png"));
            if (gallery::Snapshot(w, w->WindowRegion()).save(file))
                std::printf("%s\n", qPrintable(file));
            else
                ++failed;
        }
        app.quit();
    });
    app.exec();
    qDeleteAll(windows);
    return failed == 0 ? 0 : 1;
}
