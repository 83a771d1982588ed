#pragma once
// The updater's wizard window: its start (work folder, log, descriptions,
// the decision to update), its views and the ways out. The work of the
// download, install and end lives in the handlers of the messages it posts
// to itself.
#include "updater/uInstallLock.h"
#include "updater/uStopClients.h"
#include "updater/uUpdateActions.h"
#include "updater/uUpdateComm.h"
#include "updater/uUpdateDownload.h"
#include "updater/uUpdateInstall.h"
#include "updater/uUpdateStart.h"
#include "updater/uUpdateWizard.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;

namespace units { class TVemoImageBtn; }

namespace updater {

// A fixed pause of the run (the wait for stopped clients, the
// self-replacement script's wait). Tests that do not look at the pause
// itself drop it with KOX_TEST_SHORT_PAUSES=1.
int FixedPauseMs(int ms);

class TfrmMain : public QWidget, public TWizardHost {
    Q_OBJECT
public:
    // args: the command line after the program name. appPath: the program
    // folder ("/" at the end); empty: the folder of the running program.
    explicit TfrmMain(const QStringList& args, const QString& appPath = QString());
    ~TfrmMain() override;

    // A close was asked for during creation: the window is not to be
    // shown, and no message loop is to run.
    bool CloseRequested() const { return FCloseRequested; }
    // This run holds its installation; false when another updater does.
    bool HoldsInstallation() const { return FLock.Held(); }

    QString AppPath() const { return FAppPath; }
    QString UpdatePath() const { return FUpdatePath; }
    QString LogPath() const { return FLogPath; }
    QString AppVersion() const { return FAppVersion; }
    TUpdateWizard& Wizard() { return FWizard; }
    const TUpdateFileVersion& UpdateInfo() const { return FUpdateInfo; }

    void WriteLog(const QString& text) override;
    void ShowProgress(const QString& text, int percent) { FWizard.ShowProgress(text, percent); }
    // Progress of the install actions: not shown, but pending events run.
    void ActionProgress(const QString& text);

    units::TVemoImageBtn* OkButton() const { return vemobtnOK; }
    units::TVemoImageBtn* CancelButton() const { return vemobtnCancel; }
    QLabel* DescLabel() const { return rzlblDesc; }
    QLabel* ProgressLabel() const { return rzlblProgressDesc; }
    QProgressBar* ProgressBar() const { return rzprgrsbr1; }
    QWidget* ToolsPanel() const { return rzpnlTools; }

    // The handlers of the messages the window posts to itself.
    void WMUpdateDownload();
    void WMUpdateInstall();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate(const QStringList& args);
    bool InitPaths();
    // False when "VersionList.xml" is there but refused or unreadable.
    bool LoadUpdateInfo();
    bool CheckServerVersion();
    int GetMainClientCount();
    void FormClose();
    void BuildWidgets();
    void ApplyResizeTools();
    void OkClick();
    void CancelButtonClick();

    // TWizardHost
    void ShowView(const TWizardView& view) override;
    void ProcessPendingEvents() override;
    bool AskQuestion(const QString& text, const QString& title) override;
    void StopClients() override;
    void PostDownload() override;
    void BeginInstall() override;
    void RestoreBackup() override;
    void StartMainClientNoUpdate() override;
    void CloseWindow() override;

    // Download, install and end of a run.
    void FormCloseWork();
    // A run that died while installing left a journal: put the old files back.
    TUpdateInstall::TRecovery RecoverInterruptedInstall();
    TClientStopper& Stopper();
    // When the stopper stopped the main client, it is started again at the end.
    void NoteStoppedClients();

    QString FAppPath;
    QString FUpdatePath;
    QString FLogPath;
    QString FAppVersion;
    TCallerType FCallerType = ctUnknown;
    TInstallLock FLock;
    TUpdateFileVersion FUpdateInfo;
    TUpdateWizard FWizard;
    bool FCloseRequested = false;
    bool FLockedOut = false;  // another updater holds this installation
    bool FClosed = false;
    std::unique_ptr<TVersionCompare> FVerCompare;
    TUpdateActions FUpdateActions;
    std::unique_ptr<TClientStopper> FStopper;
    std::vector<TDownloadFile> FInstallFiles;  // fetched and verified, to install
    bool FIsNeedUpdateSelf = false;

    QWidget* rzpnlClient = nullptr;
    QWidget* rzpnlTop = nullptr;
    QLabel* imgBKG = nullptr;
    QLabel* rzlblDesc = nullptr;
    QLabel* rzlblProgressDesc = nullptr;
    QProgressBar* rzprgrsbr1 = nullptr;
    QWidget* shp1 = nullptr;
    QWidget* rzpnlTools = nullptr;
    units::TVemoImageBtn* vemobtnOK = nullptr;
    units::TVemoImageBtn* vemobtnCancel = nullptr;
};

}  // namespace updater
