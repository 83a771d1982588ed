// The Kox program: checks its command line, keeps to one instance per user
// and instance suffix, and runs the start-up window.
#include "platform/Error.h"
#include "platform/NamedEvent.h"
#include "platform/QuitSignals.h"
#include "platform/RuntimeDir.h"
#include "platform/Window.h"
#include "shell/app/uAppParams.h"
#include "shell/app/uCommands.h"
#include "shell/web/uHTMLBase.h"
#include "shell/app/uKoxApplication.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uPluginTable.h"
#include "shell/app/uPreMain.h"
#include "shell/app/uKoxDemoSteps.h"
#include "shell/app/uScreenshots.h"
#include "Units/VemoDemoWeb.h"
#include "Units/VemoToolkit.h"
#include "stock/form/uFmImportIC.h"

#include <QMetaObject>
#include <QStringList>
#include <cstdio>
#include <cstring>

using namespace shell;

namespace {

enum class StartKind { First, Handover, End };

StartKind GuardInstance(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const auto params = ParseKoxArguments(args);
    if (!params)
        return StartKind::End;
    AppParams = *params;

    bool existed = false;
    InstanceEvent = platform::NamedEvent::Create(InstanceEventName(AppParams), &existed);
    if (!InstanceEvent || !existed)
        return StartKind::First;

    // A second start: wake the first instance and hand over to it.
    if (auto first = platform::NamedEvent::Open(InstanceEventName(AppParams)))
        first->Set();
    InstanceEvent.reset();
    const platform::WindowId window =
        platform::FindWindow(QLatin1String(PreMainClassName), TopicWindowText(AppParams));
    if (window != 0)
        platform::SendMessage(window, WM_ACTIVATE_INSTANCE, 0, 0);
    return StartKind::Handover;
}

}  // namespace

// Without its runtime folder Kox could neither keep to one instance nor be
// reached by the main client.
constexpr int RefusedRuntimeDirExit = 1;

int main(int argc, char** argv) {
    if (argc - 1 < KoxParamCount)
        return 0;
    try {
        platform::RuntimeDir();
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "Kox: %s\n", e.what());
        LogError(QStringLiteral("Main App ERROR: "), QString::fromLocal8Bit(e.what()));
        return RefusedRuntimeDirExit;
    }
    try {
        if (GuardInstance(argc, argv) != StartKind::First)
            return 0;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main App ERROR: "), QString::fromLocal8Bit(e.what()));
        return 0;
    }

    units::SetProgramLocale();
    TKoxApplication app(argc, argv);
    units::SetUpToolkit(QLatin1String(units::KoxIconPicture));
    // A logout or `kill` ends Kox as the main client's quit does.
    platform::QuitOnTermSignals();
    RegisterPluginForm(QLatin1String(ICImportCommand), [](QWidget* sheet) { return stock::ShowImportIC(sheet); });
    TScreenshots::InstallFromEnvironment();
    if (units::TDemoDriver* demo = units::TDemoDriver::InstallFromEnvironment(QStringLiteral("Kox"))) {
        units::AddDemoWebSteps(*demo);
        AddKoxDemoSteps(*demo);
    }
    try {
        frmPreMain = new TfrmPreMain();
    } catch (const std::exception& e) {
        // Without its start-up window nobody could reach this Kox.
        LogError(QStringLiteral("Main App ERROR: "), QString::fromLocal8Bit(e.what()));
        InstanceEvent.reset();
        return 0;
    }
    QMetaObject::invokeMethod(frmPreMain, &TfrmPreMain::FormShow, Qt::QueuedConnection);
    const int code = app.exec();

    delete frmKoxMain;
    frmKoxMain = nullptr;
    delete frmPreMain;
    frmPreMain = nullptr;
    FreeWebPages();
    ShareMemory.reset();
    AppParams = TAppParams();
    return code;
}
