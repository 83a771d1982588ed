// The main window's module starts, page tabs of modules, the rights loop,
// the editing of the title bar, and the keep-alive and online state.
#include "shell/mainwindow/uKoxMain.h"

#include "platform/Process.h"

#include "Units/VemoImageBtn.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfig.h"
#include "shell/modules/uDelayModule.h"
#include "shell/web/uHTMLBase.h"
#include "shell/bars/uImage.h"
#include "shell/modules/uKeepAlive.h"
#include "shell/app/uKoxUtils.h"
#include "shell/bars/uMainButtonManager.h"
#include "shell/modules/uModuleManager.h"
#include "shell/modules/uModuleStart.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"
#include "shell/modules/uPluginTable.h"
#include "shell/app/uPreMain.h"
#include "shell/web/uSignOn.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/modules/uTitleRights.h"
#include "shell/bars/uUpdateLock.h"
#include "shell/popups/ufrmAllFuncs.h"
#include "shell/popups/ufrmOptions.h"

#include <QMessageBox>
#include <QStackedWidget>
#include <optional>

namespace shell {

// AInternal false keeps the parameter the module already carries.
void TfrmKoxMain::StartModule(TModuleItem* AModule) { ButtonClick(AModule, false); }

// The pointer is taken before the move empties AModule; FTempModules then owns the item, so the
// pointer stays valid while it is queued or held by a tab.
void TfrmKoxMain::StartModule(std::unique_ptr<TModuleItem> AModule) {
    TModuleItem* item = AModule.get();
    FTempModules.push_back(std::move(AModule));
    StartModule(item);
}

void TfrmKoxMain::ModuleButtonClick(QObject*, TModuleItem* AModule) {
    if (!AModule)
        return;
    // Marked as coming from a button, so an already open tab is only selected and not navigated
    // again.
    AModule->SetIsFromButton(true);
    ButtonClick(AModule, true);
}

void TfrmKoxMain::ButtonClick(TModuleItem* AModule, bool AInternal) {
    if (!AModule)
        return;
    if (AInternal)
        AModule->SetParameter(QString());
    // The action depends on the module, on whether the first rights document has been applied
    // (FIsInitEnv) and on the current rights.
    switch (ModuleStartAction(*AModule, FIsInitEnv, AppParams.Rights)) {
    case TStartAction::Queue:
        // A module queued twice is still started once; Queue returns before the scroll below.
        if (!FDelayModuleList.contains(AModule))
            FDelayModuleList << AModule;
        return;
    case TStartAction::OpenBrowser:
        OpenModuleLink(*AModule);
        break;
    case TStartAction::CallMainApp:
        // The target goes to the main client as it is; the parameter is not used.
        if (frmPreMain)
            frmPreMain->CallMainAppFunction(AModule->Target());
        break;
    case TStartAction::NoRight:
        ShowNoRight();
        break;
    case TStartAction::OpenTab:
        try {
            OpenModuleTab(AModule);
        } catch (const std::exception& e) {
            LogError(QLatin1String(ButtonClickErrorText), QString::fromUtf8(e.what()));
        }
        break;
    }
    // Every action other than queueing ends by scrolling the page row so that the current page is
    // in view.
    ScrollPageIntoView(pcMain->currentIndex());
}

void TfrmKoxMain::OpenModuleLink(const TModuleItem& AModule) {
    // Mode 0 opens the URL as it is, mode 2 opens it through BuildGoUrl, any other mode calls
    // OpenBrowser with true.
    const TBrowserLink link = BrowserModuleLink(AModule);
    if (link.ParameterRefused)
        LogError(QLatin1String(ParameterRefusedPrefix), MaskSignOnValues(AModule.Target() + AModule.Parameter()));
    switch (link.Mode) {
    case 0:
        OpenBrowser(link.Url, false);
        break;
    case 2:
        OpenBrowser(BuildGoUrl(link.Url), false);
        break;
    default:
        OpenBrowser(link.Url, true);
        break;
    }
}

void TfrmKoxMain::ShowNoRight() {
    // Not waited for: the start may come from a command whose sender waits
    // until Kox has handled it.
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(NoRightCaption),
                                QString::fromUtf8(NoRightText), QMessageBox::Ok, this);
    // WA_DeleteOnClose frees the box when it is closed, since nothing keeps the pointer; show()
    // returns at once, unlike exec().
    box->setObjectName(QStringLiteral("NoRightBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void TfrmKoxMain::OpenModuleTab(TModuleItem* AModule) {
    if (!FPageBtnsMgr)
        return;  // the window came up without its tab row
    FPageBtnsMgr->Add(AModule, true, true);
    // pnlPageTitle is disabled only in modify mode (see SetModifyMode); there the first page
    // button is selected and a new sheet is not made current.
    const bool editing = !pnlPageTitle->isEnabled();
    if (editing && FPageBtnsMgr->Count() > 0)
        FPageBtnsMgr->Items(0)->SetSelected(true);
    // An open tab for this module is reused, so a module never gets two sheets.
    if (TMyTabSheet* sheet = FindTabSheet(AModule)) {
        // A start from a button only selects the tab.
        if (!AModule->IsFromButton())
            if (auto* page = qobject_cast<TfrmHTMLBase*>(sheet->Data.data()))
                page->NavigateURL(AModule->Target(), AModule->LoginType());
        return;
    }
    auto* sheet = new TMyTabSheet();
    sheet->Hint = AModule->ModuleID();
    sheet->Caption = AModule->DisplayName();
    pcMain->addWidget(sheet);
    if (!editing)
        pcMain->setCurrentWidget(sheet);
    // Any other module type leaves the new sheet empty.
    switch (AModule->ModuleType()) {
    case mtHTML:
        OpenHTMLPage(sheet, AModule);
        break;
    case mtPlugin:
        OpenPluginPage(sheet, AModule);
        break;
    default:
        break;
    }
}

void TfrmKoxMain::OpenHTMLPage(TMyTabSheet* ASheet, TModuleItem* AModule) {
    try {
        bool refused = false;
        // HTMLPageTarget reports through the flag that the parameter was refused; the page still
        // opens with the returned target.
        const QString target = HTMLPageTarget(*AModule, &refused);
        if (refused)
            LogError(QLatin1String(ParameterRefusedPrefix), MaskSignOnValues(AModule->Target() + AModule->Parameter()));
        auto* page = new TfrmHTMLBase(ASheet);
        // The page is a child of the sheet and is sized to it once, here.
        page->setGeometry(ASheet->rect());
        page->SetTarget(target);
        page->SetLoginType(AModule->LoginType());
        page->SetGroupID(AModule->GroupID());
        page->SetModuleItem(AModule);
        // Lets the page change its module's caption through the window.
        connect(page, &TfrmHTMLBase::SetModuleCaption, this, &TfrmKoxMain::SetModuleCaption);
        ASheet->Data = page;
        page->show();
    } catch (...) {
        // The tab stays empty.
    }
}

void TfrmKoxMain::OpenPluginPage(TMyTabSheet* ASheet, TModuleItem* AModule) {
    // The sheet keeps the module's form and frees it with the tab.
    if (QWidget* form = RunPluginCommand(ASheet, AModule->Target()))
        ASheet->Data = form;
}

void TfrmKoxMain::StartDelayModules() {
    // Created suspended and parented to the window; the drain deletes itself once the list is
    // empty. Its first Step is queued, so it runs only after AfterRightsChanged has set
    // FIsInitEnv, and ButtonClick then starts the modules instead of queueing them again.
    auto* drain = new TDelayModuleThread(
        &FDelayModuleList, [this](TModuleItem* m, bool internal) { ButtonClick(m, internal); }, true, this);
    drain->Start();
}

void TfrmKoxMain::btnRefreshPageClick() {
    if (TMyTabSheet* sheet = Sheet(pcMain->currentIndex()))
        if (auto* page = qobject_cast<TfrmHTMLBase*>(sheet->Data.data()))
            page->RefreshPage();
}

// ---- Rights -------------------------------------------------------------------

void TfrmKoxMain::ChangeRights(const QString& ARights) {
    // Without configuration or button managers only the rights are stored and the follow-up steps
    // run.
    if (!Config || !FTitleBtnsMgr || !FMainBtnsMgr) {
        // A window whose creation failed still keeps the rights.
        AppParams.Rights = ReadRightsDocument(ARights, ModuleManager()).Rights;
        AfterRightsChanged();
        return;
    }
    // The lock lives in this frame: BeginUpdate creates it, EndUpdate releases it after the
    // buttons are placed, and if EndUpdate is never called it ends when ChangeRights returns. The
    // lambdas capture by reference and must not outlive this call.
    std::optional<TWindowUpdateLock> lock;
    TTitleBarCalls bar;
    bar.BeginUpdate = [&] { lock.emplace(FTitleBtnsMgr->Parent()); };
    bar.ClearButtons = [&] { FTitleBtnsMgr->ClearControls(); };
    bar.AddButton = [&](const QString& id) { FTitleBtnsMgr->AddButton(id); };
    bar.EndUpdate = [&] {
        FTitleBtnsMgr->RefreshPositions();
        UpdateMoreFuncButton();
        lock.reset();
    };
    bar.SetRights = [&](const QString& rights) {
        FTitleBtnsMgr->SetRightString(rights);
        FMainBtnsMgr->SetRightString(rights);
    };
    ApplyRightsDocument(ARights, *Config, bar);
    AfterRightsChanged();
}

void TfrmKoxMain::AfterRightsChanged() {
    // A missing configuration or a blank home address hides the right panel instead of navigating.
    const QString home = Config ? Config->GetMainInfoURL() : QString();
    if (!home.trimmed().isEmpty()) {
        if (FWbRight)
            FWbRight->NavigateURL(home, 1);
    } else {
        pnlMainRight->hide();
    }
    RefreshFuncLists();
    // Only for the first rights document: keep-alive, draining the queued starts and the timer.
    // FIsInitEnv is set last, so later documents only refresh the lists and the online state.
    if (!FIsInitEnv) {
        RequestKeepAlive();
        StartDelayModules();
        tmrKeepAlive.start();
    }
    RequestOnlineState();
    FIsInitEnv = true;
}

// ---- Editing the title bar ---------------------------------------------------

void TfrmKoxMain::OptionClicked(QWidget* Sender) {
    // Modify mode is entered for every sender, including tags other than buyer and seller.
    SetModifyMode(true);
    const int tag = ControlTag(Sender);
    if (tag != BuyerOptionTag && tag != SellerOptionTag)
        return;
    if (!Config || !FTitleBtnsMgr || !FMainBtnsMgr)
        return;
    // The lock is held until the function returns, over the whole rebuild.
    TWindowUpdateLock lock(FTitleBtnsMgr->Parent());
    TTitleList& preset = tag == BuyerOptionTag ? BuyerTitleList() : SellerTitleList();
    if (tag == BuyerOptionTag)
        Config->GetBuyerTitles();
    else
        Config->GetSellerTitles();
    // The titles are replaced by the preset's entries; identifiers the module registry does not
    // know are skipped.
    Config->ClearTitles();
    FTitleBtnsMgr->ClearControls();
    for (const QString& id : preset.Keys()) {
        if (!ModuleManager().GetModule(id))
            continue;
        Config->AddTitle(id, 0);
        FTitleBtnsMgr->AddButton(id);
    }
    // A main button is disabled while its module is already a title, so it cannot be added twice.
    for (int i = 0; i < FMainBtnsMgr->Count(); ++i) {
        TImageButtonEx* button = FMainBtnsMgr->Items(i);
        if (button && button->ObjectRef())
            FMainBtnsMgr->EnableControl(button->ObjectRef()->ModuleID(),
                                        !TitleList().Find(button->ObjectRef()->ModuleID()));
    }
    FTitleBtnsMgr->RefreshPositions();
    UpdateMoreFuncButton();
}

void TfrmKoxMain::SetModifyMode(bool AEnter) {
    const TButtonStatus status = AEnter ? bsModify : bsNormal;
    // A call with the status already in force does nothing; without the managers FLastBtnStatus is
    // left as it was.
    if (status == FLastBtnStatus || !FTitleBtnsMgr || !FMainBtnsMgr)
        return;
    if (AEnter) {
        ShowAllFuncPage();
        FTitleBtnsMgr->ChangeStatus(bsModify, mtDelete);
        FMainBtnsMgr->ChangeStatus(bsModify, mtAdd);
        for (int i = 0; i < FMainBtnsMgr->Count(); ++i) {
            TImageButtonEx* button = FMainBtnsMgr->Items(i);
            if (!button || !button->ObjectRef())
                continue;
            TImageButtonEx* title = nullptr;
            const QString id = button->ObjectRef()->ModuleID();
            // A main button is enabled only when no title button exists for its module; the found
            // title button is not used.
            FMainBtnsMgr->EnableControl(id, !FTitleBtnsMgr->CheckControlExist(id, title));
        }
        for (int i = 0; i < FTitleBtnsMgr->Count(); ++i)
            if (TImageButtonEx* button = FTitleBtnsMgr->Items(i))
                button->setEnabled(true);
        pnlMainRight->hide();
    } else {
        FTitleBtnsMgr->ChangeStatus(bsNormal, mtNone);
        FMainBtnsMgr->ChangeStatus(bsNormal, mtNone);
        pnlMainRight->show();
        if (frmOptions)
            frmOptions->close();
    }
    pnlModify->setVisible(AEnter);
    pnlPageTitle->setEnabled(!AEnter);
    btnRefreshPage->setEnabled(!AEnter);
    // The products editing panel is shown whenever it sits outside tsMain, on entering and on
    // leaving alike.
    pnlProductsModify->setVisible(pnlProductsModify->parentWidget() != tsMain);
    for (TImageButtonEx* b : {FAllFuncBtn, FHomeFuncBtn, FMoreFuncBtn})
        if (b)
            b->SetStatus(status);
    if (AEnter && FAllFuncBtn)
        FAllFuncBtn->SetModifyType(mtNone);
    // Recorded last, after all the widgets have been switched, so that the early return above
    // compares against a completed change.
    FLastBtnStatus = status;
}

void TfrmKoxMain::ModifyClick(TModuleItem* Sender, bool AIsAdd) {
    if (!Sender || !Config || !FTitleBtnsMgr || !FMainBtnsMgr)
        return;
    TWindowUpdateLock lock(FTitleBtnsMgr->Parent());
    const QString id = Sender->ModuleID();
    if (AIsAdd) {
        Config->AddTitle(id, 0);
        FTitleBtnsMgr->AddButton(id);
    } else {
        Config->DeleteTitle(id);
        FTitleBtnsMgr->DeleteControl(id);
    }
    FTitleBtnsMgr->RefreshPositions();
    // Made visible after placing, whether the button was added or deleted.
    FTitleBtnsMgr->VisibleControl(id, true);
    // Adding disables the module's main button; deleting enables it again.
    FMainBtnsMgr->EnableControl(id, !AIsAdd);
    UpdateMoreFuncButton();
}

void TfrmKoxMain::btnSaveClick() {
    if (frmAllFuncs && frmAllFuncs->isVisible()) {
        frmAllFuncs->close();
        tmrHideAllFuncForm.stop();
    }
    SetModifyMode(false);
    // The configuration is saved before the titles go to the main client.
    if (Config)
        Config->Save();
    SendTitleProducts();
}

void TfrmKoxMain::SendTitleProducts() {
    if (!frmPreMain)
        return;
    // A title that is no product's module stops the command; the
    // application's handler logs why.
    frmPreMain->CallMainAppFunction(SaveTitleProductsCommand(TitleList().Keys()));
}

void TfrmKoxMain::btnCancelClick() {
    if (!FTitleBtnsMgr || !FMainBtnsMgr)
        return;
    // The lock covers the whole window, since both button bars are rebuilt.
    TWindowUpdateLock lock(this);
    if (frmAllFuncs && frmAllFuncs->isVisible()) {
        frmAllFuncs->close();
        tmrHideAllFuncForm.stop();
    }
    SetModifyMode(false);
    FTitleBtnsMgr->ClearControls();
    FMainBtnsMgr->ClearControls();
    // The titles are reset in the configuration before the buttons are created from it; rights are
    // applied before pictures and positions.
    if (Config)
        Config->ReseTitles();
    CreateTitleButtons();
    CreateMainButtons();
    FTitleBtnsMgr->SetRightString(AppParams.Rights);
    FMainBtnsMgr->SetRightString(AppParams.Rights);
    LoadTitlePictures();
    FTitleBtnsMgr->RefreshPositions();
    FMainBtnsMgr->RefreshPositions();
    UpdateMoreFuncButton();
}

// ---- Keep-alive and online state ---------------------------------------------

void TfrmKoxMain::CreateKeepAlive() {
    // A child of the window: no reply reaches it once it is gone.
    FKeepAlive = new TKeepAlive(this);
    // Each callback reads Config at every request; a missing Config gives a blank address, and the
    // request is then skipped.
    FKeepAlive->KeepAliveURL = [] { return Config ? Config->GetKeepAliveURL() : QString(); };
    FKeepAlive->VemoOnlineURL = [] { return Config ? Config->GetVemoOnlineURL() : QString(); };
    FKeepAlive->UserID = [] { return ShareUserInfo.Userid; };
    // A reported change asks the main client for the products through GetKoxProducts.
    FKeepAlive->OnRightsChanged = [] {
        if (frmPreMain)
            frmPreMain->CallMainAppFunction(QLatin1String(GetKoxProducts));
    };
    FKeepAlive->OnOnlineState = [this](TOnlineReply state) { OnlineStateReply(state); };
}

// FKeepAlive is used without a check, so CreateKeepAlive must have run first.
void TfrmKoxMain::RequestKeepAlive() { FKeepAlive->RequestKeepAlive(); }

void TfrmKoxMain::RequestOnlineState() { FKeepAlive->RequestOnlineState(); }

void TfrmKoxMain::tmrKeepAliveTimer() {
    RequestKeepAlive();
    RequestOnlineState();
}

void TfrmKoxMain::OnlineStateReply(TOnlineReply AState) {
    // Unchanged, a reply about another account, only repaints the button.
    if (AState == TOnlineReply::Unchanged)
        btnVemoOnline->update();
    else
        ShowOnlineState(AState == TOnlineReply::Online);
}

// The link's scheme belongs to the instant-messaging client; what the
// handler does with it is not ours to report.
void TfrmKoxMain::btnVemoOnlineClick() { platform::OpenWithSchemeHandler(QLatin1String(VemoOnlineLink)); }

}  // namespace shell
