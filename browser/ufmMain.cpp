#include "browser/ufmMain.h"

#include "Units/VemoConf.h"
#include "Units/VemoGlobal.h"
#include "Units/VemoSignOn.h"
#include "Units/VemoStrings.h"
#include "Units/uExternalContainer.h"
#include "browser/uBrowserEvents.h"
#include "browser/uBrowserLinks.h"
#include "platform/Ansi.h"
#include "platform/Error.h"
#include "platform/ShellFolders.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace browser {

namespace {

constexpr char VemoOpenSchemeName[] = "vemoopen";
// Where an address that holds a link of the scheme goes once it has been
// judged: it loads nothing.
constexpr char VemoOpenDoneUrl[] = "vemoopen:done";
// The browser panel's margins below the title bar.
constexpr int PanelMarginLeft = 2;
constexpr int PanelMarginRight = 2;
constexpr int PanelMarginBottom = 2;

using TLinkHook = std::function<void(const QString& url, const QUrl& initiator)>;

// Links of the scheme load nothing: each goes, with the origin of the frame
// that asked for it, to the window, and its navigation ends there (aborted,
// so the frame keeps its page).
class TVemoOpenHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    TLinkHook OnLink;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        const TLinkHook hook = OnLink;
        if (hook && url != QUrl(QLatin1String(VemoOpenDoneUrl)))
            hook(url.toString(), job->initiator());
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
    }
};

// Every navigation that holds a link of the scheme is seen here with the
// kind of navigation it is; one of another scheme is judged here too, where
// the origin of the frame that asked is known, then sent to the scheme's
// own stop instead of loading.
class TVemoOpenInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    TLinkHook OnLink;
    std::function<void(const QString& url, QWebEngineUrlRequestInfo::NavigationType type)> OnSeen;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const auto type = info.resourceType();
        if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
            return;
        const QUrl url = info.requestUrl();
        const QString text = url.toString();
        if (url == QUrl(QLatin1String(VemoOpenDoneUrl)) || !ParseVemoOpenLink(text))
            return;
        if (OnSeen)
            OnSeen(text, info.navigationType());
        if (url.scheme() == QLatin1String(VemoOpenSchemeName))
            return;
        if (OnLink)
            OnLink(text, info.initiator());
        info.redirect(QUrl(QLatin1String(VemoOpenDoneUrl)));
    }
};

