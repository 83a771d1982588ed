/*
 * Builds and runs the main window: fixed Home, All-functions and More buttons, title module
 * buttons, a tab row laid over the bottom of the title picture, and a QStackedWidget of
 * TMyTabSheet pages whose index 0 is the home page. The constructor creates the widgets, and
 * FormCreate then reads the configuration and makes the pseudo-modules and the three button
 * managers. LayoutPanels and FormResize keep everything in step with the window size. Tab
 * scrolling and fitting work by changing TPageButtonManager's margins through helper functions.
 * Timers poll for a second start, scroll the tabs while a button is held and close the hover
 * lists.
 */
#include "shell/mainwindow/uKoxMain.h"

#include "Units/VemoGraphics.h"
#include "Units/VemoImageBtn.h"
#include "platform/NamedEvent.h"
#include "platform/ShellFolders.h"
#include "resources/koxr/LayoutPictures.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfig.h"
#include "shell/web/uHTMLBase.h"
#include "shell/bars/uImage.h"
#include "shell/bars/uImageBtnEx.h"
#include "shell/app/uKoxForms.h"
#include "shell/mainwindow/uKoxMainLayout.h"
#include "shell/app/uKoxUtils.h"
#include "shell/bars/uMainButtonManager.h"
#include "shell/modules/uModuleManager.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"
#include "shell/tabs/uPageStrip.h"
#include "shell/config/uResManager.h"
#include "shell/bars/uShadowLabel.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/popups/ufrmAllFuncs.h"
#include "shell/popups/ufrmMoreFuncs.h"
#include "shell/popups/ufrmOptions.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace shell {

TfrmKoxMain* frmKoxMain = nullptr;
// Named event that a second start sets; tmrRevMsgTimer waits on it only while this process owns
// it.
std::unique_ptr<platform::NamedEvent> InstanceEvent;

namespace {
constexpr int RevMsgTimerMs = 300;
// A short wait, so each poll barely holds up the GUI thread.
constexpr int InstanceWaitMs = 10;
// Five minutes between keep-alive ticks.
constexpr int KeepAliveTimerMs = 300000;
// How often the tabs move while a scroll button is held down.
constexpr int PageScrollTimerMs = 100;
// How often the open function lists are checked against the mouse position.
constexpr int HideFuncFormTimerMs = 300;

// Colour values in TColor form, turned into QColor with TColorToQColor where they are used.
constexpr std::uint32_t clPageArea = 16250098;
constexpr std::uint32_t clModifyBar = 15063502;
constexpr std::uint32_t clModifyInner = 15263203;
constexpr char PageAreaFontName[] = "宋体";
constexpr int PageAreaFontPixels = 14;
constexpr char TitleFontName[] = "Arial";
constexpr QPoint MainTitlePos(8, 2);

// Title height until LoadTitlePictures replaces it with the middle picture's height plus one.
constexpr int DesignTitleHeight = 112;
// Height of the tab row and its buttons until LoadTitlePictures sets the row to the tab picture's
// height.
constexpr int DesignPageHeadHeight = 26;
// Width of the left and right end pictures of the title gradient; the middle picture fills the
// space between them.
constexpr int EdgeImageWidth = 3;
constexpr int FixedButtonTop = 21;
constexpr int FixedButtonRight = 10;
constexpr int HomeButtonLeft = 10;
constexpr int ScrollButtonWidth = 17;
constexpr int OnlineButtonWidth = 26;
constexpr int OptionsButtonWidth = 22;
constexpr int RefreshButtonWidth = 22;
constexpr int RightMarginWidth = 5;
constexpr int PageMargins = 2;
// Room a resize must leave beyond the tabs before the row is fitted again.
constexpr int FitSlack = 4;
// Size of the panel placed under the last main button; its bottom sets the scroll content's
// height.
constexpr QSize MainButtomSize(185, 16);
constexpr int ModifyBarHeight = 44;
constexpr QSize ModifyButtonSize(103, 35);

// Starts from a null QImage, so a name that GetResPicture leaves unfilled comes back null;
// LayoutPanels checks for that with the middle picture.
QImage ResPicture(const char* name) {
    QImage picture;
    GetResPicture(QLatin1String(name), picture);
    return picture;
}

// Takes the three state pictures from the base name plus _NORMAL, _OVER and _DOWN. With no base
// name the button stays blank and gets no hand cursor, so the online button sets its own.
units::TVemoImageBtn* MakeHeadButton(QWidget* parent, const char* name, int width, const char* pictures) {
    auto* button = new units::TVemoImageBtn(parent);
    button->setObjectName(QLatin1String(name));
    button->resize(width, DesignPageHeadHeight);
    if (pictures) {
        const QString base = QLatin1String(pictures);
        button->SetPictureOut(koxr::LayoutPicture(base + QStringLiteral("_NORMAL")));
        button->SetPictureIn(koxr::LayoutPicture(base + QStringLiteral("_OVER")));
        button->SetPictureClick(koxr::LayoutPicture(base + QStringLiteral("_DOWN")));
        button->setCursor(Qt::PointingHandCursor);
    }
    return button;
}

// Kept hidden only as picture sources: ShowOnlineState copies them into the online button.
TImage* MakeHiddenPicture(QWidget* parent, const char* name, const char* picture) {
    auto* image = new TImage(parent);
    image->setObjectName(QLatin1String(name));
    image->SetPicture(koxr::LayoutPicture(QLatin1String(picture)));
    image->hide();
    return image;
}

// A plugin-type item built here rather than read from the configuration, for the home and
// all-functions tabs. Module and group ID are the same id, and FindTabSheet finds the item's sheet
// by that ID.
std::unique_ptr<TModuleItem> PseudoModule(const char* id, const QString& target, const char* caption) {
    auto item = std::make_unique<TTempModuleItem>();
    item->SetModuleType(mtPlugin);
    item->SetModuleID(QLatin1String(id));
    item->SetGroupID(QLatin1String(id));
    item->SetTarget(target);
    item->SetDisplayName(QString::fromUtf8(caption));
    item->SetVisible(true);
    return item;
}

// The system's common data folder has no counterpart for every user on
// Linux; the user's data folder stands in for it.
QString CommonAppDataFolder() { return platform::SpecialFolder(platform::CSIDL_COMMON_APPDATA); }
}  // namespace

