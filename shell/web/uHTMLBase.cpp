/*
 * Hosts one platform page in a browser widget and routes what that page does. Before the first
 * real page, a loading page is written with setHtml; TLoadingTemplate, a child object of the
 * browser's page, holds back the next load until that page has finished, then covers the view with
 * TLoadingCover until the following document has loaded. NavigateURL builds the address (merged,
 * signed, cache-broken, sent with no-cache headers) and hands it to LoadAfterLoadingTemplate.
 * Login redirects, failed loads, window closing and page requests arrive as engine signals or
 * TWebMessage records, which are posted back through the event loop and dispatched by WebMessage.
 */
#include "shell/web/uHTMLBase.h"

#include "Units/VemoStrings.h"

#include "Units/uExternalContainer.h"
#include "Units/uNulContainer.h"
#include "Units/VemoGlobal.h"
#include "shell/web/uHTMLPop.h"
#include "shell/web/uKoxPage.h"
#include "shell/app/uKoxUtils.h"
#include "shell/config/uConfig.h"
#include "shell/modules/uModuleManager.h"
#include "shell/app/uPreMain.h"
#include "shell/web/uSignOn.h"
#include "shell/web/uURI.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QFontMetrics>
#include <QPainter>
#include <QWebEngineScript>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <functional>
#include <utility>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace shell {

using units::TrimBlanks;

namespace {

// Starting size of the form, before a layout or parent resizes it.
constexpr QSize DesignClientSize(531, 303);
constexpr char FormFontName[] = "Tahoma";
// The marker is the name of a meta tag in the loading page, so that a data: address of it can be
// recognised; the path is the one it is shown under.
constexpr char LoadingPageMarker[] = "kox-loading-page";
constexpr char LoadingPagePath[] = "/kox-loading-page";

// Bodies of the loading page: the style sheet, the script and the body's
// style, as platform pages expect them.
constexpr char LoadingStyleSheet[] =
    "body{font-size:9pt;color:#000000;background:#FFFFFF}\n"
    "a{text-decoration:none}\n"
    ".c_conter{margin-bottom:10px}\n"
    ".c_tg{height:24px;line-height:24px;border-bottom:1px solid #9EBCE2;background:#CFE0FA;color:#34393F;"
    "position:relative;font-size:12px;font-weight:bold}\n"
    ".c_tg label{padding-left:5px}\n"
    ".tbbule{border-collapse:collapse;font-size:12px;width:auto}\n"
    ".tbbule th{border-top:1px solid #76ABD3;border-right:1px solid #76ABD3;border-bottom:1px solid #76ABD3;"
    "border-left:1px solid #76ABD3;height:22px;line-height:22px;text-align:left;padding-left:5px;padding-right:5px;"
    "background:#E9F3FD;color:#002E72;font-weight:lighter}\n"
    ".tbbule td{background:#ffffff;border-bottom:1px solid #76ABD3;border-left:1px solid #76ABD3;"
    "border-right:1px solid #76ABD3;height:22px;line-height:22px;padding-left:5px;padding-right:5px;color:#000;"
    "word-wrap:break-word;word-break:break-all}\n"
    ".tbbule .no_l{border-left:0px solid}\n"
    ".col54{width:54px}.col47{width:47px}.col42{width:42px}.col75{width:75px}.col121{width:121px}"
    ".col59{width:59px}.col97{width:97px}.col68{width:68px}.col61{width:61px}.col50{width:50px}"
    ".col40{width:40px}.col80{width:80px}\n"
    ".imgfocus{border:1px solid #000000}\n"
    ".imgblur{border:1px solid #ffffff}\n"
    ".bom{margin:0px;padding:5px;border-bottom:1px solid #9EBCE0;height:16px;line-height:16px;text-align:left;"
    "font-size:12px}\n";
// Pages call imgOnFocus(f) to send the window to a vemocmd: address that carries f.
constexpr char LoadingScript[] = "function imgOnFocus(f){window.location=\"vemocmd:tofilename,\"+f;}";
constexpr char LoadingBodyStyle[] =
    "scrollbar-face-color:#e7f6fd;scrollbar-highlight-color:#e7f6fd; scrollbar-shadow-color:#e7f6fd; "
    "scrollbar-3dlight-color:#cae6f2;  scrollbar-arrow-color:#2682c1;   scrollbar-track-color:#ffffff;   "
    "scrollbar-darkshadow-color:#cae6f2;  scrollbar-base-color:#2682c1;word-break:break-all;"
    "background-attachment:fixed;background-repeat:no-repeat;background-position:center;";


// AppPath when it is set, otherwise whatever GetAppPath() returns.
QString ProgramFolder() { return AppPath.isEmpty() ? GetAppPath() : AppPath; }

// Ctrl+N, Ctrl+F and Ctrl+A: the browser's new window, find and select all.
bool IsBlockedShortcut(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Other modifiers may be held as well: Ctrl+Shift+A is blocked too.
    if (!(key->modifiers() & Qt::ControlModifier))
        return false;
    return key->key() == Qt::Key_N || key->key() == Qt::Key_F || key->key() == Qt::Key_A;
}

}  // namespace

