#pragma once
// The visible main window of Kox: the title bar with the module buttons of
// the user's title list and the home, all-functions and more buttons; the
// row of page tabs; and the pages: the home tab with the platform's home
// page and one tab per opened module. Closing it ends the process.
//
// The widgets carry the names the layout gives them (findChild by name):
// pnlPageHead, btnLeftScroll, pnlPageTitle, btnRightScroll, btnVemoOnline,
// btnSetOptions, btnRefreshPage, btnRightMargin, pcMain, tsMain,
// pnlMainRight, pnlProductsModify, sbMain, pnlMainButtom, pnlModify,
// btnSave, btnCancel, imgLeft, imgRight.
#include "Units/VemoWebHost_TLB_Impl.h"
#include "shell/bars/uImageBtnExPlan.h"
#include "shell/forms/ufmKoxBase.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QScrollArea;
class QStackedWidget;

namespace platform { class NamedEvent; }
namespace units { class TVemoImageBtn; }

namespace shell {

class TfrmHTMLBase;
class TImage;
class TImageButtonEx;
class TKeepAlive;
class TMainButtonManager;
class TModuleItem;
class TPageButton;
class TPageButtonManager;
class TTitleButtonsManager;
enum class TOnlineReply;

inline constexpr char HomeFuncModuleID[] = "{AA23F25A-828C-4E08-B3E8-FFFFFFFFFFFE}";
inline constexpr char AllFuncModuleID[] = "{AA23F25A-828C-4E08-B3E8-FFFFFFFFFFFF}";
inline constexpr char HomeFuncCaption[] = "首页";
inline constexpr char AllFuncCaption[] = "所有功能";
inline constexpr char HomeSheetCaption[] = " 首 页 ";
inline constexpr char MainCreateErrorPrefix[] = "Form KOX Main create ERROR: ";
inline constexpr char MainCloseErrorPrefix[] = "Main form close ERROR: ";
inline constexpr char ShowAllFuncErrorPrefix[] = "Show all function ERROR: ";
inline constexpr char LoadButtonsPictureErrorPrefix[] = "TfrmKoxMain.LoadButtonsPicture";
inline constexpr char PageCloseErrorPrefix[] = "Page Button Close ERROR: ";
inline constexpr char ButtonClickErrorText[] = "TfrmKoxMain.ButtonClick ERROR: ";

// The sheet of one page tab. Hint: the module identifier (how a module
// finds its tab); Data: what fills it (a page window, or the module-button
// panel while it is the all-functions page).
class TMyTabSheet : public QWidget, public units::IWebHostOwner {
    Q_OBJECT
public:
    explicit TMyTabSheet(QWidget* parent = nullptr);

    QString Hint;
    QString Caption;
    QPointer<QWidget> Data;

    // A page asks to close its tab: handed on to the main window.
    void WebMessage(units::TWebMessage& message) override;

protected:
    // What the sheet holds fills it.
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
};

class TfrmKoxMain : public TfrmKoxBase {
    Q_OBJECT
public:
    explicit TfrmKoxMain(QWidget* parent = nullptr);
    ~TfrmKoxMain() override;

    // Starting modules.
    void StartModule(TModuleItem* AModule);
    // A module that no configuration knows (a page's module call): the
    // window keeps it for the rest of its life.
    void StartModule(std::unique_ptr<TModuleItem> AModule);
    void ButtonClick(TModuleItem* AModule, bool AInternal);
    // A rights document of the main client.
    void ChangeRights(const QString& ARights);

    // Caption and title label: the configured title, then two blanks and
    // the other text; nothing while there is no configuration.
    void SetApplicationTitle(const QString& AOtherMsg);
    void SetModuleCaption(TModuleItem* AModule, const QString& ACaption);
    // Restore when minimised, show and put in front without staying on top.
    void BringToTop();

    // The parts that other units and the tests work with.
    TTitleButtonsManager* TitleButtons() const { return FTitleBtnsMgr.get(); }
    TMainButtonManager* MainButtons() const { return FMainBtnsMgr.get(); }
    TPageButtonManager* PageButtons() const { return FPageBtnsMgr.get(); }
    TImageButtonEx* AllFuncButton() const { return FAllFuncBtn; }
    TImageButtonEx* HomeFuncButton() const { return FHomeFuncBtn; }
    TImageButtonEx* MoreFuncButton() const { return FMoreFuncBtn; }
    TfrmHTMLBase* HomePage() const { return FWbRight; }
    TModuleItem* HomeFuncModule() const { return FHomeFuncModule.get(); }
    TModuleItem* AllFuncModule() const { return FAllFuncModule.get(); }
    QStackedWidget* PageControl() const { return pcMain; }
    const QString& TemplatePath() const { return FTemplatePath; }
    bool IsInitEnv() const { return FIsInitEnv; }
    TButtonStatus LastBtnStatus() const { return FLastBtnStatus; }
    const QList<TModuleItem*>& DelayModuleList() const { return FDelayModuleList; }
    TKeepAlive* KeepAlive() const { return FKeepAlive; }

protected:
    void LayoutPanels() override;
    void FormShow() override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Window, title bar and pop-ups (uKoxMain.cpp).
    void CreateControls();
    void FormCreate();
    void InitTemplatePath();
    void CreateAllFuncButton();
    void CreateHomeFuncButton();
    void CreateMoreFuncButton();
    TImageButtonEx* CreateFixedButton(const QString& caption, const QString& main, const QString& back);
    void CreateTitleButtons();
    void CreateMainButtons();
    void CreatePageButtons();
    void LoadTitlePictures();
    void LoadButtonsPicture();
    void LayoutPageHead();
    void LayoutMainButtons();
    void FormResize();
    void pnlModifyResize();
    void UpdateMoreFuncButton();
    // Both function lists follow the title bar and the rights.
    void RefreshFuncLists();
    void ShowAllFuncForm();
    void ShowMoreFuncForm();
    void HideAllFuncForm();
    void HideMoreFuncForm();
    void miOptionClick();
    void tmrRevMsgTimer();
    void tmrHideAllFuncFormTimer();

