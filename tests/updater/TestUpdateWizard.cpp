/*
 * Tests the update wizard's state machine through a fake host that records every view shown, every
 * question asked and every action requested. Each test builds a WizardRun and moves the wizard to
 * a status with ChangeViewEx. It then ends or drives the run with clicks, close-box queries,
 * cancels, Terminate, WorkEnded or RunEnds, and compares the recorded calls, questions and views
 * with what is expected. The cases cover which views wait for the user, what a silent run does at
 * once, how a cancel or the close box asks for confirmation, and when the main client is started,
 * at most once. The FakeHost's Pending hook runs a click inside ProcessPendingEvents, the way a
 * message pump inside a download loop would.
 */
#include "updater/uUpdateWizard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace updater;

namespace {

// Records what the wizard asks of its window.
class FakeHost : public TWizardHost {
public:
    // Keeps every view in order, so a test reads the latest one with Views.back().
    void ShowView(const TWizardView& view) override { Views.push_back(view); }
    // Pending is moved out and cleared before it runs, so a nested pump started by the click finds
    // nothing to run again, and the click may queue a new Pending without losing it.
    void ProcessPendingEvents() override {
        ++Pumps;
        if (Pending) {
            auto run = std::move(Pending);
            Pending = nullptr;
            run();
        }
    }
    // Records each question as "text|title", the same form as the Question constant, and returns
    // Answer so the test chooses Yes or No.
    bool AskQuestion(const QString& text, const QString& title) override {
        Questions << text + QLatin1Char('|') + title;
        return Answer;
    }
    // Each action appends a fixed word to Calls, and the tests compare Calls as an ordered list,
    // so the order of actions is checked too.
    void StopClients() override { Calls << QStringLiteral("stop"); }
    void PostDownload() override { Calls << QStringLiteral("download"); }
    void BeginInstall() override { Calls << QStringLiteral("install"); }
    void RestoreBackup() override { Calls << QStringLiteral("restore"); }
    void StartMainClientNoUpdate() override { Calls << QStringLiteral("start noupdate"); }
    void CloseWindow() override { Calls << QStringLiteral("close"); }
    // Logged text is kept with a "log " prefix, in order with the other calls.
    void WriteLog(const QString& text) override { Calls << QStringLiteral("log ") + text; }