bool IsInside(const QWidget* container, QObject* watched) {
    // qobject_cast yields null for objects that are not widgets, so events sent to them are never
    // reported as inside.
    auto* w = qobject_cast<QWidget*>(watched);
    return container && w && (w == container || container->isAncestorOf(w));
}

// Head with the marker tag and empty icon, then style and script, then a body whose text sits 150
// pixels down; TLoadingCover paints the same layout.
QString LoadingTemplateHtml() {
    const QString head = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html><head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
        "<meta http-equiv=\"Content-Language\" content=\"utf-8\">\n"
        "<meta name=\"%1\" content=\"1\">\n"
        // Shown under the home page's origin: without an icon of its own the
        // engine would ask the platform's server for /favicon.ico.
        "<link rel=\"icon\" href=\"data:,\">\n").arg(QLatin1String(LoadingPageMarker));
    const QString styleAndScript = QStringLiteral("<style type=\"text/css\">\n%1</style>\n"
                                                  "<script type=\"text/javascript\">%2</script>\n</head>\n")
                                       .arg(QLatin1String(LoadingStyleSheet), QLatin1String(LoadingScript));
    // The 2-pixel margin added here and the 150-pixel top of the div are the numbers
    // TLoadingCover::paintEvent repeats.
    const QString bodyStyle = QLatin1String(LoadingBodyStyle) +
                              QStringLiteral("overflow:auto;border:0px solid;margin:2px;font-family:宋体;font-size:9pt;");
    const QString body = QStringLiteral("<body style=\"%1\">"
                                        "<div style=\"width:100%;margin-top:150px;text-align:center\">%2</div>"
                                        "</body></html>")
                             .arg(bodyStyle, QString::fromUtf8(LoadingText));
    return head + styleAndScript + body;
}