TMyTabSheet::TMyTabSheet(QWidget* parent) : QWidget(parent) {}

// Only WM_WEB_CLOSEMAINFORM is handled. The close is queued, so it runs after this handler of the
// sheet it may remove has returned. The QPointer drops the call if the window is destroyed in
// between.
void TMyTabSheet::WebMessage(units::TWebMessage& message) {
    if (message.Msg != units::WM_WEB_CLOSEMAINFORM)
        return;
    auto* main = qobject_cast<TfrmKoxMain*>(window());
    if (!main || !main->pcMain)
        return;
    // Becomes the flag that WMWebCloseMainForm checks; a sheet without Data is never closed this
    // way.
    const bool hasData = !Data.isNull();
    // The page index doubles as the tab index, as in PageButtonChanged. It is -1 if the sheet is
    // not in the stack, which WMWebCloseMainForm rejects.
    const int index = main->pcMain->indexOf(this);
    QPointer<TfrmKoxMain> target(main);
    QMetaObject::invokeMethod(
        main,
        [target, hasData, index] {
            if (target)
                target->WMWebCloseMainForm(hasData, index);
        },
        Qt::QueuedConnection);
}

// Every direct child fills the sheet, so the page's content follows the sheet's size.
void TMyTabSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
}

// Sizes a child on ChildPolished rather than on ChildAdded, when the child is fully constructed as
// a widget. Top-level windows given this parent are left alone.
void TMyTabSheet::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(event->child()); child && !child->isWindow())
            child->setGeometry(rect());
}

TfrmKoxMain::TfrmKoxMain(QWidget* parent) : TfrmKoxBase(parent) {
    setObjectName(QStringLiteral("frmKoxMain"));
    // Set before CreateControls, so the first layout uses the design title height.
    FMetrics.TitleHeight = DesignTitleHeight;
    resize(KoxMainDesignSize);
    SetCaption(QString::fromUtf8(KoxMainCaption));
    QFont titleFont = lblTitle->font();
    titleFont.setFamily(QLatin1String(TitleFontName));
    lblTitle->setFont(titleFont);
    lblTitle->move(MainTitlePos);

    // Only the instance poll runs from the start; the scroll and hide-list timers are started by a
    // button press and by a shown list.
    tmrRevMsg.setInterval(RevMsgTimerMs);
    connect(&tmrRevMsg, &QTimer::timeout, this, &TfrmKoxMain::tmrRevMsgTimer);
    tmrRevMsg.start();
    tmrKeepAlive.setInterval(KeepAliveTimerMs);
    connect(&tmrKeepAlive, &QTimer::timeout, this, &TfrmKoxMain::tmrKeepAliveTimer);
    tmrPageScroll.setInterval(PageScrollTimerMs);
    connect(&tmrPageScroll, &QTimer::timeout, this, &TfrmKoxMain::tmrPageScrollTimer);
    tmrHideAllFuncForm.setInterval(HideFuncFormTimerMs);
    connect(&tmrHideAllFuncForm, &QTimer::timeout, this, &TfrmKoxMain::tmrHideAllFuncFormTimer);

    // The widgets come first, because FormCreate fills panels made here. FormResize comes last,
    // when the fixed buttons it moves exist.
    CreateControls();
    CreateKeepAlive();
    LayoutPanels();
    FormCreate();
    FormResize();
}

TfrmKoxMain::~TfrmKoxMain() {
    // The tabs refer to the pseudo-modules, the lists to this window.
    FPageBtnsMgr.reset();
    FTitleBtnsMgr.reset();
    FMainBtnsMgr.reset();
    delete frmOptions;
    delete frmAllFuncs;
    frmAllFuncs = nullptr;
    delete frmMoreFuncs;
    frmMoreFuncs = nullptr;
    tmrKeepAlive.stop();
    FDelayModuleList.clear();
    // The module tabs' pages refer to their items, some of which are the window's own.
    while (pcMain->count() > 1)
        delete pcMain->widget(pcMain->count() - 1);
    FTempModules.clear();
}