    std::vector<TWizardView> Views;
    QStringList Calls;
    QStringList Questions;
    bool Answer = true;
    int Pumps = 0;
    std::function<void()> Pending;  // a click that arrives while messages are pumped
};

// The exit confirmation text and title, joined as AskQuestion records them.
const QString Question = QStringLiteral("升级未完成，确定要退出吗？|提示");

struct WizardRun {
    // SetSilence is applied right after construction, before any ChangeViewEx.
    WizardRun(TCallerType caller, bool silent) : wizard(host, caller) { wizard.SetSilence(silent); }
    // Declared before wizard because members are built in declaration order, and the wizard's
    // constructor is given this host.
    FakeHost host;
    TUpdateWizard wizard;
};

// For both callers, each waiting view shows no progress, the expected description and buttons, and
// asks the host for no action.
TEST(UpdateWizard, ViewsOfARunThatWaitsForTheUser) {
    const struct {
        TViewStatus status;
        const char* desc;
        const char* ok;
        TClick okClick;
        const char* cancel;  // nullptr: hidden
        TClick cancelClick;
    } cases[] = {
        {vsDownloading, OfferText, "立即升级", TClick::BeginDownload, "下次升级", TClick::QuitUpdate},
        {vsError, ErrorText, "确定", TClick::QuitUpdate, nullptr, TClick::None},
        {vsNoUpdate, NoUpdateText, "确定", TClick::NoUpdateClick, nullptr, TClick::None},
    };
    // ctApp runs are not silent, while ctManual runs are silent and must still wait.
    for (TCallerType caller : {ctApp, ctManual}) {
        for (const auto& c : cases) {
            // A manual check waits even when the description is silent.
            WizardRun r(caller, caller == ctManual);
            r.wizard.ChangeViewEx(c.status);
            ASSERT_FALSE(r.host.Views.empty());
            const TWizardView& v = r.host.Views.back();
            EXPECT_FALSE(v.ShowProgress);
            EXPECT_EQ(v.Desc, QString::fromUtf8(c.desc));
            // OK must be visible with both flags true and carry the expected caption and click.
            EXPECT_EQ(v.OK, (TButtonView{true, true, QString::fromUtf8(c.ok), c.okClick}));
            EXPECT_EQ(v.Cancel.Visible, c.cancel != nullptr);
            if (c.cancel) {
                EXPECT_EQ(v.Cancel, (TButtonView{true, true, QString::fromUtf8(c.cancel), c.cancelClick}));
            }
            // No host call means the view only waits: nothing is stopped, downloaded or started.
            EXPECT_TRUE(r.host.Calls.isEmpty()) << c.status << ": " << r.host.Calls.join(',').toStdString();
        }
    }
    // Pins the exact offer text, including its CR LF pairs.
    EXPECT_EQ(QString::fromUtf8(OfferText),
              QStringLiteral("Pimbo推出新版本，请立即升级体验！\r\n\r\n升级程序将关闭Pimbo，进行必要的更新操作。"));
}

// A silent run started by the client acts on each status at once, shows no question, and counts as
// a success only for vsNoUpdate.
TEST(UpdateWizard, SilentRunCalledByTheClientActsAtOnce) {
    const struct {
        TViewStatus status;
        QStringList calls;
        bool success;
    } cases[] = {
        {vsDownloading, {"stop", "download"}, false},
        {vsError, {"start noupdate", "close"}, false},
        {vsNoUpdate, {"start noupdate", "close"}, true},
        {vsDownload, {"install"}, false},
    };
    // vsDownloading stops the clients and then downloads, vsError and vsNoUpdate start the main
    // client without update and close, and vsDownload begins the install.
    for (const auto& c : cases) {
        WizardRun r(ctApp, true);
        r.wizard.ChangeViewEx(c.status);
        EXPECT_EQ(r.host.Calls, c.calls) << c.status;
        EXPECT_EQ(r.wizard.UpdateIsSuccess(), c.success) << c.status;
        EXPECT_TRUE(r.host.Questions.isEmpty());
    }
}

TEST(UpdateWizard, BeginDownloadShowsProgressAndCancel) {
    WizardRun r(ctManual, false);
    r.wizard.ChangeViewEx(vsDownloading);
    // Clicks whatever the OK button carries, so the view's wiring to BeginDownload is what gets
    // tested.
    r.wizard.Click(r.wizard.View().OK.Click);
    const TWizardView& v = r.wizard.View();
    EXPECT_TRUE(v.ShowProgress);
    // Progress starts at 1%, with the same text that DownloadProgressFormat produces for 1.
    EXPECT_EQ(v.ProgressText, QStringLiteral("正在下载更新包！已完成1%"));
    EXPECT_EQ(v.Progress, 1);
    EXPECT_FALSE(v.OK.Visible);
    EXPECT_EQ(v.Cancel, (TButtonView{true, true, QStringLiteral("取消"), TClick::CancelClick}));
    EXPECT_EQ(r.host.Calls, (QStringList{"stop", "download"}));
    // Starting the download changes the view but not the status.
    EXPECT_EQ(r.wizard.Status(), vsDownloading);
}

TEST(UpdateWizard, ToolsAreRightAligned) {
    // The right-most visible button lands at 358 and the other one sits 75 to its left, at 283.
    const TToolsLayout both = ResizeTools(445, 288, 70, true, 364, 70, true);
    EXPECT_EQ(both.CancelLeft, 358);
    EXPECT_EQ(both.OkLeft, 283);
    // With Cancel hidden, OK takes the right-most place (358) and Cancel keeps the 364 that was
    // passed in.
    const TToolsLayout okOnly = ResizeTools(445, 288, 70, true, 364, 70, false);
    EXPECT_EQ(okOnly.OkLeft, 358);
    EXPECT_EQ(okOnly.CancelLeft, 364);
}

// Which end starts the main client, and whether the run counts as a success.
TEST(UpdateWizard, EndsStartTheMainClientAtMostOnce) {
    // starts is both the expected number of "start noupdate" calls and MainClientStarts, and
    // stoppedSomething is handed to SetNeedStartVEMO.
    const struct {
        const char* what;
        TCallerType caller;
        bool stoppedSomething;
        TViewStatus view;
        std::function<void(TUpdateWizard&)> end;
        int starts;
        bool success;
    } cases[] = {
        {"next time, client", ctApp, false, vsDownloading, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }, 1, false},
        {"next time, manual", ctManual, false, vsDownloading, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }, 0, false},
        {"next time, manual, stopped", ctManual, true, vsDownloading, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }, 1, false},
        {"error ok, manual", ctManual, false, vsError, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }, 0, false},
        {"error ok, client", ctApp, false, vsError, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }, 1, false},
        {"no update ok, client", ctApp, false, vsNoUpdate, [](TUpdateWizard& w) { w.Click(TClick::NoUpdateClick); }, 1, true},
        {"no update ok, manual", ctManual, false, vsNoUpdate, [](TUpdateWizard& w) { w.Click(TClick::NoUpdateClick); }, 0, true},
        // Stopped before the user chose (the recovery of an interrupted
        // install): started again at the end, whichever way out.
        {"no update ok, manual, stopped", ctManual, true, vsNoUpdate, [](TUpdateWizard& w) { w.Click(TClick::NoUpdateClick); }, 1, true},
        {"no update ok, client, stopped", ctApp, true, vsNoUpdate, [](TUpdateWizard& w) { w.Click(TClick::NoUpdateClick); }, 1, true},
        {"no update close box", ctApp, false, vsNoUpdate, [](TUpdateWizard& w) { EXPECT_TRUE(w.FormCloseQuery()); }, 0, false},
        {"no update close box, stopped", ctManual, true, vsNoUpdate, [](TUpdateWizard& w) { EXPECT_TRUE(w.FormCloseQuery()); }, 1, false},
        {"cancel in download, manual", ctManual, false, vsDownload, [](TUpdateWizard& w) { w.CancelClick(); }, 0, false},
        {"cancel in download, stopped", ctApp, true, vsDownload, [](TUpdateWizard& w) { w.CancelClick(); }, 1, false},
        {"cancel in download, client", ctApp, false, vsDownload, [](TUpdateWizard& w) { w.CancelClick(); }, 0, false},
        {"twice", ctApp, true, vsError, [](TUpdateWizard& w) { w.QuitUpdate(); w.QuitUpdate(); }, 1, false},
    };
    // Every case runs without silence, so each end comes from the case's own action.
    for (const auto& c : cases) {
        WizardRun r(c.caller, false);
        // vsDownload cases pass through vsError first and then enter vsDownload.
        r.wizard.ChangeViewEx(c.view == vsDownload ? vsError : c.view);
        if (c.view == vsDownload) {
            // The short view between download and install, as the updater's
            // cancel sees it: no install started yet.
            r.wizard.ChangeViewEx(vsDownload);
            // Drops whatever entering vsDownload recorded, so the count below sees only the calls
            // made by the end and by RunEnds.
            r.host.Calls.clear();
        }
        // This alone decides a manual run: "next time, manual" starts the client 0 times, but with
        // it set, 1 time.
        r.wizard.SetNeedStartVEMO(c.stoppedSomething);
        c.end(r.wizard);
        // Closing the window after the end must not add a second start; the "twice" case also
        // calls QuitUpdate twice and still expects 1.
        r.wizard.RunEnds();  // the window closes
        EXPECT_EQ(r.host.Calls.count(QStringLiteral("start noupdate")), c.starts) << c.what;
        EXPECT_EQ(r.wizard.UpdateIsSuccess(), c.success) << c.what;
        // The wizard's own start count must agree with the host's record.
        EXPECT_EQ(r.wizard.MainClientStarts(), c.starts) << c.what;
    }
}