namespace {

// Object names let LoadingTemplateOf find a page's single helper by name among its direct
// children.
constexpr char LoadingTemplateName[] = "koxLoadingTemplate";
constexpr char LoadingCoverName[] = "koxLoadingCover";

// The loading page drawn over the browser while the page after it loads:
// between the loading page and the first paint of the next document the
// browser would show an empty white area.
class TLoadingCover : public QWidget {
public:
    explicit TLoadingCover(QWidget* view) : QWidget(view) {
        setObjectName(QLatin1String(LoadingCoverName));
        // Clicks pass through the cover to the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The view's events come through eventFilter, which follows its size and its new children.
        view->installEventFilter(this);
        setGeometry(view->rect());
        // Raised above the view's existing rendering surface.
        raise();
        show();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The browser makes a new surface for a document of another site.
        if (watched == parent() && event->type() == QEvent::ChildAdded)
            raise();
        return false;
    }

protected:
    // As the loading page lays itself out: white, its text centred 150
    // pixels below the body's 2-pixel margin.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QFont f(QStringLiteral("宋体"));
        f.setPointSize(9);
        p.setFont(f);
        p.setPen(Qt::black);
        // 152 pixels: the body margin of 2 plus the div's top margin of 150.
        const int top = 2 + 150;
        p.drawText(QRect(2, top, width() - 4, QFontMetrics(f).height()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromUtf8(LoadingText));
    }
};

// The loading page of one browser while it is being written, and the first
// page that waits for it: a page loaded earlier would cancel it and leave
// the area blank until that page answers. While that first page loads, the
// cover keeps the loading page on screen.
class TLoadingTemplate : public QObject {
public:
    // Parented to the page, so it is deleted with the page.
    TLoadingTemplate(QWebEngineView* view, QWebEnginePage* page) : QObject(page), FView(view) {
        setObjectName(QLatin1String(LoadingTemplateName));
        // Sequence: the loading page finishes with FPending set, so FPending clears, FForget sets
        // and the held load runs under a new cover; when that page finishes, FForget clears,
        // history is emptied and the cover goes. The success flag is ignored, so a failed first
        // page also drops the cover.
        connect(page, &QWebEnginePage::loadFinished, this, [this, page] {
            if (FForget) {
                // The loading page leaves no history entry: a page may still
                // close its window by script, as the first page of a window can.
                FForget = false;
                page->history()->clear();
                // The first page after it has loaded: it paints itself now.
                delete FCover.data();
            }
            // The first page's own finish also reaches here and stops, FPending being false.
            if (!FPending)
                return;
            FPending = false;
            FForget = true;
            // std::exchange empties FLoad before the call, so a held load runs only once.
            if (auto load = std::exchange(FLoad, nullptr))
                Load(load);
        });
    }
    // The first page after the loading page, under the cover.
    void Load(const std::function<void()>& load) {
        // A cover is made only after the loading page has finished, only while the view exists,
        // and never twice.
        if (FForget && FView && !FCover)
            FCover = new TLoadingCover(FView);
        load();
    }
    // Set by WriteLoadingTemplate; cleared when the loading page has finished.
    bool FPending = false;
    // True from the loading page's finish until the next page's finish.
    bool FForget = false;
    // The single held load; LoadAfterLoadingTemplate overwrites it.
    std::function<void()> FLoad;

private:
    QPointer<QWebEngineView> FView;
    QPointer<TLoadingCover> FCover;
};

// Null when there is no browser or page, or nothing was written to that page yet.
TLoadingTemplate* LoadingTemplateOf(QWebEngineView* Browser) {
    return Browser && Browser->page() ? Browser->page()->findChild<TLoadingTemplate*>(QLatin1String(LoadingTemplateName),
                                                                                      Qt::FindDirectChildrenOnly)
                                      : nullptr;
}

}  // namespace

QUrl LoadingTemplateBase() {
    QString home;
    // An exception from the configuration is swallowed and leaves home empty, which gives
    // about:blank below.
    try {
        if (Config)
            home = TrimBlanks(Config->GetMainInfoURL());
    } catch (...) {
    }
    const QUrl url(home);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QUrl(QLatin1String(units::AboutBlank));
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    // port() is -1 when the home address names none, and setPort(-1) leaves the base without a
    // port.
    base.setPort(url.port());
    base.setPath(QLatin1String(LoadingPagePath));
    return base;
}

void WriteLoadingTemplate(QWebEngineView* Browser) {
    if (!Browser || !Browser->page())
        return;
    TLoadingTemplate* loading = LoadingTemplateOf(Browser);
    // Reused on later writes, so a page has at most one helper.
    if (!loading)
        loading = new TLoadingTemplate(Browser, Browser->page());
    // Set before setHtml, so a load asked for right after it is held.
    loading->FPending = true;
    Browser->page()->setHtml(LoadingTemplateHtml(), LoadingTemplateBase());
}

bool ShowsLoadingTemplate(const QWebEnginePage* page) { return page && IsLoadingTemplateUrl(page->url()); }

bool LoadingTemplatePending(QWebEngineView* Browser) {
    const TLoadingTemplate* loading = LoadingTemplateOf(Browser);
    return loading && loading->FPending;
}