// Builds the widgets that need no configuration: the gradient's end pictures, the tab row and its
// buttons, the page stack with the home sheet, and the products panel with its scroll area and
// save/cancel bar. Pictures from the resource manager are loaded later, in FormCreate and
// FormShow.
void TfrmKoxMain::CreateControls() {
    imgLeft = new TImage(pnlGradient);
    imgLeft->setObjectName(QStringLiteral("imgLeft"));
    imgRight = new TImage(pnlGradient);
    imgRight->setObjectName(QStringLiteral("imgRight"));
    imgMiddle->SetStretch(true);

    // The tab row lies over the lower edge of the title picture.
    pnlPageHead = new QWidget(pnlTitle);
    pnlPageHead->setObjectName(QStringLiteral("pnlPageHead"));
    pnlPageHead->resize(pnlTitle->width(), DesignPageHeadHeight);
    btnLeftScroll = MakeHeadButton(pnlPageHead, "btnLeftScroll", ScrollButtonWidth, "SCROLL_LEFT");
    btnLeftScroll->SetPictureDisabled(koxr::LayoutPicture(QStringLiteral("SCROLL_LEFT_DISABLED")));
    // Both scroll buttons stay hidden until UpdateScrollButtons finds that the tabs do not fit.
    btnLeftScroll->hide();
    pnlPageTitle = new QWidget(pnlPageHead);
    pnlPageTitle->setObjectName(QStringLiteral("pnlPageTitle"));
    btnRightScroll = MakeHeadButton(pnlPageHead, "btnRightScroll", ScrollButtonWidth, "SCROLL_RIGHT");
    btnRightScroll->SetPictureDisabled(koxr::LayoutPicture(QStringLiteral("SCROLL_RIGHT_DISABLED")));
    btnRightScroll->hide();
    btnVemoOnline = MakeHeadButton(pnlPageHead, "btnVemoOnline", OnlineButtonWidth, nullptr);
    btnVemoOnline->setCursor(Qt::PointingHandCursor);
    btnSetOptions = MakeHeadButton(pnlPageHead, "btnSetOptions", OptionsButtonWidth, "OPTIONS");
    btnRefreshPage = MakeHeadButton(pnlPageHead, "btnRefreshPage", RefreshButtonWidth, "REFRESH");
    // A disabled blank spacer at the far right end of the row.
    btnRightMargin = MakeHeadButton(pnlPageHead, "btnRightMargin", RightMarginWidth, nullptr);
    btnRightMargin->setEnabled(false);
    // Tag 1 scrolls left and tag 2 right; the tag goes to FPageScrollTag, which PageScrollTick
    // reads on every timer tick.
    for (auto [button, tag] : {std::pair{btnLeftScroll, 1}, std::pair{btnRightScroll, 2}}) {
        connect(button, &units::TVemoImageBtn::OnMouseDown, this,
                [this, tag = tag](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
                    if (b == Qt::LeftButton)
                        btnScrollMouseDown(tag);
                });
        // Releasing with any mouse button stops the scroll, so the timer never outlives the press.
        connect(button, &units::TVemoImageBtn::OnMouseUp, this, [this] { btnScrollMouseUp(); });
    }
    connect(btnSetOptions, &units::TVemoImageBtn::OnClick, this, &TfrmKoxMain::miOptionClick);
    connect(btnRefreshPage, &units::TVemoImageBtn::OnClick, this, &TfrmKoxMain::btnRefreshPageClick);
    connect(btnVemoOnline, &units::TVemoImageBtn::OnClick, this, &TfrmKoxMain::btnVemoOnlineClick);

    pcMain = new QStackedWidget(pnlClient);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // Created without a parent; addWidget puts it into pcMain at index 0, which the rest of the
    // window treats as the home page.
    tsMain = new TMyTabSheet();
    tsMain->setObjectName(QStringLiteral("tsMain"));
    // Hint holds the module ID that FindTabSheet compares; here it is the home pseudo-module's ID.
    tsMain->Hint = QLatin1String(HomeFuncModuleID);
    tsMain->Caption = QString::fromUtf8(HomeSheetCaption);
    pcMain->addWidget(tsMain);

    QFont pageFont{QString::fromUtf8(PageAreaFontName)};
    pageFont.setPixelSize(PageAreaFontPixels);
    const QColor pageArea = units::TColorToQColor(clPageArea);
    // FormCreate adds the home web view to this panel's layout.
    pnlMainRight = MakePanel(tsMain, QStringLiteral("pnlMainRight"), pageArea);
    pnlMainRight->setFont(pageFont);
    auto* homeLayout = new QVBoxLayout(pnlMainRight);
    homeLayout->setContentsMargins(0, 0, 0, 0);

    // Starts hidden on the home sheet. AttachProductsPanel moves it onto the all-functions tab,
    // and PageButtonClosed brings it back.
    pnlProductsModify = MakePanel(tsMain, QStringLiteral("pnlProductsModify"), pageArea);
    pnlProductsModify->hide();
    auto* productsLayout = new QVBoxLayout(pnlProductsModify);
    productsLayout->setContentsMargins(0, 0, 0, 0);
    productsLayout->setSpacing(0);
    sbMain = new QScrollArea(pnlProductsModify);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setFrameShape(QFrame::NoFrame);
    sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not widget-resizable: LayoutMainButtons sizes the content itself, to the viewport's width
    // and at least the viewport's height.
    sbMain->setWidgetResizable(false);
    sbMainContent = MakePanel(nullptr, QStringLiteral("sbMainContent"), pageArea);
    sbMain->setWidget(sbMainContent);
    // Resizes of the viewport reach eventFilter, which lays the main buttons out again.
    sbMain->viewport()->installEventFilter(this);
    pnlMainButtom = MakePanel(sbMainContent, QStringLiteral("pnlMainButtom"), pageArea);
    pnlMainButtom->resize(MainButtomSize);
    imgVemoOffline = MakeHiddenPicture(sbMainContent, "imgVemoOffline", "VEMO_OFFLINE");
    imgVemoOnline = MakeHiddenPicture(sbMainContent, "imgVemoOnline", "VEMO_ONLINE");
    imgVemoOffline2 = MakeHiddenPicture(sbMainContent, "imgVemoOffline2", "VEMO_OFFLINE2");
    imgVemoOnline2 = MakeHiddenPicture(sbMainContent, "imgVemoOnline2", "VEMO_ONLINE2");
    // Puts the offline pictures on the online button; the hidden images it copies from must exist
    // first.
    ShowOnlineState(false);

    pnlModify = MakePanel(pnlProductsModify, QStringLiteral("pnlModify"), units::TColorToQColor(clModifyBar));
    pnlModify->setFixedHeight(ModifyBarHeight);
    pnlModify->hide();
    // Its resizes reach eventFilter, which places the inner panel and the two buttons in
    // pnlModifyResize.
    pnlModify->installEventFilter(this);
    pnl5 = MakePanel(pnlModify, QStringLiteral("pnl5"), units::TColorToQColor(clModifyInner));
    btnSave = new units::TVemoImageBtn(pnl5);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new units::TVemoImageBtn(pnl5);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (units::TVemoImageBtn* b : {btnSave, btnCancel}) {
        b->resize(ModifyButtonSize);
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(btnSave, &units::TVemoImageBtn::OnClick, this, &TfrmKoxMain::btnSaveClick);
    connect(btnCancel, &units::TVemoImageBtn::OnClick, this, &TfrmKoxMain::btnCancelClick);
    // The scroll area takes all spare height, and the modify bar keeps its fixed ModifyBarHeight
    // below it.
    productsLayout->addWidget(sbMain, 1);
    productsLayout->addWidget(pnlModify);
}

// A std::exception in any step is logged, not rethrown. The steps after it are skipped, and the
// window opens with what was built so far.
void TfrmKoxMain::FormCreate() {
    try {
        FLastBtnStatus = bsNormal;
        InitTemplatePath();
        if (QScreen* s = QGuiApplication::primaryScreen())
            resize(width(), KoxMainInitialHeight(s->virtualGeometry().height(), height()));
        Config = GetConfig();
        LoadRegistries(*Config);
        // The home module targets the configured main-info URL; the all-functions module's target
        // is its own ID.
        FHomeFuncModule = PseudoModule(HomeFuncModuleID, Config->GetMainInfoURL(), HomeFuncCaption);
        FAllFuncModule = PseudoModule(AllFuncModuleID, QLatin1String(AllFuncModuleID), AllFuncCaption);
        FDelayModuleList.clear();
        // Order matters: the More button is placed after the title manager's AvailableWidth, so
        // the manager must exist first. The page buttons need FHomeFuncModule, made above.
        CreateAllFuncButton();
        CreateHomeFuncButton();
        CreateTitleButtons();
        CreateMoreFuncButton();
        UpdateMoreFuncButton();
        CreateMainButtons();
        CreatePageButtons();
        // Sets the title and tab row heights from their pictures and lays the panels out again.
        LoadTitlePictures();

        FWbRight = new TfrmHTMLBase(pnlMainRight);
        FWbRight->setObjectName(QStringLiteral("FWbRight"));
        pnlMainRight->layout()->addWidget(FWbRight);
        // The home sheet's Data is its web view, like any other sheet's page.
        tsMain->Data = FWbRight;
        FWbRight->show();
    } catch (const std::exception& e) {
        LogError(QLatin1String(MainCreateErrorPrefix), QString::fromUtf8(e.what()));
    }
}

void TfrmKoxMain::InitTemplatePath() {
    // The template folder is built from the common data folder and the application path, using
    // GetAppPath when AppPath is empty. A failed mkpath is only logged.
    FTemplatePath = KoxTemplatePath(CommonAppDataFolder(), AppPath.isEmpty() ? GetAppPath() : AppPath);
    if (!QDir().mkpath(FTemplatePath))
        LogError(QString::fromUtf8(TemplateFolderErrorPrefix), FTemplatePath);
}

// Makes a title button on the gradient with a white caption, a main picture and a back picture. If
// setting it up throws, the half-made button is deleted and the exception goes on to FormCreate's
// handler. Otherwise it is shown, raised over the title pictures and drawn once.
TImageButtonEx* TfrmKoxMain::CreateFixedButton(const QString& caption, const QString& main, const QString& back) {
    auto* button = new TImageButtonEx(pnlGradient);
    try {
        button->SetFont(units::TFont{pnlGradient->font(), Qt::white});
        button->SetFontOver(button->Font());
        button->setCursor(Qt::PointingHandCursor);
        button->SetCaption(caption);
        QImage picture;
        GetResPicture(main, picture);
        button->SetPictureMain(picture);
        // Cleared, so that if GetResPicture leaves the image untouched the back picture is null
        // rather than the main one.
        picture = QImage();
        GetResPicture(back, picture);
        button->SetPictureBack(picture);
    } catch (...) {
        delete button;
        throw;
    }
    button->show();
    button->raise();
    button->DrawPicture();
    return button;
}

void TfrmKoxMain::CreateAllFuncButton() {
    FAllFuncBtn = CreateFixedButton(QString::fromUtf8(AllFuncCaption), QStringLiteral("MODULE_ALL"),
                                    QStringLiteral("BUTTON_TITLE_BACK"));
    FAllFuncBtn->setObjectName(QStringLiteral("FAllFuncBtn"));
    // Kept FixedButtonRight pixels from the right edge; FormResize moves it again on each resize.
    FAllFuncBtn->move(width() - FAllFuncBtn->width() - FixedButtonRight, FixedButtonTop);
    connect(FAllFuncBtn, &TImageButtonEx::OnClick, this, &TfrmKoxMain::ShowAllFuncPage);
    // Hovering opens the pop-up list, except while the button is in bsModify status.
    connect(FAllFuncBtn, &TImageButtonEx::OnMouseEnter, this, [this] {
        if (FAllFuncBtn->Status() != bsModify)
            ShowAllFuncForm();
    });
}

void TfrmKoxMain::CreateHomeFuncButton() {
    FHomeFuncBtn = CreateFixedButton(QString::fromUtf8(HomeFuncCaption), QStringLiteral("MODULE_HOME_T"),
                                     QStringLiteral("BUTTON_TITLE_BACK"));
    FHomeFuncBtn->setObjectName(QStringLiteral("FHomeFuncBtn"));
    FHomeFuncBtn->move(HomeButtonLeft, FixedButtonTop);
    connect(FHomeFuncBtn, &TImageButtonEx::OnClick, this, &TfrmKoxMain::HomeFuncBtnClick);
}

void TfrmKoxMain::CreateMoreFuncButton() {
    // No caption: the More button shows only its pictures.
    FMoreFuncBtn = CreateFixedButton(QString(), QStringLiteral("MODULE_MORE"), QStringLiteral("MODULE_MORE_BACK"));
    FMoreFuncBtn->setObjectName(QStringLiteral("FMoreFuncBtn"));
    if (FAllFuncBtn)
        FMoreFuncBtn->SetFontOver(FAllFuncBtn->Font());
    // Placed 8 pixels after the width the title buttons may take. UpdateMoreFuncButton then sets
    // its final place and visibility.
    FMoreFuncBtn->move((FTitleBtnsMgr ? FTitleBtnsMgr->AvailableWidth() : 0) + 8, FixedButtonTop);
    connect(FMoreFuncBtn, &TImageButtonEx::OnClick, this, &TfrmKoxMain::ShowAllFuncPage);
    connect(FMoreFuncBtn, &TImageButtonEx::OnMouseEnter, this, [this] {
        if (FMoreFuncBtn->Status() != bsModify)
            ShowMoreFuncForm();
    });
}

void TfrmKoxMain::CreateTitleButtons() {
    FTitleBtnsMgr = std::make_unique<TTitleButtonsManager>();
    FTitleBtnsMgr->SetParent(pnlGradient);
    // Both button managers send module clicks and add/remove edits to the same two handlers of
    // this window.
    FTitleBtnsMgr->OnModuleClick = [this](QObject* s, TModuleItem* m) { ModuleButtonClick(s, m); };
    FTitleBtnsMgr->OnModifyClick = [this](TModuleItem* s, bool add) { ModifyClick(s, add); };
    FTitleBtnsMgr->LoadControls();
}

void TfrmKoxMain::CreateMainButtons() {
    FMainBtnsMgr = std::make_unique<TMainButtonManager>();
    FMainBtnsMgr->SetParent(sbMainContent);
    FMainBtnsMgr->OnModuleClick = [this](QObject* s, TModuleItem* m) { ModuleButtonClick(s, m); };
    FMainBtnsMgr->OnModifyClick = [this](TModuleItem* s, bool add) { ModifyClick(s, add); };
    FMainBtnsMgr->LoadControls();
    // LayoutMainButtons later reads this panel's bottom edge to size the scroll content.
    pnlMainButtom->move(pnlMainButtom->x(), FMainBtnsMgr->BottonPosition());
}

void TfrmKoxMain::CreatePageButtons() {
    // The tabs lie inside pnlPageTitle. Scrolling and fitting them only change the manager's
    // margins.
    FPageBtnsMgr = std::make_unique<TPageButtonManager>(pnlPageTitle);
    FPageBtnsMgr->SetMargins(PageMargins);
    FPageBtnsMgr->OnClosed = [this](TPageButton* b, int i) { PageButtonClosed(b, i); };
    FPageBtnsMgr->OnChanged = [this](TPageButton* b, int i) { PageButtonChanged(b, i); };
    FPageBtnsMgr->OnCloseQuery = [this](TPageButton* b, bool& can) { PageButtonCloseQuery(b, can); };
    FPageBtnsMgr->OnPositionChange = [this](TPageButtonManager*) { UpdateScrollButtons(); };
    // The home tab is added first, so tab 0 pairs with page 0, tsMain.
    FPageBtnsMgr->Add(FHomeFuncModule.get(), true, false);
}

void TfrmKoxMain::LoadTitlePictures() {
    imgLeft->SetPicture(ResPicture("BACK_LEFT"));
    const QImage middle = ResPicture("BACK_MIDDLE");
    // For example, an 85-pixel middle picture gives an 86-pixel title; a null picture gives a
    // title one pixel high.
    FMetrics.TitleHeight = middle.height() + 1;
    imgMiddle->resize(imgMiddle->width(), middle.height());
    imgMiddle->SetPicture(middle);
    imgRight->SetPicture(ResPicture("BACK_RIGHT"));
    const QImage page = ResPicture("PAGE_NORMAL");
    // The tab row takes the height of the normal tab picture.
    pnlPageHead->resize(pnlPageHead->width(), page.height());
    LayoutPanels();
}

// Runs at show time. A throw is logged, and the pictures after the failing one stay unset.
void TfrmKoxMain::LoadButtonsPicture() {
    try {
        btnSave->SetPictureOut(ResPicture("SAVE_NORMAL"));
        btnSave->SetPictureIn(ResPicture("SAVE_MOUSEIN"));
        btnSave->SetPictureClick(ResPicture("SAVE_MOUSEDOWN"));
        btnCancel->SetPictureOut(ResPicture("CANCEL_NORMAL"));
        btnCancel->SetPictureIn(ResPicture("CANCEL_MOUSEIN"));
        btnCancel->SetPictureClick(ResPicture("CANCEL_MOUSEDOWN"));
    } catch (const std::exception& e) {
        LogError(QLatin1String(LoadButtonsPictureErrorPrefix), QString::fromUtf8(e.what()));
    }
}

void TfrmKoxMain::FormShow() {
    TfrmKoxBase::FormShow();
    LoadButtonsPicture();
}

void TfrmKoxMain::LayoutPanels() {
    TfrmKoxBase::LayoutPanels();
    // Returns until CreateControls has made the tab row; calls before that lay out only the base
    // panels.
    if (!pnlPageHead)
        return;
    const QSize gradient = pnlGradient->size();
    // The end pictures lie at both ends of the gradient. The middle picture stretches between
    // them, as tall as its picture, or as the gradient when it has none.
    imgLeft->setGeometry(0, 0, EdgeImageWidth, gradient.height());
    imgRight->setGeometry(gradient.width() - EdgeImageWidth, 0, EdgeImageWidth, gradient.height());
    imgMiddle->setGeometry(EdgeImageWidth, 0, gradient.width() - 2 * EdgeImageWidth,
                           imgMiddle->Picture().isNull() ? gradient.height() : imgMiddle->Picture().height());
    const int headHeight = pnlPageHead->height();
    // The row sits at the bottom of the title, one pixel up, and is raised over the pictures. With
    // a 112-pixel title and a 26-pixel row its top is 85.
    pnlPageHead->setGeometry(0, pnlTitle->height() - headHeight - 1, pnlTitle->width(), headHeight);
    pnlPageHead->raise();
    LayoutPageHead();
    // The page stack fills the client panel.
    pcMain->setGeometry(pnlClient->rect());
}

// Lays the row out from the right: spacer, refresh, options and online buttons, then the right
// scroll button if shown. The left scroll button, if shown, takes the left end, and the tabs get
// the space between, never less than zero. For example, a 600-pixel row with both scroll buttons
// gives 600-5-22-22-26-17 = 508, so the tabs run from 17 to 508.
void TfrmKoxMain::LayoutPageHead() {
    const int w = pnlPageHead->width(), h = pnlPageHead->height();
    int right = w;
    for (units::TVemoImageBtn* b : {btnRightMargin, btnRefreshPage, btnSetOptions, btnVemoOnline}) {
        right -= b->width();
        b->setGeometry(right, 0, b->width(), h);
    }
    if (IsShown(btnRightScroll)) {
        right -= btnRightScroll->width();
        btnRightScroll->setGeometry(right, 0, btnRightScroll->width(), h);
    }
    int left = 0;
    if (IsShown(btnLeftScroll)) {
        btnLeftScroll->setGeometry(0, 0, btnLeftScroll->width(), h);
        left = btnLeftScroll->width();
    }
    pnlPageTitle->setGeometry(left, 0, std::max(0, right - left), h);
}

// Sets the width first, so RefreshPositions lays the buttons out for the viewport. Then it makes
// the content as tall as the bottom panel's lower edge, but never shorter than the viewport. For
// example, a 400-pixel viewport with the panel ending at 366 gives content 400 high.
void TfrmKoxMain::LayoutMainButtons() {
    if (!FMainBtnsMgr)
        return;
    const int width = sbMain->viewport()->width();
    sbMainContent->resize(width, sbMainContent->height());
    FMainBtnsMgr->RefreshPositions();
    pnlMainButtom->move(pnlMainButtom->x(), FMainBtnsMgr->BottonPosition());
    sbMainContent->resize(width, std::max(sbMain->viewport()->height(), pnlMainButtom->y() + pnlMainButtom->height()));
}

void TfrmKoxMain::resizeEvent(QResizeEvent* event) {
    TfrmKoxBase::resizeEvent(event);
    FormResize();
}

// An exception ends the remaining steps and is dropped, so a resize never ends in an exception.
void TfrmKoxMain::FormResize() {
    try {
        if (FAllFuncBtn)
            FAllFuncBtn->move(width() - FAllFuncBtn->width() - FixedButtonRight, FAllFuncBtn->y());
        // Only the width changes; the row's top stays where LayoutPanels put it.
        pnlPageHead->setGeometry(0, pnlPageHead->y(), pnlTitle->width(), pnlPageHead->height());
        LayoutPageHead();
        // The main buttons' scroll area goes back to the top on every resize.
        sbMain->verticalScrollBar()->setValue(0);
        if (FTitleBtnsMgr)
            FTitleBtnsMgr->RefreshPositions();
        UpdateMoreFuncButton();
        if (FPageBtnsMgr) {
            // The tabs are fitted again only when the tab area is wider than the tabs and margins
            // by more than FitSlack. For example, 400-pixel tabs with margins of 2 are fitted
            // again once the area passes 406.
            if (pnlPageTitle->width() > FPageBtnsMgr->ButtonsWidth() + FPageBtnsMgr->Margins() + FitSlack)
                FitPageButtons();
            UpdateScrollButtons();
            // Keeps the current page's tab in view after the widths change.
            ScrollPageIntoView(pcMain->currentIndex());
        }
        LayoutMainButtons();
    } catch (...) {
    }
}

// Only resize events are acted on here, and every event still goes on to the base class's filter.
bool TfrmKoxMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (sbMain && watched == sbMain->viewport())
            LayoutMainButtons();
        else if (watched == pnlModify)
            pnlModifyResize();
    }
    return TfrmKoxBase::eventFilter(watched, event);
}