// An installation that a rollback could not make whole: no way out
// starts the main client on it.
TEST(UpdateWizard, AMixedInstallationNeverStartsTheMainClient) {
    // Even with SetNeedStartVEMO(true), marking the installation mixed keeps every end from
    // starting the client.
    const struct {
        const char* what;
        TViewStatus view;
        std::function<void(TUpdateWizard&)> end;
    } cases[] = {
        {"error ok", vsError, [](TUpdateWizard& w) { w.Click(TClick::QuitUpdate); }},
        {"no update ok", vsNoUpdate, [](TUpdateWizard& w) { w.Click(TClick::NoUpdateClick); }},
        {"exit during the install", vsUpdating, [](TUpdateWizard& w) {
             // During vsUpdating the close box is refused, and only WorkEnded finishes the
             // confirmed exit.
             EXPECT_FALSE(w.FormCloseQuery());
             w.WorkEnded();
         }},
    };
    for (const auto& c : cases) {
        WizardRun r(ctApp, false);
        r.wizard.ChangeViewEx(c.view);
        r.wizard.SetNeedStartVEMO(true);
        r.wizard.SetInstallationMixed(true);
        c.end(r.wizard);
        r.wizard.RunEnds();
        EXPECT_EQ(r.host.Calls.count(QStringLiteral("start noupdate")), 0) << c.what;
    }
}