void RegisterVemoOpenScheme() {
    // The engine must know the scheme before it starts, or it hands such
    // links to the desktop by itself.
    QWebEngineUrlScheme scheme(VemoOpenSchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_CONSTRUCTOR_FUNCTION(RegisterVemoOpenScheme)

TVemoOpenHandler* VemoOpenHandler(QWebEngineProfile* profile) {
    static QPointer<TVemoOpenHandler> handler;
    if (!handler) {
        handler = new TVemoOpenHandler(profile);
        profile->installUrlSchemeHandler(VemoOpenSchemeName, handler);
    }
    return handler;
}

// For the profile, so that the pages of new windows have it too.
TVemoOpenInterceptor* VemoOpenInterceptor(QWebEngineProfile* profile) {
    static QPointer<TVemoOpenInterceptor> interceptor;
    if (!interceptor) {
        interceptor = new TVemoOpenInterceptor(profile);
        profile->setUrlRequestInterceptor(interceptor);
    }
    return interceptor;
}

void Log(const QString& line) { qWarning().noquote() << "VemoBrowser:" << units::MaskSignOnValues(line); }

// The pages that get the automation object: the built-in hosts, the hosts
// of the installation's server lists (as Kox trusts them), the block's
// hosts (with their ports) and the one origin of the page that the main
// client named.
void TrustPlatformOrigins(const QString& installation, const units::TShareUser* user, const QUrl& page) {
    QStringList hosts;
    if (user) {
        for (const auto* field : {&user->VemoWeb, &user->VemoKox, &user->VemoMiniWebHost}) {
            const QString host = units::TrimBlanks(units::ShareText(*field));
            if (!host.isEmpty())
                hosts << host;
        }
    }
    if (!page.host().isEmpty())
        hosts << page.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                     .toString();
    const units::TVemoConf serverConf(installation, units::VemoSettings(), Log);
    units::TrustPlatformHosts(serverConf, hosts);
}

// The page as the engine is asked for it: an address without a scheme is
// read as the user would type it.
QUrl PageUrl(const QString& text) {
    const QUrl url(text);
    return url.scheme().isEmpty() ? QUrl::fromUserInput(text) : url;
}

}  // namespace

TfmMain::TfmMain(const QStringList& args, TBrowserEvents* events, QWidget* parent)
    : TFmBidBase(parent), FEvents(events), FArgs(args) {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QLatin1String(MainCaption));
    resize(DesignClientWidth, DesignClientHeight);

    rzpnlBrowser = new QWidget(this);
    rzpnlBrowser->setObjectName(QStringLiteral("rzpnlBrowser"));
    embdwbMain = new QWebEngineView(rzpnlBrowser);
    embdwbMain->setObjectName(QStringLiteral("embdwbMain"));
    embdwbMain->setContextMenuPolicy(Qt::NoContextMenu);
    rzpnlProgress = new QLabel(QString::fromUtf8(ProgressCaption), this);
    rzpnlProgress->setObjectName(QStringLiteral("rzpnlProgress"));
    rzpnlProgress->setAlignment(Qt::AlignCenter);
    rzpnlProgress->setAutoFillBackground(true);
    QPalette pal = rzpnlProgress->palette();
    pal.setColor(QPalette::Window, Qt::white);
    rzpnlProgress->setPalette(pal);
    rzpnlProgress->raise();

    tmr1 = new QTimer(this);
    tmr1->setInterval(EventPollIntervalMs);
    connect(tmr1, &QTimer::timeout, this, &TfmMain::tmr1Timer);

    StartBrowser = [](const QString& url, QString* error) { return units::StartOutsideBrowser(url, error); };
    InstallationFolder = platform::ProgramFolder();
    RepositionControls();
}

TfmMain::~TfmMain() {
    // The pages go before the window that their calls reach.
    if (FNewWindowPage)
        FNewWindowPage->Release();
    FExtWb.reset();
}