void TfrmKoxMain::pnlModifyResize() {
    // Inset by one pixel on each side, so a one-pixel edge of the bar's own colour shows around
    // the inner panel.
    pnl5->setGeometry(pnlModify->rect().adjusted(1, 1, -1, -1));
    const TModifyBarButtons b = ModifyBarButtons(pnlModify->size(), btnSave->size(), btnCancel->size());
    // The buttons sit in the inner panel, one pixel in from the bar.
    btnSave->move(b.Save - pnl5->pos());
    btnCancel->move(b.Cancel - pnl5->pos());
}

void TfrmKoxMain::UpdateMoreFuncButton() {
    if (!FMoreFuncBtn || !FTitleBtnsMgr)
        return;
    // MoreFuncButton gives the button's place and visibility from the width the title buttons may
    // take and the width they need. An open More list is filled again so it matches.
    const TMoreButton more = shell::MoreFuncButton(FTitleBtnsMgr->AvailableWidth(), FTitleBtnsMgr->ScrollWidth());
    FMoreFuncBtn->move(more.Left, FMoreFuncBtn->y());
    FMoreFuncBtn->setVisible(more.Visible);
    if (frmMoreFuncs && frmMoreFuncs->isVisible())
        frmMoreFuncs->RefreshModuleList(FTitleBtnsMgr.get());
}