// Cancel in vsDownload asks nothing: it logs, restores the backup and closes, and the window may
// then close.
TEST(UpdateWizard, CancelInTheShortDownloadViewRestoresTheBackup) {
    WizardRun r(ctManual, false);
    r.wizard.ChangeViewEx(vsDownload);
    r.host.Calls.clear();
    r.wizard.CancelClick();
    // The log comes first, then the restore, and the close comes last.
    EXPECT_EQ(r.host.Calls, (QStringList{"log 用户选择取消，执行回滚...", "restore", "close"}));
    EXPECT_TRUE(r.wizard.CanClose());
}

// A Cancel answered No changes nothing. A Cancel answered Yes cancels, starts the main client and
// closes, with one question per click.
TEST(UpdateWizard, CancelAsksOnceAndNoGoesOn) {
    WizardRun r(ctApp, false);
    r.wizard.ChangeViewEx(vsDownloading);
    r.wizard.BeginDownload();
    r.host.Calls.clear();
    r.host.Answer = false;
    // Uses the Cancel click that BeginDownload put in the view.
    r.wizard.Click(r.wizard.View().Cancel.Click);
    EXPECT_EQ(r.host.Questions, QStringList{Question});
    EXPECT_FALSE(r.wizard.Cancelled());
    EXPECT_TRUE(r.host.Calls.isEmpty());

    r.host.Answer = true;
    r.wizard.Click(r.wizard.View().Cancel.Click);
    EXPECT_EQ(r.host.Questions.size(), 2);  // no second question behind the Yes
    EXPECT_TRUE(r.wizard.Cancelled());
    EXPECT_EQ(r.host.Calls, (QStringList{"start noupdate", "close"}));
    // The queued close then goes through without a question.
    EXPECT_TRUE(r.wizard.FormCloseQuery());
    EXPECT_EQ(r.host.Questions.size(), 2);
}

// In vsError and vsDownloading the close box asks first. No keeps the window without calls. Yes is
// still refused, because the wizard closes by itself after starting the client, and that close
// passes without a third question.
TEST(UpdateWizard, CloseBoxAsksOutsideTheNoUpdateView) {
    for (TViewStatus view : {vsError, vsDownloading}) {
        WizardRun r(ctApp, false);
        r.wizard.ChangeViewEx(view);
        r.host.Answer = false;
        EXPECT_FALSE(r.wizard.FormCloseQuery());
        EXPECT_TRUE(r.host.Calls.isEmpty());
        r.host.Answer = true;
        EXPECT_FALSE(r.wizard.FormCloseQuery());  // refused; the Yes closes by itself
        EXPECT_EQ(r.host.Calls, (QStringList{"start noupdate", "close"})) << view;
        EXPECT_TRUE(r.wizard.FormCloseQuery());
        EXPECT_EQ(r.host.Questions.size(), 2);
    }
}

