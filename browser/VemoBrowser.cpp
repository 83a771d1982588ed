// The VemoBrowser program: keeps to one instance per program file, flag and
// last parameter, and shows its one window.
#include "browser/uBrowserCommandLine.h"
#include "browser/uBrowserEvents.h"
#include "browser/ufmMain.h"
#include "platform/QuitSignals.h"
#include "Units/VemoDemoWeb.h"
#include "Units/VemoToolkit.h"
#include "Units/uNulContainer.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdio>

using namespace browser;

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    TBrowserEvents events(InstanceEventName(args));
    if (events.SecondInstance())
        return 0;
    if (!events.Error().isEmpty())
        std::fprintf(stderr, "VemoBrowser: %s\n", events.Error().toLocal8Bit().constData());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The toolkit and the web engine take options from the arguments they
    // are given (plug-in paths, style sheets, a command to start each page
    // with). Ours come from the main client and the pages it opens, so they
    // get the program's name alone.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    units::SetProgramLocale();
    units::DisableWebSandboxForRoot();
    QApplication app(toolkitArgc, toolkitArgv);
    units::SetUpToolkit(QLatin1String(units::BrowserIconPicture));
    // quit() does nothing until the main loop runs, and the caller check's
    // box runs before it: there a signal ends every loop, the box's too.
    bool mainLoopRunning = false;
    platform::QuitOnTermSignals([&mainLoopRunning] {
        if (!mainLoopRunning)
            QCoreApplication::exit(0);
    });
    if (units::TDemoDriver* demo = units::TDemoDriver::InstallFromEnvironment(QStringLiteral("VemoBrowser")))
        units::AddDemoWebSteps(*demo);
    QPointer<TfmMain> form = new TfmMain(args, &events);
    if (!form->FormCreate()) {
        delete form.data();
        units::DeleteReleasedPages();
        return 0;
    }
    form->show();
    QTimer::singleShot(0, &app, [&mainLoopRunning] { mainLoopRunning = true; });
    const int code = app.exec();
    delete form.data();
    units::DeleteReleasedPages();
    return code;
}