void TfrmKoxMain::RefreshFuncLists() {
    // A list made before the first rights document would keep its entries grey.
    if (frmAllFuncs)
        frmAllFuncs->BuildModuleList();
    if (frmMoreFuncs)
        frmMoreFuncs->RefreshModuleList(FTitleBtnsMgr.get());
}

// Does nothing without a configuration, that is before FormCreate has read it or after closeEvent
// has released it.
void TfrmKoxMain::SetApplicationTitle(const QString& AOtherMsg) {
    if (!Config)
        return;
    SetCaption(KoxMainTitle(Config->GetApplicationTitle(), AOtherMsg));
}

void TfrmKoxMain::SetModuleCaption(TModuleItem* AModule, const QString& ACaption) {
    if (FPageBtnsMgr)
        FPageBtnsMgr->SetCaption(AModule, ACaption);
}

void TfrmKoxMain::ShowAllFuncForm() {
    try {
        // The list is made once and kept. Its click handler is set again on each showing through a
        // QPointer, so a click after this window is gone does nothing.
        if (!frmAllFuncs) {
            frmAllFuncs = new TfrmAllFuncs();
            frmAllFuncs->SetConfig(Config);
        }
        QPointer<TfrmKoxMain> self(this);
        frmAllFuncs->OnModuleClick = [self](QObject* s, TModuleItem* m) {
            if (self)
                self->ModuleButtonClick(s, m);
        };
        // FuncListAnchor gives the list's top and the main window's right edge from the window's
        // position and the button's geometry.
        const TPopupAnchor anchor = FuncListAnchor(pos(), FAllFuncBtn->geometry());
        frmAllFuncs->SetMainRight(anchor.MainRight);
        frmAllFuncs->ShowAt(anchor.Top);
        tmrHideAllFuncForm.start();
    } catch (const std::exception& e) {
        LogError(QLatin1String(ShowAllFuncErrorPrefix), QString::fromUtf8(e.what()));
    }
}