void LoadAfterLoadingTemplate(QWebEngineView* Browser, std::function<void()> load) {
    // Pending: held and run later; written and finished: run now under the cover; never written:
    // run directly.
    if (TLoadingTemplate* loading = LoadingTemplateOf(Browser); loading && loading->FPending)
        loading->FLoad = std::move(load);  // the latest request wins
    else if (loading)
        loading->Load(load);
    else
        load();
}

bool IsLoadingTemplateUrl(const QUrl& url) {
    // The content of a data: address is percent-decoded and searched for the marker.
    if (url.scheme() == QLatin1String("data"))
        return QUrl::fromPercentEncoding(url.toEncoded()).contains(QLatin1String(LoadingPageMarker));
    // The address the loading page is shown under; the engine never asks for it.
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           url.path() == QLatin1String(LoadingPagePath) && !url.hasQuery() && !url.hasFragment() &&
           url.host() == LoadingTemplateBase().host() && url.port() == LoadingTemplateBase().port();
}

QString SignUrlByLoginType(const QString& url, int loginType) {
    switch (loginType) {
    case 0: return url;
    case 2: return BuildGoUrl(url);
    default: return AppendLoginParams(url);
    }
}

QString AddCacheBreaker(const QString& url, int n) {
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&ID=") : QStringLiteral("?ID=")) + QString::number(n);
}

QString MergeModuleUrl(const QString& FromUrl, const QString& Target) {
    // Without an origin page, or without a protocol in it, the target is used unchanged.
    if (FromUrl.isEmpty() || FromUrl == QLatin1String(units::AboutBlank))
        return Target;
    const TURI from = TURI::Parse(FromUrl);
    if (from.Protocol.isEmpty())
        return Target;
    const TURI target = TURI::Parse(Target);
    QString out = from.Protocol + QStringLiteral("://") + from.Host;
    // The port is left out when it equals what DefaultPortOf gives for that protocol.
    if (!from.Port.isEmpty() && from.Port != DefaultPortOf(from.Protocol))
        out += QLatin1Char(':') + from.Port;
    // A bare document ("list.aspx") still needs the "/" after the host.
    if (!target.Path.startsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    // The origin's own path and query are dropped; only its protocol, host and port are kept.
    out += target.Path + target.Document;
    if (!target.Params.isEmpty())
        out += QLatin1Char('?') + target.Params;
    return out;
}

TPopupRequest ParsePopupFields(const QString& fields) {
    TPopupRequest r;
    // A blank string leaves all five fields 0.
    if (TrimBlanks(fields).isEmpty())
        return r;
    // Field pointers in string order: the i-th part fills the i-th field, and parts beyond the
    // fifth are ignored.
    int* fieldsOut[] = {&r.AutoLogin, &r.LoginType, &r.WndWidth, &r.WndHeight, &r.ShowModal};
    const QStringList parts = fields.split(QLatin1Char(','));
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(std::size(fieldsOut)); ++i) {
        bool ok = false;
        // "1, 2,800,x" gives AutoLogin 1, LoginType 2, WndWidth 800, WndHeight 0 (not numeric),
        // ShowModal 0 (missing).
        const int v = TrimBlanks(parts[i]).toInt(&ok);
        *fieldsOut[i] = ok ? v : 0;
    }
    return r;
}

TWebPageCalls& WebPageCalls() {
    // Built once, on first call; each lambda looks frmPreMain up at call time.
    static TWebPageCalls calls{
        [](const QString& first, const QString& params, const QString& baseUrl) {
            if (frmPreMain)
                frmPreMain->CallModule(first, params, baseUrl);
        },
        [](const QString& name, const QString& params) {
            if (frmPreMain)
                frmPreMain->CallFunction(name, params);
        },
        [](const QString& id, const QString& params) {
            if (frmPreMain)
                frmPreMain->CallFunctionByMain(id, params);
        },
    };
    return calls;
}

namespace {

QPointer<units::TWebPage>& HiddenBrowserPage() {
    // The QPointer reads null once the page is deleted, so HiddenBrowser makes a new one on its
    // next call.
    static QPointer<units::TWebPage> hidden;
    return hidden;
}
}  // namespace

