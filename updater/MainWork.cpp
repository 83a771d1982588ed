// The updater window's work: stopping the clients, the download, the
// install and the end of a run. Only the frame is here so far: a run that
// is accepted ends in the error view, and nothing is stopped or installed.
//
// What the wizard expects of this work: WMUpdateDownload runs from a timer
// after the pause that lets stopped clients go, so a cancel confirmed in
// that second has already set Wizard().Cancelled(); progress goes through
// ShowProgress (which lets pending clicks run); WMUpdateInstall calls
// Wizard().WorkEnded() once it has unwound, also after a rollback, so that
// an exit confirmed during the install starts the main client only then.
#include "updater/Main.h"

namespace updater {

namespace {
constexpr const char* NotBuiltLog = "下载与安装尚不可用，本次不更新.";
}

void TfrmMain::StopMainClients() {}

void TfrmMain::StopKox() {}

void TfrmMain::WMUpdateDownload() {
    if (FWizard.Cancelled())
        return;
    WriteLog(QString::fromUtf8(NotBuiltLog));
    FWizard.ChangeViewEx(vsError);
}

void TfrmMain::BeginInstall() { WMUpdateInstall(); }

void TfrmMain::WMUpdateInstall() { FWizard.WorkEnded(); }

void TfrmMain::RestoreBackup() {}

void TfrmMain::FormCloseWork() {}

}  // namespace updater