void TfrmKoxMain::ShowMoreFuncForm() {
    try {
        // Without the title manager there is nothing to list, so nothing is shown.
        if (!FTitleBtnsMgr)
            return;
        if (!frmMoreFuncs) {
            frmMoreFuncs = new TfrmMoreFuncs();
            frmMoreFuncs->SetConfig(Config);
        }
        QPointer<TfrmKoxMain> self(this);
        frmMoreFuncs->OnModuleClick = [self](QObject* s, TModuleItem* m) {
            if (self)
                self->ModuleButtonClick(s, m);
        };
        frmMoreFuncs->RefreshModuleList(FTitleBtnsMgr.get());
        const TPopupAnchor anchor = FuncListAnchor(pos(), FMoreFuncBtn->geometry());
        frmMoreFuncs->SetMainRight(anchor.MainRight);
        frmMoreFuncs->ShowAt(anchor.Top);
        // Left to itself the list would stay open: the hide timer watches it too.
        tmrHideAllFuncForm.start();
    } catch (const std::exception& e) {
        LogError(QLatin1String(ShowAllFuncErrorPrefix), QString::fromUtf8(e.what()));
    }
}

namespace {
// A widget's rectangle in screen coordinates, to compare with QCursor::pos.
QRect ScreenRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
}  // namespace

