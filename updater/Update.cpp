// The updater: started by the main client ("0", or nothing) or by the
// user's manual check ("1").
#include "updater/Main.h"
#include "updater/uUpdateFinish.h"
#include "updater/uUpdateStart.h"
#include "platform/TermSignal.h"
#include "Units/VemoDemoDriver.h"
#include "Units/VemoToolkit.h"

#include <QApplication>

#include <cstring>

int main(int argc, char** argv) {
    // A run of its own per component registration at the end of an update.
    if (argc == 3 && std::strcmp(argv[1], updater::kRegisterComponentMode) == 0)
        return updater::RegisterComponentMain(QString::fromLocal8Bit(argv[2]));
    // Our parameters come from another program and only say who called.
    // Qt would take options such as -platformpluginpath from them (and load
    // code from there), so it gets none of them.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    units::SetProgramLocale();
    QApplication app(qtArgc, qtArgv);
    units::SetUpToolkit(QLatin1String(units::UpdateIconPicture));
    QApplication::setApplicationName(QString::fromUtf8(updater::AppTitle));
    // A silent run has no window; its end quits the loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // Caught from here on: a signal during the window's creation waits in
    // the loop and ends the run as a confirmed exit of the user would.
    platform::TermSignal term;
    units::TDemoDriver::InstallFromEnvironment(QStringLiteral("Update"));
    updater::TfrmMain window(args);
    if (window.CloseRequested()) {
        // Decided during creation: the end runs, the loop does not.
        window.close();
        return 0;
    }
    QObject::connect(&term, &platform::TermSignal::Terminated, &window, [&window] { window.Wizard().Terminate(); });
    return app.exec();
}
