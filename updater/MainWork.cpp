// The updater window's work: stopping the clients, the download, the
// install and the end of a run, each handed to its deciding class.
//
// What the wizard expects of this work: WMUpdateDownload runs from a timer
// after the pause that lets stopped clients go, so a cancel confirmed in
// that second has already set Wizard().Cancelled(); progress goes through
// ShowProgress (which lets pending clicks run); WMUpdateInstall calls
// Wizard().WorkEnded() once it has unwound, also after a rollback, so that
// an exit confirmed during the install starts the main client only then.
#include "updater/Main.h"

#include "updater/uUpdateFiles.h"
#include "updater/uUpdateFinish.h"
#include "updater/uUpdateInstall.h"
#include "updater/uUpdateStart.h"

#include "platform/Session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

namespace updater {

namespace {

constexpr const char* NoDescriptionLog = "获取版本信息失败!";
constexpr const char* CompareFailedLog = "分析版本信息失败！";

QString Percent(const char* format, int percent) { return QString::fromUtf8(format).arg(percent); }

// Only for tests that kill the updater in the middle of its install: with
// KOX_TEST_UPDATE_PAUSE_AT=N the run stops for good before its Nth file
// replacement, with "commit" once the install has committed. Unset, it
// costs one look at the environment per run.
void PauseForTests(const QByteArray& point) {
    static const QByteArray pauseAt = qgetenv("KOX_TEST_UPDATE_PAUSE_AT");
    if (!pauseAt.isEmpty() && point == pauseAt) {
        for (;;)
            ::pause();
    }
}

// How long the self-replacement script waits; tests that act during the
// pause make it long with KOX_TEST_UPDATE_SELF_PAUSE (seconds).
int SelfUpdatePauseSeconds() {
    bool set = false;
    const int seconds = qEnvironmentVariableIntValue("KOX_TEST_UPDATE_SELF_PAUSE", &set);
    return set ? seconds : FixedPauseMs(4000) / 1000;
}

}  // namespace

int FixedPauseMs(int ms) {
    static const bool shortened = qEnvironmentVariableIntValue("KOX_TEST_SHORT_PAUSES") == 1;
    return shortened ? 0 : ms;
}

TClientStopper& TfrmMain::Stopper() {
    if (!FStopper)
        FStopper = std::make_unique<TClientStopper>(FAppPath, platform::SessionUid());
    return *FStopper;
}

void TfrmMain::NoteStoppedClients() {
    if (Stopper().NeedStartVEMO())
        FWizard.SetNeedStartVEMO(true);
}

void TfrmMain::StopClients() {
    Stopper().StopMainClients();
    Stopper().StopKox();
    NoteStoppedClients();
}

void TfrmMain::WMUpdateDownload() {
    if (FWizard.Cancelled())
        return;
    auto fail = [this](const char* text) {
        WriteLog(QString::fromUtf8(text));
        FWizard.ChangeViewEx(vsError);
    };
    FVerCompare = std::make_unique<TVersionCompare>();
    FVerCompare->SetAppPath(FAppPath);
    ShowProgress(Percent(DownloadProgressFormat, 5), 5);
    if (!FVerCompare->LoadVersion(FUpdatePath + QLatin1String(VersionListFileName),
                                  FAppPath + QLatin1String(VersionListFileName)))
        return fail(NoDescriptionLog);
    const TUpdateFileVersion& remote = FVerCompare->RemoteVersion();
    FUpdateActions.SetAppPath(FAppPath);
    FUpdateActions.SetUpdatePath(TWorkFolder(FUpdatePath).Download() + QLatin1Char('/'));
    FUpdateActions.SetOnUpdateProgress([this](const QString& text) { ActionProgress(text); });
    FUpdateActions.SetOnLog([this](const QString& text) { WriteLog(text); });
    FUpdateActions.LoadFromNode(remote.Actions());
    ShowProgress(Percent(DownloadProgressFormat, 10), 10);
    if (!FVerCompare->Compare())
        return fail(CompareFailedLog);

    std::vector<TDownloadFile> files;
    for (int i = 0; i < FVerCompare->UpdateFileCount(); ++i) {
        const TUpdateFileInfo* f = FVerCompare->GetUpdateFile(i);
        files.push_back({f->RemoteName, f->LocalName, f->MD5Str, f->Size});
    }
    std::vector<TDownloadServer> servers;
    for (int i = 0; i < remote.ServerCount(); ++i)
        servers.push_back(*remote.GetServerInfo(i));

    TUpdateDownload::Hooks hooks;
    hooks.log = [this](const QString& text) { WriteLog(text); };
    hooks.progress = [this](int percent) { ShowProgress(Percent(DownloadProgressFormat, percent), percent); };
    hooks.cancelled = [this] { return FWizard.Cancelled(); };
    TUpdateDownload download(FAppPath, FUpdatePath, hooks);
    download.AddDownloader(QStringLiteral("http"), std::make_unique<THttpDLBase>());
    if (download.DownloadFiles(files, servers)) {
        FInstallFiles = files;
        FWizard.ChangeViewEx(vsDownload);
        return;
    }
    // A cancel ends the step quietly: the window is closing.
    if (download.Cancelled() || FWizard.Cancelled())
        return;
    WriteLog(download.LastErrorMsg());
    FWizard.ChangeViewEx(vsError);
}

void TfrmMain::BeginInstall() {
    if (FWizard.Cancelled())
        return;
    FWizard.BeginInstallView();
    QMetaObject::invokeMethod(this, &TfrmMain::WMUpdateInstall, Qt::QueuedConnection);
}

void TfrmMain::WMUpdateInstall() {
    repaint();
    TUpdateInstall::Hooks hooks;
    hooks.log = [this](const QString& text) { WriteLog(text); };
    hooks.progress = [this](int percent) { ShowProgress(Percent(InstallProgressFormat, percent), percent); };
    hooks.userQuit = [this] { return FWizard.CanClose(); };
    hooks.stopRunningFile = [this, replacements = 0](const QString& path) mutable {
        PauseForTests(QByteArray::number(++replacements));
        const bool gone = Stopper().StopRunningFile(path);
        NoteStoppedClients();
        return gone;
    };
    TUpdateInstall install(FAppPath, FUpdatePath, hooks);
    const bool ok = install.WMUpdateInstall(FInstallFiles, &FUpdateActions);
    FIsNeedUpdateSelf = install.IsNeedUpdateSelf();
    if (install.LastRecovery() == TUpdateInstall::TRecovery::Mixed)
        FWizard.SetInstallationMixed(true);
    if (ok) {
        PauseForTests("commit");
        TUpdateFinish finish(FAppPath, FUpdatePath, [this](const QString& text) { WriteLog(text); });
        finish.FinishUpdate(FWizard.IsSilence(), FVerCompare ? FVerCompare->RemoteVersion().Version() : QString());
        FWizard.InstallFinished();
        return;
    }
    if (!FWizard.CanClose())
        FWizard.ChangeViewEx(vsError);
    FWizard.WorkEnded();
}

void TfrmMain::RestoreBackup() {
    // Only what an install changed is put back; before it nothing has.
    if (!TUpdateInstall(FAppPath, FUpdatePath, {[this](const QString& t) { WriteLog(t); }, {}, {}, {}}).Rollback())
        FWizard.SetInstallationMixed(true);
}

TUpdateInstall::TRecovery TfrmMain::RecoverInterruptedInstall() {
    TUpdateInstall::Hooks hooks;
    hooks.log = [this](const QString& text) { WriteLog(text); };
    hooks.stopRunningFile = [this](const QString& path) { return Stopper().StopRunningFile(path); };
    TUpdateInstall install(FAppPath, FUpdatePath, hooks);
    install.RecoverInterrupted();
    // Programs it had to stop are started again at the end, however the run ends.
    NoteStoppedClients();
    if (install.LastRecovery() == TUpdateInstall::TRecovery::Mixed)
        FWizard.SetInstallationMixed(true);
    return install.LastRecovery();
}

void TfrmMain::StartMainClientNoUpdate() {
    TUpdateFinish(FAppPath, FUpdatePath, [this](const QString& text) { WriteLog(text); }).StartMainClientNoUpdate();
}

void TfrmMain::FormCloseWork() {
    TUpdateFinish finish(FAppPath, FUpdatePath, [this](const QString& text) { WriteLog(text); });
    finish.SetLockFd(FLock.Fd());
    finish.SetRegistrar(QCoreApplication::applicationFilePath());
    finish.SetSelfUpdatePause(SelfUpdatePauseSeconds());
    QString newUpdaterMd5;
    for (const TDownloadFile& file : FInstallFiles) {
        const QString relative = SafeRelativePath(file.LocalName);
        if (IsUpdaterFile(relative)) {
            newUpdaterMd5 = file.MD5Str;
            finish.SetNewUpdaterName(relative);
        }
    }
    finish.FormClose(FWizard.UpdateIsSuccess(), FIsNeedUpdateSelf, newUpdaterMd5);
}

}  // namespace updater