void TfrmKoxMain::HideAllFuncForm() {
    if (!frmAllFuncs || !frmAllFuncs->isVisible() || !FAllFuncBtn)
        return;
    // KeepFuncList gets the button, the list and the cursor, all in screen coordinates; the list
    // closes when it answers false.
    if (!KeepFuncList(ScreenRect(FAllFuncBtn), ScreenRect(frmAllFuncs), QCursor::pos()))
        frmAllFuncs->close();
}

void TfrmKoxMain::HideMoreFuncForm() {
    if (!frmMoreFuncs || !frmMoreFuncs->isVisible() || !FMoreFuncBtn)
        return;
    if (!KeepFuncList(ScreenRect(FMoreFuncBtn), ScreenRect(frmMoreFuncs), QCursor::pos()))
        frmMoreFuncs->close();
}

// Both lists are checked on each tick, and the timer stops only when neither is open, so one timer
// serves both.
void TfrmKoxMain::tmrHideAllFuncFormTimer() {
    HideAllFuncForm();
    HideMoreFuncForm();
    const bool allOpen = frmAllFuncs && frmAllFuncs->isVisible();
    const bool moreOpen = frmMoreFuncs && frmMoreFuncs->isVisible();
    if (!allOpen && !moreOpen)
        tmrHideAllFuncForm.stop();
}

// A new options menu on every click, after any open one is closed.
void TfrmKoxMain::miOptionClick() {
    if (frmOptions)
        frmOptions->close();
    frmOptions = new TfrmOptions();
    QPointer<TfrmKoxMain> self(this);
    frmOptions->OnOptionClicked = [self](QWidget* control) {
        if (self)
            self->OptionClicked(control);
    };
    // Anchored from the title height, the tab row height and the options button's geometry.
    const TPopupAnchor anchor =
        OptionsAnchor(pos(), pnlTitle->height(), pnlPageHead->height(), btnSetOptions->geometry());
    frmOptions->SetMainRight(anchor.MainRight);
    frmOptions->ShowAt(anchor.Top);
    ForceForeground(frmOptions);
}

// Polled every RevMsgTimerMs, waiting at most InstanceWaitMs each time; only the process that owns
// the event answers.
void TfrmKoxMain::tmrRevMsgTimer() {
    // A second start of the same user and suffix has set the event.
    if (!InstanceEvent || !InstanceEvent->IsOwner() || !InstanceEvent->Wait(InstanceWaitMs))
        return;
    BringToTop();
    SignalReadyEvent();
}

void TfrmKoxMain::BringToTop() {
    // A minimised window is restored with showNormal; show alone would leave it minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    // Topmost for a moment, then not: in front without staying there.
    raise();
    activateWindow();
}

// The hover and pressed pictures are the state's second picture; the normal picture is the first.
void TfrmKoxMain::ShowOnlineState(bool online) {
    const TImage* idle = online ? imgVemoOnline : imgVemoOffline;
    const TImage* hot = online ? imgVemoOnline2 : imgVemoOffline2;
    btnVemoOnline->SetPictureOut(idle->Picture());
    btnVemoOnline->SetPictureIn(hot->Picture());
    btnVemoOnline->SetPictureClick(hot->Picture());
    btnVemoOnline->update();
}

void TfrmKoxMain::closeEvent(QCloseEvent* event) {
    try {
        // After this Config is null, so SetApplicationTitle no longer changes the caption. A throw
        // while releasing is logged, and closing goes on.
        Config.reset();
        FTitleBtnsMgr.reset();
        FMainBtnsMgr.reset();
        FPageBtnsMgr.reset();
    } catch (const std::exception& e) {
        LogError(QLatin1String(MainCloseErrorPrefix), QString::fromUtf8(e.what()));
    }
    // Closing the main window ends Kox with exit code 0.
    QWidget::closeEvent(event);
    QCoreApplication::exit(0);
}

// ---- Page tabs and their sheets --------------------------------------------

TMyTabSheet* TfrmKoxMain::Sheet(int index) const {
    // An index out of range, or a page that is not a TMyTabSheet, gives null.
    return index >= 0 && index < pcMain->count() ? qobject_cast<TMyTabSheet*>(pcMain->widget(index)) : nullptr;
}

// Matches a sheet's Hint with the module's ID. An empty Hint never matches, and a null module
// gives null with index -1.
TMyTabSheet* TfrmKoxMain::FindTabSheet(const TModuleItem* AModule, int* AIndex) const {
    for (int i = 0; AModule && i < pcMain->count(); ++i) {
        TMyTabSheet* sheet = Sheet(i);
        if (sheet && !sheet->Hint.isEmpty() && sheet->Hint == AModule->ModuleID()) {
            if (AIndex)
                *AIndex = i;
            return sheet;
        }
    }
    if (AIndex)
        *AIndex = -1;
    return nullptr;
}