bool TfmMain::FormCreate() {
    FCanReSize = false;
    FExtWb = std::make_unique<units::TExternalContainer>(embdwbMain, false, this, units::BrowserShowMsgMethodCount);
    FExtWb->ExternalObj()->SetPostOpenBrowse(true);
    units::TWebPage* page = FExtWb->Page();
    QPointer<TfmMain> self(this);
    const TLinkHook onLink = [self](const QString& url, const QUrl& initiator) {
        if (self)
            self->HandleVemoOpenLink(url, initiator);
    };
    VemoOpenHandler(page->profile())->OnLink = onLink;
    TVemoOpenInterceptor* interceptor = VemoOpenInterceptor(page->profile());
    interceptor->OnLink = onLink;
    interceptor->OnSeen = [self](const QString& url, QWebEngineUrlRequestInfo::NavigationType type) {
        // The engine calls a script's change of address a redirect as well;
        // one that the request itself still calls by its own kind came from
        // a server's redirect.
        if (self && self->FRedirectArrivals.remove(url) && type != QWebEngineUrlRequestInfo::NavigationTypeRedirect)
            self->FServerRedirects.insert(url);
    };
    page->OnBeforeNavigate = [this](const QUrl& url, QWebEnginePage::NavigationType type, bool) {
        return embdwbMainBeforeNavigate2(url, type);
    };
    page->OnNewWindow = [this](QWebEnginePage::WebWindowType) { return embdwbMainNewWindow(); };
    connect(page, &QWebEnginePage::loadFinished, this, &TfmMain::embdwbMainDocumentComplete);
    connect(page, &QWebEnginePage::titleChanged, this, &TfmMain::embdwbMainTitleChange);
    connect(page, &QWebEnginePage::loadStarted, this, &TfmMain::WatchRightButton);

    FCommandLine = ParseBrowserCommandLine(FArgs);
    // The caller check comes before the page is asked for: a refused start
    // requests nothing and runs no script behind its box.
    if (FCommandLine.HasUser && !AttachShare())
        return false;
    const QUrl pageUrl = FCommandLine.Url.isEmpty() ? QUrl() : PageUrl(FCommandLine.Url);
    TrustPlatformOrigins(InstallationFolder, FShareUserInfo, pageUrl);

    resize(FCommandLine.Width.value_or(DesignClientWidth), FCommandLine.Height.value_or(DesignClientHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = geometry();
        g.moveCenter(screen->availableGeometry().center());
        move(g.topLeft());
    }
    if (!FCommandLine.Title.isEmpty())
        SetTitleText(FCommandLine.Title);
    if (!pageUrl.isEmpty())
        embdwbMain->load(pageUrl);
    tmr1->start();
    return true;
}

bool TfmMain::AttachShare() {
    const QByteArray name = BrowserShareName(FCommandLine.FUserID, FCommandLine.FUserName, FCommandLine.FMutexFlag);
    try {
        FVemoShare = std::make_unique<units::TVemoMemory>();
        if (FVemoShare->IsExists(name)) {
            FVemoShare->OnVemoMessage = [this](units::TVemoMemory*, platform::Message& m) { DoVemoMessage(m); };
            FVemoShare->Init(name, int(units::ShareBlockSize), QByteArray(ShareKind));
            FShareUserInfo = FVemoShare->DataPointer();
        }
    } catch (const platform::Error& e) {
        Log(QStringLiteral("AttachShare ERROR: ") + QString::fromLocal8Bit(e.what()));
        FShareUserInfo = nullptr;
    }
    if (FShareUserInfo)
        return true;
    Log(QStringLiteral("no shared block ") + platform::FromAnsi(name) + QStringLiteral(": refused"));
    ShowNotFromMainClient(this);
    FVemoShare.reset();
    return false;
}

namespace {
// The caller-check box is owned by a window that is never shown: it is
// centred on the screen once it has taken its size.
class TScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};
}  // namespace

void TfmMain::ShowNotFromMainClient(QWidget* owner) {
    TScreenCentredBox box(QMessageBox::Critical, QString::fromUtf8(NotFromMainClientCaption),
                    QString::fromUtf8(NotFromMainClientText), QMessageBox::Ok, owner,
                    Qt::Dialog | Qt::WindowStaysOnTopHint);
    box.setObjectName(QStringLiteral("NotFromMainClient"));
    box.exec();
}

