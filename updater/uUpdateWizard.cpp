/*
 * Drives the updater window as a state machine on FStatus: ChangeViewEx fills the TWizardView for
 * each status and hands it to the host, and button clicks reach Click. The ways out (quit, cancel,
 * close box, terminate) meet in QuitFromStep2 and RunEnds, so a main client stopped by this run is
 * started again at most once. While the install runs, a confirmed exit only sets flags, and
 * WorkEnded finishes it once the install loop has unwound.
 */
#include "updater/uUpdateWizard.h"

namespace updater {

namespace {
// Gap between the bar's right edge and Cancel, and between the two buttons.
constexpr int ToolsRightMargin = 17;
constexpr int ToolsGap = 5;

QString Text(const char* text) { return QString::fromUtf8(text); }

TButtonView Button(const char* caption, TClick click) { return {true, true, Text(caption), click}; }
}  // namespace

TToolsLayout ResizeTools(int panelWidth, int okLeft, int okWidth, bool okVisible, int cancelLeft, int cancelWidth,
                         bool cancelVisible) {
    TToolsLayout layout{okLeft, cancelLeft};
    // Buttons are placed from the right: with panel width 400 and both buttons 75 wide, Cancel
    // goes to 383 - 75 = 308 and OK to 303 - 75 = 228; a hidden button keeps its old left.
    int x = panelWidth - ToolsRightMargin;
    if (cancelVisible) {
        layout.CancelLeft = x - cancelWidth;
        x = layout.CancelLeft - ToolsGap;
    }
    if (okVisible)
        layout.OkLeft = x - okWidth;
    return layout;
}

TUpdateWizard::TUpdateWizard(TWizardHost& host, TCallerType caller) : FHost(host), FCallerType(caller) {}

bool TUpdateWizard::ActsAtOnce() const { return FCallerType == ctApp && FIsSilence; }

void TUpdateWizard::Show() { FHost.ShowView(FView); }

void TUpdateWizard::ShowProgress(const QString& text, int percent) {
    FView.ProgressText = text;
    FView.Progress = percent;
    Show();
    FHost.ProcessPendingEvents();
}

void TUpdateWizard::ChangeViewEx(TViewStatus status) {
    FStatus = status;
    switch (status) {
    case vsDownloading:
        // A silent call from the main client starts downloading without showing the offer.
        if (ActsAtOnce()) {
            BeginDownload();
            return;
        }
        FView.ShowProgress = false;
        FView.Desc = Text(OfferText);
        FView.OK = Button(UpdateNowCaption, TClick::BeginDownload);
        FView.Cancel = Button(NextTimeCaption, TClick::QuitUpdate);
        Show();
        return;
    case vsError:
        // The silent error path quits at once, which also marks the main client to be started
        // again.
        if (ActsAtOnce()) {
            QuitUpdate();
            return;
        }
        FView.ShowProgress = false;
        FView.Desc = Text(ErrorText);
        FView.Cancel.Visible = false;
        FView.OK = Button(OkCaption, TClick::QuitUpdate);
        Show();
        return;
    case vsNoUpdate:
        FView.ShowProgress = false;
        FView.Desc = Text(NoUpdateText);
        FView.Cancel.Visible = false;
        FView.OK = Button(OkCaption, TClick::NoUpdateClick);
        Show();
        // The view is shown first, so the silent path also passes through the no-update view
        // before it closes.
        if (ActsAtOnce())
            NoUpdateClick();
        return;
    case vsDownload:
        // Pending events run first, so the view change is painted before the host begins the
        // install.
        FHost.ProcessPendingEvents();
        FHost.BeginInstall();
        return;
    default:
        return;
    }
}

void TUpdateWizard::BeginDownload() {
    FView.ShowProgress = true;
    FView.OK.Visible = false;
    FView.Cancel = Button(CancelCaption, TClick::CancelClick);
    ShowProgress(Text(DownloadProgressFormat).arg(1), 1);
    // Clients are stopped before the download is posted; PostDownload waits a pause so that they
    // can go.
    FHost.StopClients();
    FHost.PostDownload();
}

void TUpdateWizard::StartMainClientOnce() {
    // However the ends meet, one run starts the main client at most once.
    if (FStarts > 0 || FMixed)
        return;
    ++FStarts;
    FHost.StartMainClientNoUpdate();
}

void TUpdateWizard::Close() {
    fcanClose = true;
    FHost.CloseWindow();
}

void TUpdateWizard::QuitUpdate() {
    usCancel = true;
    QuitFromStep2();
}

void TUpdateWizard::QuitFromStep2() {
    if (FCallerType == ctApp)
        FNeedStartVEMO = true;
    if (FStatus == vsUpdating) {
        // The install copy is still on the stack: it sees fcanClose, rolls
        // back, and the client is started only after that (WorkEnded).
        fcanClose = true;
        FQuitPending = true;
        return;
    }
    RunEnds();
    Close();
}

void TUpdateWizard::WorkEnded() {
    if (!FQuitPending)
        return;
    FQuitPending = false;
    // Leaving vsUpdating lets the second QuitFromStep2 go past the deferral branch to RunEnds and
    // Close instead of deferring again.
    FStatus = vsError;  // no longer installing
    QuitFromStep2();
}

void TUpdateWizard::RunEnds() {
    if (!FNeedStartVEMO)
        return;
    StartMainClientOnce();
    FNeedStartVEMO = false;
}

void TUpdateWizard::BeginInstallView() {
    FView.ShowProgress = true;
    FView.OK.Visible = false;
    FView.Cancel = Button(CancelCaption, TClick::CancelClick);
    FView.Cancel.Enabled = false;
    FStatus = vsUpdating;
    ShowProgress(Text(InstallProgressFormat).arg(1), 1);
}

void TUpdateWizard::InstallFinished() {
    // Clearing FNeedStartVEMO and raising FStarts keeps RunEnds and StartMainClientOnce from
    // starting a second main client when the window closes.
    FMixed = false;
    FQuitPending = false;
    FNeedStartVEMO = false;
    FUpdateIsSuccess = true;
    ++FStarts;
    Close();
}

void TUpdateWizard::Terminate() {
    if (FQuitPending)
        return;
    // When the window may close or there is nothing to undo, it closes without quitting; otherwise
    // this ends as a confirmed exit, which restarts the caller's client.
    if (fcanClose || FStatus == vsNoUpdate) {
        FHost.CloseWindow();
        return;
    }
    QuitUpdate();
}

void TUpdateWizard::NoUpdateClick() {
    if (FCallerType == ctApp)
        StartMainClientOnce();
    FUpdateIsSuccess = true;
    Close();
}

void TUpdateWizard::CancelClick() {
    if (!FHost.AskQuestion(Text(QuitQuestion), Text(QuitQuestionTitle)))
        return;
    usCancel = true;
    // A cancel during the install step puts the backup back at once instead of going through
    // QuitFromStep2.
    if (FStatus == vsDownload) {
        FHost.WriteLog(Text(CancelRollbackLog));
        FHost.RestoreBackup();
        RunEnds();
        Close();
        return;
    }
    QuitFromStep2();
}

void TUpdateWizard::Click(TClick click) {
    switch (click) {
    case TClick::BeginDownload:
        BeginDownload();
        break;
    case TClick::QuitUpdate:
        QuitUpdate();
        break;
    case TClick::NoUpdateClick:
        NoUpdateClick();
        break;
    case TClick::CancelClick:
        CancelClick();
        break;
    case TClick::None:
        break;
    }
}

bool TUpdateWizard::FormCloseQuery() {
    if (FQuitPending)
        return false;  // the exit is on its way once the install has unwound
    if (fcanClose || FStatus == vsNoUpdate)
        return true;
    // Even when the exit is confirmed, this close request is refused; QuitUpdate closes the window
    // itself through CloseWindow, or later through WorkEnded.
    if (FHost.AskQuestion(Text(QuitQuestion), Text(QuitQuestionTitle)))
        QuitUpdate();
    return false;
}

}  // namespace updater
