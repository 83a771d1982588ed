// The updater: started by the main client ("0", or nothing) or by the
// user's manual check ("1").
#include "updater/Main.h"
#include "updater/uUpdateStart.h"
#include "platform/TermSignal.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(updater::AppTitle));
    // A silent run has no window; its end quits the loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // Caught from here on: a signal during the window's creation waits in
    // the loop and ends the run as a confirmed exit of the user would.
    platform::TermSignal term;
    QStringList args = app.arguments();
    args.removeFirst();
    updater::TfrmMain window(args);
    if (window.CloseRequested()) {
        // Decided during creation: the end runs, the loop does not.
        window.close();
        return 0;
    }
    QObject::connect(&term, &platform::TermSignal::Terminated, &window, [&window] { window.Wizard().Terminate(); });
    return app.exec();
}