void FreeWebPages() {
    // Collected as QPointers first: deleting one pop-up may delete another, which then reads null,
    // and deleting null does nothing.
    QList<QPointer<TfrmHTMLPop>> popups;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TfrmHTMLPop*>(w))
            popups << popup;
    for (const QPointer<TfrmHTMLPop>& popup : popups)
        delete popup.data();
    delete HiddenBrowserPage().data();
    units::DeleteReleasedPages();
}

units::TWebPage* HiddenBrowser() {
    QPointer<units::TWebPage>& hidden = HiddenBrowserPage();
    // A child of the application, so that it goes before the web engine does.
    if (!hidden)
        hidden = new TKoxPage(TKoxPage::TKind::NewWindows, QCoreApplication::instance());
    return hidden;
}

// FormCreate runs after wbMain and its layout exist, because it wires wbMain's page.
TfrmHTMLBase::TfrmHTMLBase(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmHTMLBase"));
    setFont(QFont(QLatin1String(FormFontName)));
    resize(DesignClientSize);
    wbMain = new QWebEngineView(this);
    wbMain->setObjectName(QStringLiteral("wbMain"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbMain);
    FormCreate();
}

TfrmHTMLBase::~TfrmHTMLBase() {
    // The form filters every application event; the filter is removed so that none arrive while it
    // is being destroyed.
    qApp->removeEventFilter(this);
    // The site goes first: a page still inside a call is freed once it returns.
    FExtContainer.reset();
}

void TfrmHTMLBase::FormCreate() {
    // The page this container gives is the one every hook below attaches to; the container is the
    // first member reset in the destructor.
    FExtContainer = std::make_unique<units::TExternalContainer>(wbMain, false, this, units::KoxShowMsgMethodCount,
                                                                new TKoxPage());
    units::TWebPage* page = FExtContainer->Page();
    // The hook's result decides the navigation: true lets it go on, false stops it.
    page->OnBeforeNavigate = [this](const QUrl& url, QWebEnginePage::NavigationType type, bool) {
        return wbMainBeforeNavigate2(url, type);
    };
    // Every window a page opens gets the shared hidden page; an exception while making it yields
    // nullptr.
    page->OnNewWindow = [](QWebEnginePage::WebWindowType) -> QWebEnginePage* {
        try {
            return HiddenBrowser();
        } catch (...) {
            return nullptr;
        }
    };
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) { wbMainDocumentComplete(); });
    // Only failed loads go to the error handler; loadFinished above fires for success and failure
    // both.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            wbMainNavigateError(info.url(), info.errorCode());
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this] { wbMainWindowClosing(); });
    // Application-wide, so events for the engine's inner widgets pass through eventFilter too.
    qApp->installEventFilter(this);
    SetSilent(true);
    // Written at once; FormShow's navigation waits behind it.
    WriteLoadingTemplate(wbMain);
}

void TfrmHTMLBase::SetTarget(const QString& value) { FTarget = value; }

void TfrmHTMLBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows coming from the window system, such as a restore, do not navigate again.
    if (!event->spontaneous())
        FormShow();
}

// An empty address makes NavigateURL use FTarget.
void TfrmHTMLBase::FormShow() { NavigateURL(QString(), FLoginType); }

QString TfrmHTMLBase::GetDocumentURL() const {
    if (!wbMain || !wbMain->page())
        return QString();
    // The loading page is the blank page it stands for.
    if (ShowsLoadingTemplate(wbMain->page()))
        return QLatin1String(units::AboutBlank);
    return wbMain->page()->url().toString();
}

void TfrmHTMLBase::NavigateURL(const QString& AURL, int ALoginType) {
    QString url = TrimBlanks(AURL).isEmpty() ? FTarget : AURL;
    const QString current = GetDocumentURL();
    if (url.isEmpty() || AsciiUpperCase(current).contains(AsciiUpperCase(url)))
        return;
    try {
        // Only relative targets (no "://") of a temporary module are resolved against the page
        // that started it.
        if (auto* temp = dynamic_cast<TTempModuleItem*>(FModuleItem); temp && !url.contains(QLatin1String("://")))
            url = MergeModuleUrl(temp->FromUrl(), url);
        url = SignUrlByLoginType(url, ALoginType);
        // Seeded from the current milliseconds; bounded gives 0 to CacheBreakerBound-1.
        QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
        url = AddCacheBreaker(url, int(random.bounded(CacheBreakerBound)));
        // Neither read from nor kept in the cache.
        QWebEngineHttpRequest request{QUrl(url)};
        request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
        request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
        // Held by QPointer because the load may run later, once the loading page has finished, and
        // the page may be gone by then.
        QPointer<QWebEnginePage> page = wbMain->page();
        LoadAfterLoadingTemplate(wbMain, [page, request] {
            if (page)
                page->load(request);
        });
    } catch (...) {
    }
}