    // Page tabs and their sheets (uKoxMain.cpp).
    TMyTabSheet* FindTabSheet(const TModuleItem* AModule, int* AIndex = nullptr) const;
    TMyTabSheet* Sheet(int index) const;
    void HomeFuncBtnClick();
    void ShowAllFuncPage();
    // The module-button panel as the content of the all-functions tab.
    void AttachProductsPanel(TMyTabSheet* sheet);
    void PageButtonChanged(TPageButton* Sender, int AIndex);
    void PageButtonClosed(TPageButton* Sender, int AIndex);
    void PageButtonCloseQuery(TPageButton* Sender, bool& CanClose);
    void WMWebCloseMainForm(bool wParam, int lParam);
    void btnScrollMouseDown(int tag);
    void btnScrollMouseUp();
    void tmrPageScrollTimer();
    void FitPageButtons();
    void ScrollPageIntoView(int index);
    void UpdateScrollButtons();
    QRect PageTitleClient() const;

    // Module start, rights, title-bar editing and keep-alive
    // (uKoxMainModules.cpp).
    void ModuleButtonClick(QObject* Sender, TModuleItem* AModule);
    void OpenModuleLink(const TModuleItem& AModule);
    void OpenModuleTab(TModuleItem* AModule);
    void ShowNoRight();
    void OpenHTMLPage(TMyTabSheet* ASheet, TModuleItem* AModule);
    void OpenPluginPage(TMyTabSheet* ASheet, TModuleItem* AModule);
    void StartDelayModules();
    void AfterRightsChanged();
    void OptionClicked(QWidget* Sender);
    void SetModifyMode(bool AEnter);
    void ModifyClick(TModuleItem* Sender, bool AIsAdd);
    void btnSaveClick();
    void btnCancelClick();
    void SendTitleProducts();
    void btnRefreshPageClick();
    void RequestKeepAlive();
    void RequestOnlineState();
    void btnVemoOnlineClick();
    void tmrKeepAliveTimer();
    void CreateKeepAlive();
    void OnlineStateReply(TOnlineReply AState);
    // The online button's pictures from their holders (uKoxMain.cpp).
    void ShowOnlineState(bool online);

    friend class TMyTabSheet;

    // Widgets of the layout.
    TImage* imgLeft = nullptr;
    TImage* imgRight = nullptr;
    QWidget* pnlPageHead = nullptr;
    units::TVemoImageBtn* btnLeftScroll = nullptr;
    QWidget* pnlPageTitle = nullptr;
    units::TVemoImageBtn* btnRightScroll = nullptr;
    units::TVemoImageBtn* btnVemoOnline = nullptr;
    units::TVemoImageBtn* btnSetOptions = nullptr;
    units::TVemoImageBtn* btnRefreshPage = nullptr;
    units::TVemoImageBtn* btnRightMargin = nullptr;
    QStackedWidget* pcMain = nullptr;
    TMyTabSheet* tsMain = nullptr;
    QWidget* pnlMainRight = nullptr;
    QWidget* pnlProductsModify = nullptr;
    QScrollArea* sbMain = nullptr;
    QWidget* sbMainContent = nullptr;
    QWidget* pnlMainButtom = nullptr;
    TImage* imgVemoOffline = nullptr;
    TImage* imgVemoOnline = nullptr;
    TImage* imgVemoOffline2 = nullptr;
    TImage* imgVemoOnline2 = nullptr;
    QWidget* pnlModify = nullptr;
    QWidget* pnl5 = nullptr;
    units::TVemoImageBtn* btnSave = nullptr;
    units::TVemoImageBtn* btnCancel = nullptr;
    QTimer tmrRevMsg;
    QTimer tmrKeepAlive;
    QTimer tmrPageScroll;
    QTimer tmrHideAllFuncForm;
    int FPageScrollTag = 0;

    // Fields of the window.
    TImageButtonEx* FAllFuncBtn = nullptr;
    TImageButtonEx* FMoreFuncBtn = nullptr;
    TImageButtonEx* FHomeFuncBtn = nullptr;
    std::unique_ptr<TTitleButtonsManager> FTitleBtnsMgr;
    std::unique_ptr<TMainButtonManager> FMainBtnsMgr;
    std::unique_ptr<TPageButtonManager> FPageBtnsMgr;
    TfrmHTMLBase* FWbRight = nullptr;
    QString FTemplatePath;
    bool FIsInitEnv = false;
    // Module starts waiting for the first rights document; each item once.
    QList<TModuleItem*> FDelayModuleList;
    std::unique_ptr<TModuleItem> FHomeFuncModule;
    std::unique_ptr<TModuleItem> FAllFuncModule;
    TButtonStatus FLastBtnStatus = bsNormal;
    TKeepAlive* FKeepAlive = nullptr;
    std::vector<std::unique_ptr<TModuleItem>> FTempModules;
};

extern TfrmKoxMain* frmKoxMain;
// The single-instance event of this process, kept for its whole life.
extern std::unique_ptr<platform::NamedEvent> InstanceEvent;

}  // namespace shell