// Does nothing while the tab area is disabled or has no tabs; otherwise tab 0 and page 0, the home
// page, are selected together.
void TfrmKoxMain::HomeFuncBtnClick() {
    if (!pnlPageTitle->isEnabled() || !FPageBtnsMgr || FPageBtnsMgr->Count() == 0)
        return;
    FPageBtnsMgr->Items(0)->SetSelected(true);
    pcMain->setCurrentIndex(0);
    ButtonClick(FHomeFuncModule.get(), false);
}

void TfrmKoxMain::ShowAllFuncPage() {
    if (!FAllFuncModule)
        return;
    ButtonClick(FAllFuncModule.get(), false);
    // Only the all-functions tab takes the panel; a start still waiting for
    // the rights must not move it over the home page.
    AttachProductsPanel(FindTabSheet(FAllFuncModule.get()));
}

// The products panel moves onto the sheet and becomes its Data, so PageButtonClosed hands it back
// to tsMain instead of deleting it. A null sheet or the home sheet leaves it where it is.
void TfrmKoxMain::AttachProductsPanel(TMyTabSheet* sheet) {
    if (!sheet || sheet == tsMain)
        return;
    sheet->Data = pnlProductsModify;
    pnlProductsModify->setParent(sheet);
    pnlProductsModify->setGeometry(sheet->rect());
    pnlProductsModify->show();
    // The main buttons are laid out again for the new sheet's size.
    LayoutMainButtons();
}

void TfrmKoxMain::PageButtonChanged(TPageButton*, int AIndex) {
    // An index outside the page stack is ignored.
    if (AIndex >= 0 && AIndex < pcMain->count())
        pcMain->setCurrentIndex(AIndex);
}

// The home sheet is never removed. The products panel goes back, hidden, to tsMain for reuse; any
// other Data page is deleted with its sheet. Both deletions wait until the current event is done,
// and the tabs are then fitted to the freed width.
void TfrmKoxMain::PageButtonClosed(TPageButton*, int AIndex) {
    try {
        TMyTabSheet* sheet = Sheet(AIndex);
        if (!sheet || sheet == tsMain)
            return;
        QWidget* data = sheet->Data;
        if (data == pnlProductsModify) {
            pnlProductsModify->hide();
            pnlProductsModify->setParent(tsMain);
            pnlProductsModify->setGeometry(tsMain->rect());
            sheet->Data = nullptr;
        } else if (data) {
            data->hide();
            data->deleteLater();
        }
        pcMain->removeWidget(sheet);
        sheet->hide();
        sheet->deleteLater();
        FitPageButtons();
    } catch (const std::exception& e) {
        LogError(QLatin1String(PageCloseErrorPrefix), QString::fromUtf8(e.what()));
    }
}

// Leaves the flag as it came, so this handler never stops a tab from closing.
void TfrmKoxMain::PageButtonCloseQuery(TPageButton*, bool&) {}

void TfrmKoxMain::WMWebCloseMainForm(bool wParam, int lParam) {
    // Acts only for a sheet that had Data and an index within the tabs, and only removes a tab
    // that shows a close button.
    if (!wParam || !FPageBtnsMgr || lParam < 0 || lParam >= FPageBtnsMgr->Count())
        return;
    TPageButton* button = FPageBtnsMgr->Items(lParam);
    if (button && button->ShowClose())
        FPageBtnsMgr->RemoveButton(button);
}

// The tab area in its own coordinates, the space in which the tabs are scrolled and fitted.
QRect TfrmKoxMain::PageTitleClient() const { return pnlPageTitle->rect(); }

void TfrmKoxMain::btnScrollMouseDown(int tag) {
    FPageScrollTag = tag;
    tmrPageScroll.start();
}

void TfrmKoxMain::btnScrollMouseUp() {
    FPageScrollTag = 0;
    tmrPageScroll.stop();
}

void TfrmKoxMain::tmrPageScrollTimer() {
    if (!FPageBtnsMgr)
        return;
    // Each tick moves the tabs by PageScrollTick for the held direction; when it returns no value
    // the margins stay as they are.
    if (const auto margins =
            PageScrollTick(FPageScrollTag, FPageBtnsMgr->Margins(), PageTitleClient(), FPageBtnsMgr->Bounds()))
        FPageBtnsMgr->SetMargins(*margins);
}

void TfrmKoxMain::FitPageButtons() {
    if (!FPageBtnsMgr)
        return;
    // The margins change only when FitPageTabs returns a value.
    if (const auto margins = FitPageTabs(PageTitleClient(), FPageBtnsMgr->Bounds()))
        FPageBtnsMgr->SetMargins(*margins);
}

void TfrmKoxMain::ScrollPageIntoView(int index) {
    if (!FPageBtnsMgr)
        return;
    // Qualified with shell:: so it calls the free function of that name rather than this method.
    if (const auto margins =
            shell::ScrollPageIntoView(index, FPageBtnsMgr->Margins(), PageTitleClient(), FPageBtnsMgr->Bounds()))
        FPageBtnsMgr->SetMargins(*margins);
}

void TfrmKoxMain::UpdateScrollButtons() {
    if (!FPageBtnsMgr)
        return;
    const int rightButtons =
        btnVemoOnline->width() + btnSetOptions->width() + btnRefreshPage->width() + btnRightMargin->width();
    // The scroll buttons are needed when the tabs do not fit in the rectangle PageFitRect builds
    // from the tab area and the combined width of the right-hand buttons.
    const bool fits = FPageBtnsMgr->ButtonsInRect(PageFitRect(PageTitleClient(), rightButtons), true);
    // Nothing happens when their visibility already matches; otherwise both change together and
    // the row is laid out again.
    if (!fits == IsShown(btnLeftScroll))
        return;
    btnLeftScroll->setVisible(!fits);
    btnRightScroll->setVisible(!fits);
    LayoutPageHead();
}

}  // namespace shell