void TfrmHTMLBase::RefreshPage() { wbMain->reload(); }

bool TfrmHTMLBase::wbMainBeforeNavigate2(const QUrl& url, QWebEnginePage::NavigationType type) {
    // The loading page and every address that is not a login page pass unchanged.
    if (IsLoadingTemplateUrl(url) || !IsLoginUrl(url.toString()))
        return true;
    const QString nologin = NologinUrl();
    // A redirect to the login page with nowhere else to go is only stopped:
    // loading the target again would follow the same redirect for ever.
    const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
    // A blank nologin on a plain navigation still posts a navigate, and its empty text makes
    // NavigateURL fall back to FTarget.
    if (!IsLoginUrl(nologin) && !(redirect && nologin.isEmpty())) {
        units::TWebMessage m;
        m.Msg = units::WM_WEB_NAVIGATE;
        m.WText = nologin;
        // Posted, so the new navigation starts after this hook has returned its refusal.
        PostToSelf(std::move(m));
    }
    return false;
}

void TfrmHTMLBase::wbMainDocumentComplete() {
    // Only temporary modules shown inside a parent get their tab renamed.
    if (!dynamic_cast<TTempModuleItem*>(FModuleItem) || !parentWidget())
        return;
    // The document's own title: the engine's title() falls back to the URL,
    // signed query and all, for a page without one.
    QPointer<TfrmHTMLBase> self(this);
    // The item is captured so that a title arriving after the form's module item has changed is
    // dropped.
    TModuleItem* item = FModuleItem;
    wbMain->page()->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::ApplicationWorld,
                                  [self, item](const QVariant& title) {
                                      if (self && self->FModuleItem == item)
                                          emit self->SetModuleCaption(item, title.toString());
                                  });
}

void TfrmHTMLBase::wbMainNavigateError(const QUrl& url, int statusCode) {
    const QString failed = url.toString();
    // Sign-on values are masked before the address reaches the log.
    LogError(QLatin1String(NavigateErrorPrefix),
             MaskSignOnValues(failed) + QLatin1Char('(') + QString::number(statusCode) + QLatin1Char(')'));
    if (statusCode == KeepBrowserErrorStatus)
        return;
    const QUrl errorPage = QUrl::fromLocalFile(ProgramFolder() + QLatin1String(ErrorPageFileName));
    // A missing error page fails too; it is not loaded again.
    if (url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == errorPage)
        return;
    // The error page is a local file in the program folder.
    wbMain->page()->load(errorPage);
}

void TfrmHTMLBase::wbMainWindowClosing() {
    // A form without a parent has no one to tell.
    if (!parentWidget())
        return;
    units::TWebMessage m;
    m.Msg = units::WM_WEB_CLOSEMAINFORM;
    PostToParent(std::move(m));
}

