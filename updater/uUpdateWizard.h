#pragma once
// The updater window's views and the ways out of a running update, kept
// apart from the widgets: the window (TfrmMain) shows what TUpdateWizard
// decides and carries out its requests through TWizardHost.
#include "updater/uUpdateStart.h"

#include <QString>

namespace updater {

enum TViewStatus { vsWelcome, vsBegin, vsActive, vsDownload, vsDownloading, vsFinish, vsError, vsNoUpdate, vsUpdating };

inline constexpr const char* OfferText =
    "Pimbo推出新版本，请立即升级体验！\r\n\r\n升级程序将关闭Pimbo，进行必要的更新操作。";
inline constexpr const char* ErrorText = "Pimbo升级过程中出现异常，请稍后重新升级！";
inline constexpr const char* NoUpdateText = "恭喜！您的Pimbo是最新版本！";
inline constexpr const char* UpdateNowCaption = "立即升级";
inline constexpr const char* NextTimeCaption = "下次升级";
inline constexpr const char* OkCaption = "确定";
inline constexpr const char* CancelCaption = "取消";
inline constexpr const char* DownloadProgressFormat = "正在下载更新包！已完成%1%";
inline constexpr const char* InstallProgressFormat = "正在安装！已完成%1%";
inline constexpr const char* QuitQuestion = "升级未完成，确定要退出吗？";
inline constexpr const char* QuitQuestionTitle = "提示";
inline constexpr const char* CancelRollbackLog = "用户选择取消，执行回滚...";

// What a button of the bar runs when clicked.
enum class TClick { None, BeginDownload, QuitUpdate, NoUpdateClick, CancelClick };

struct TButtonView {
    bool Visible = false;
    bool Enabled = true;
    QString Caption;
    TClick Click = TClick::None;
    bool operator==(const TButtonView&) const = default;
};

// Everything the window shows of the current view.
struct TWizardView {
    bool ShowProgress = false;  // progress text and bar in place of the description
    QString Desc;
    QString ProgressText;
    int Progress = 0;
    TButtonView OK;
    TButtonView Cancel;
};

// Button bar: the visible buttons right-aligned, Cancel rightmost.
struct TToolsLayout {
    int OkLeft;
    int CancelLeft;
};
TToolsLayout ResizeTools(int panelWidth, int okLeft, int okWidth, bool okVisible, int cancelLeft, int cancelWidth,
                         bool cancelVisible);

// What the window does for the wizard.
class TWizardHost {
public:
    virtual ~TWizardHost() = default;
    virtual void ShowView(const TWizardView& view) = 0;
    // Repaints and lets pending window messages run.
    virtual void ProcessPendingEvents() = 0;
    // The updater's question box; true for OK.
    virtual bool AskQuestion(const QString& text, const QString& title) = 0;
    // Stops the installation's running main clients and Kox processes.
    virtual void StopClients() = 0;
    // Runs the download after the pause that lets stopped clients go.
    virtual void PostDownload() = 0;
    virtual void BeginInstall() = 0;
    // Copies the backup folder back over the program folder, without progress.
    virtual void RestoreBackup() = 0;
    virtual void StartMainClientNoUpdate() = 0;
    // Asks the window to close; the close is queued, never nested.
    virtual void CloseWindow() = 0;
    virtual void WriteLog(const QString& text) = 0;
};

class TUpdateWizard {
public:
    TUpdateWizard(TWizardHost& host, TCallerType caller);

    void SetSilence(bool silent) { FIsSilence = silent; }
    bool IsSilence() const { return FIsSilence; }
    void SetCallerType(TCallerType caller) { FCallerType = caller; }
    // Called by the main client and silent: nothing waits for a click.
    bool ActsAtOnce() const;

    void ChangeViewEx(TViewStatus status);
    void ShowProgress(const QString& text, int percent);

    void BeginDownload();
    void QuitUpdate();
    void NoUpdateClick();
    void CancelClick();
    void Click(TClick click);
    // Whether a close request may go ahead; otherwise the question is asked.
    bool FormCloseQuery();
    // Ended from outside (SIGTERM): as a close that needs no question, or
    // else as a confirmed exit.
    void Terminate();
    // The install loop calls this once it has unwound (also after a
    // rollback): an exit confirmed meanwhile is finished here.
    void WorkEnded();
    // The install view: progress from 1, the cancel button shown but
    // disabled (only the close box asks), status vsUpdating.
    void BeginInstallView();
    // The window closes, or the run ends on another way out: a main client
    // stopped by this run and not yet started again is started now.
    void RunEnds();
    // A successful install has started the main client itself: the run
    // ends as a success, also when an exit was confirmed meanwhile.
    void InstallFinished();

    TViewStatus Status() const { return FStatus; }
    const TWizardView& View() const { return FView; }
    bool Cancelled() const { return usCancel; }
    bool CanClose() const { return fcanClose; }
    void SetCanClose(bool value) { fcanClose = value; }
    bool NeedStartVEMO() const { return FNeedStartVEMO; }
    void SetNeedStartVEMO(bool value) { FNeedStartVEMO = value; }
    bool UpdateIsSuccess() const { return FUpdateIsSuccess; }
    void SetUpdateIsSuccess(bool value) { FUpdateIsSuccess = value; }
    int MainClientStarts() const { return FStarts; }
    // The installation could not be made whole: no end starts the main
    // client on it, until an install succeeds over it.
    void SetInstallationMixed(bool value) { FMixed = value; }
    bool InstallationMixed() const { return FMixed; }

private:
    void Show();
    void StartMainClientOnce();
    void QuitFromStep2();
    void Close();

    TWizardHost& FHost;
    TCallerType FCallerType;
    bool FIsSilence = false;
    TViewStatus FStatus = vsWelcome;
    TWizardView FView;
    bool usCancel = false;
    bool fcanClose = false;
    bool FNeedStartVEMO = false;
    bool FUpdateIsSuccess = false;
    bool FQuitPending = false;  // an exit confirmed while the install runs
    int FStarts = 0;
    bool FMixed = false;
};

}  // namespace updater