// A confirmed exit while the install copy runs is finished only once the
// copy has unwound (and rolled back): the client must not start first.
TEST(UpdateWizard, ExitDuringTheInstallWaitsForTheWorkToEnd) {
    WizardRun r(ctApp, false);
    r.wizard.ChangeViewEx(vsUpdating);
    // The first query asks (Answer is true by default) and is refused.
    EXPECT_FALSE(r.wizard.FormCloseQuery());
    EXPECT_TRUE(r.wizard.CanClose());  // the copy takes this as the user's exit
    EXPECT_TRUE(r.host.Calls.isEmpty());
    // A second query is refused without asking again.
    EXPECT_FALSE(r.wizard.FormCloseQuery());
    EXPECT_EQ(r.host.Questions.size(), 1);
    // The deferred exit runs only now: the main client starts, then the window closes.
    r.wizard.WorkEnded();
    EXPECT_EQ(r.host.Calls, (QStringList{"start noupdate", "close"}));
    EXPECT_TRUE(r.wizard.FormCloseQuery());
    // A further WorkEnded adds no calls, since the exit has already been done.
    r.wizard.WorkEnded();
    EXPECT_EQ(r.host.Calls.size(), 2);
}

// Terminate never asks. It closes in vsNoUpdate, starts and closes in vsDownloading and vsError,
// and does nothing in vsUpdating until the install unwinds.
TEST(UpdateWizard, TerminationEndsWithoutAQuestion) {
    const struct {
        TViewStatus view;
        QStringList calls;
    } cases[] = {
        {vsNoUpdate, {"close"}},                       // as the close box: no start
        {vsDownloading, {"start noupdate", "close"}},  // as a confirmed exit
        {vsError, {"start noupdate", "close"}},
        {vsUpdating, {}},                              // waits for the install to unwind
    };
    for (const auto& c : cases) {
        WizardRun r(ctApp, false);
        r.wizard.ChangeViewEx(c.view);
        r.wizard.Terminate();
        EXPECT_EQ(r.host.Calls, c.calls) << c.view;
        EXPECT_TRUE(r.host.Questions.isEmpty());
        // Afterwards the close is allowed, except in vsUpdating, where the result is not checked.
        EXPECT_TRUE(r.wizard.FormCloseQuery() || c.view == vsUpdating);
    }
}

// A download loop that lets pending messages run sees a Cancel that
// arrived meanwhile at its next progress report.
TEST(UpdateWizard, CancelDuringTheRunningLoopStopsItAtTheNextReport) {
    WizardRun r(ctApp, false);
    r.wizard.ChangeViewEx(vsDownloading);
    r.wizard.BeginDownload();
    r.host.Calls.clear();
    int reports = 0;
    for (int percent = 10; percent <= 90; percent += 10) {
        // The loop checks Cancelled before each report, as a download loop would.
        if (r.wizard.Cancelled())
            break;
        if (percent == 30)
            r.host.Pending = [&] { r.wizard.Click(r.wizard.View().Cancel.Click); };
        r.wizard.ShowProgress(QString::fromUtf8(DownloadProgressFormat).arg(percent), percent);
        ++reports;
    }
    // 10, 20 and 30 are reported, and the cancel made during the 30% report stops the loop before
    // 40.
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(r.host.Calls, (QStringList{"start noupdate", "close"}));
    // The last view shown keeps the 30% text.
    EXPECT_EQ(r.wizard.View().ProgressText, QStringLiteral("正在下载更新包！已完成30%"));
}

}  // namespace