void TfmMain::DoVemoMessage(platform::Message& message) {
    if (FShareUserInfo && IsQuitCommand(message.wParam, message.lParam, *FShareUserInfo))
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TfmMain::embdwbMainBeforeNavigate2(const QUrl& url, QWebEnginePage::NavigationType type) {
    const QString text = url.toString();
    if (!ParseVemoOpenLink(text) || url == QUrl(QLatin1String(VemoOpenDoneUrl)))
        return true;
    if (type == QWebEnginePage::NavigationTypeRedirect)
        FRedirectArrivals.insert(text);
    // Judged where it arrives, with the origin of the frame that asked.
    return true;
}

void TfmMain::HandleVemoOpenLink(const QString& text, const QUrl& initiator) {
    const auto link = ParseVemoOpenLink(text);
    FRedirectArrivals.remove(text);
    if (!link)
        return;
    // A link reached by a server's redirect is whatever that server chose.
    if (FServerRedirects.remove(text)) {
        Log(QStringLiteral("link refused after a redirect: ") + text);
        return;
    }
    // Signed links go out only for the platform's pages (or the page the
    // main client named), judged by the frame that asked for the link: a
    // frame of another origin inside a platform page gets nothing signed.
    if (!units::IsTrustedCaller(initiator, embdwbMain->page())) {
        Log(QStringLiteral("link refused from an outside page: ") + text);
        return;
    }
    if (!FShareUserInfo) {
        Log(QStringLiteral("link refused without the user's block: ") + text);
        return;
    }
    const QString host = LinkHostText(*FShareUserInfo, link->Host);
    const QString target = LinkTarget(*FShareUserInfo, *link);
    if (!IsSignableTarget(target, host)) {
        Log(QStringLiteral("link refused, it leaves its host: ") + text);
        return;
    }
    OpenInBrowser(target, true);
}

QWebEnginePage* TfmMain::embdwbMainNewWindow() {
    if (!FNewWindowPage) {
        FNewWindowPage = units::NewWindowSink(this, [this](const QUrl& url) { NewWindowNavigate(url); });
        // A platform link goes on to where the frame that opened the window is known.
        const auto sinkNavigate = FNewWindowPage->OnBeforeNavigate;
        FNewWindowPage->OnBeforeNavigate = [this, sinkNavigate](const QUrl& url, QWebEnginePage::NavigationType type,
                                                                bool isMainFrame) {
            if (ParseVemoOpenLink(url.toString()))
                return embdwbMainBeforeNavigate2(url, type);
            return sinkNavigate(url, type, isMainFrame);
        };
    }
    return FNewWindowPage;
}

void TfmMain::NewWindowNavigate(const QUrl& url) {
    // A new window's page opens in the outside browser, as it is.
    const QString text = url.toString();
    if (!text.isEmpty())
        OpenInBrowser(text, false);
}

void TfmMain::OpenInBrowser(const QString& url, bool signOn) {
    QString u = url;
    try {
        if (signOn) {
            if (!FShareUserInfo)
                return;
            u = BuildSignOnUrl(*FShareUserInfo, url, units::VemoSettings().SignTemplate);
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("OpenInBrowser ERROR: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    if (!units::IsOutsideBrowserUrl(u)) {
        Log(QStringLiteral("OpenInBrowser refused: ") + u);
        return;
    }
    QString error;
    if (!StartBrowser || !StartBrowser(u, &error))
        Log(QStringLiteral("OpenInBrowser: ") + error);
}

void TfmMain::embdwbMainDocumentComplete(bool) {
    SetBodyStyle();
    rzpnlProgress->lower();
    WatchRightButton();
}

void TfmMain::SetBodyStyle() {
    const QString style = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromLatin1(BodyStyleText)}).toJson(QJsonDocument::Compact));
    embdwbMain->page()->runJavaScript(
        QStringLiteral("try { if (document.body) document.body.style.cssText = %1[0]; } catch (e) {}").arg(style));
}

void TfmMain::embdwbMainTitleChange(const QString& title) {
    if (AcceptPageTitle(PageTitleText(title, embdwbMain->page()->url())))
        SetTitleText(title);
}

QString TfmMain::TitleText() const { return lblTitle->text(); }

void TfmMain::tmr1Timer() {
    if (!FEvents)
        return;
    const TEventPoll poll = FEvents->Poll(FCommandLine.FCloseWithCreator);
    if (poll.Wake) {
        if (isMinimized())
            showNormal();
        show();
        raise();
        activateWindow();
    }
    if (poll.Close)
        close();
}

void TfmMain::RepositionControls() {
    TFmBidBase::RepositionControls();
    if (!rzpnlBrowser)
        return;
    const QRect area(PanelMarginLeft, pnlTitle->height(), width() - PanelMarginLeft - PanelMarginRight,
                     height() - pnlTitle->height() - PanelMarginBottom);
    rzpnlBrowser->setGeometry(area);
    embdwbMain->setGeometry(rzpnlBrowser->rect());
    rzpnlProgress->setGeometry(area);
}

void TfmMain::WatchRightButton() {
    // The page draws into a child of the view that the engine makes later.
    for (QObject* child : embdwbMain->findChildren<QWidget*>())
        child->installEventFilter(this);
    if (QWidget* proxy = embdwbMain->focusProxy())
        proxy->installEventFilter(this);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    // The right button never reaches the page: no context menu, no script.
    if (watched != embdwbMain && watched->isWidgetType() && embdwbMain->isAncestorOf(static_cast<QWidget*>(watched)) &&
        units::IsRightButtonEvent(event))
        return true;
    return TFmBidBase::eventFilter(watched, event);
}

}  // namespace browser