bool TfrmHTMLBase::eventFilter(QObject* watched, QEvent* event) {
    // True swallows the event: right-button events and blocked shortcuts aimed at wbMain or its
    // children never reach them.
    if (ApplicationEvents1Message(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TfrmHTMLBase::ApplicationEvents1Message(QObject* watched, QEvent* event) {
    if (!units::IsRightButtonEvent(event) && !IsBlockedShortcut(event))
        return false;
    // The same events elsewhere in the application pass on.
    return IsInside(wbMain, watched);
}

void TfrmHTMLBase::PostToSelf(units::TWebMessage message) {
    QPointer<TfrmHTMLBase> self(this);
    // Queued, so it runs after the current call returns; the QPointer drops the message if the
    // form has been deleted meanwhile.
    QMetaObject::invokeMethod(
        this,
        [self, message]() mutable {
            if (self)
                self->WebMessage(message);
        },
        Qt::QueuedConnection);
}

void TfrmHTMLBase::PostToParent(units::TWebMessage message) {
    QPointer<QWidget> parent(parentWidget());
    // A parent that is not an IWebHostOwner, or one already deleted, gets nothing.
    QMetaObject::invokeMethod(
        parentWidget(),
        [parent, message]() mutable {
            if (auto* owner = dynamic_cast<units::IWebHostOwner*>(parent.data()))
                owner->WebMessage(message);
        },
        Qt::QueuedConnection);
}

void TfrmHTMLBase::WebMessage(units::TWebMessage& m) {
    switch (m.Msg) {
    case units::WM_WEB_GETTIMEOUT: WMWebGetTimeOut(m); break;
    case units::WM_WEB_OPENBROWSE: MessageHTMLOpenBrowser(m); break;
    case units::WM_WEB_OPENURL: WMWebOpenURL(m); break;
    case units::WM_WEB_EXECMODULE: WMWebExecModule(m); break;
    case units::WM_WEB_OPENURLEX: WMWebOpenURLEx(m); break;
    case units::WM_WEB_CLOSEMAINFORM: WMWebCloseMainForm(m); break;
    case units::WM_WEB_EXECUTE: WMWebExecute(m); break;
    case units::WM_WEB_NAVIGATE: WMWebNavigate(m); break;
    default: break;  // the style record and the rest: nothing to do here
    }
}

// A timeout message reloads the current page.
void TfrmHTMLBase::WMWebGetTimeOut(units::TWebMessage&) { RefreshPage(); }

void TfrmHTMLBase::MessageHTMLOpenBrowser(units::TWebMessage& m) {
    try {
        // LParam 1 passes true as the second argument; any other value passes false.
        OpenBrowser(m.WText, m.LParam == 1);
    } catch (const std::exception& e) {
        LogError(QLatin1String(OpenBrowserErrorPrefix), MaskSignOnValues(QString::fromLocal8Bit(e.what())));
    }
}

void TfrmHTMLBase::WMWebOpenURL(units::TWebMessage& m) {
    // Without Info there is no address to open.
    if (!m.Info)
        return;
    // The page's call returns once the modal pop-up has gone.
    TfrmHTMLPop* popup = ShowPopup(m.Info->URL);
    // HoldCall hands over the pop-up, so the page's pending call is tied to it.
    if (m.HoldCall)
        m.HoldCall(popup);
}

void TfrmHTMLBase::WMWebExecModule(units::TWebMessage& m) {
    // baseUrl is the current document, reported as about:blank while the loading page shows.
    if (const auto& call = WebPageCalls().CallModule)
        call(m.WText, m.LText, GetDocumentURL());
}

void TfrmHTMLBase::WMWebOpenURLEx(units::TWebMessage& m) {
    if (!m.Info)
        return;
    // The pop-up fields travel in Info->UserName.
    const TPopupRequest r = ParsePopupFields(m.Info->UserName);
    TfrmHTMLPop* popup = ShowPopupEx(m.Info->URL, r.AutoLogin, r.LoginType, r.WndWidth, r.WndHeight, r.ShowModal);
    // Only a modal pop-up holds the page's call.
    if (r.ShowModal == 1 && m.HoldCall)
        m.HoldCall(popup);
}

void TfrmHTMLBase::WMWebCloseMainForm(units::TWebMessage& m) {
    // The close request goes up once more to the parent, again through the event loop.
    if (parentWidget())
        PostToParent(m);
}

void TfrmHTMLBase::WMWebExecute(units::TWebMessage& m) {
    if (const auto& call = WebPageCalls().CallFunction)
        call(m.WText, m.Info ? m.Info->URL : QString());
}

// Uses the form's own login type, whatever the message carried.
void TfrmHTMLBase::WMWebNavigate(units::TWebMessage& m) { NavigateURL(m.WText, FLoginType); }

}  // namespace shell
