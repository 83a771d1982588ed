#include "Units/uNulContainer.h"
#include "Units/VemoGlobal.h"

#include "Units/VemoSignOn.h"
#include "Units/VemoWebHost_TLB_Impl.h"
#include "platform/CookieStore.h"
#include "platform/ShellFolders.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace units {

namespace {

constexpr char NoBrowserAssertion[] = "Assertion failed: a browser must be given (Units/uNulContainer)";

struct DepthGuard {
    explicit DepthGuard(int& depth) : FDepth(depth) { ++FDepth; }
    ~DepthGuard() { --FDepth; }
    int& FDepth;
};

constexpr char CookiesSharedProperty[] = "koxCookiesShared";

platform::HttpCookie ToHttpCookie(const QNetworkCookie& c) {
    platform::HttpCookie cookie;
    cookie.name = c.name();
    cookie.value = c.value();
    // The engine names a host-only cookie's host without a leading dot.
    cookie.domain = c.domain();
    cookie.hostOnly = !cookie.domain.startsWith(QLatin1Char('.'));
    cookie.path = c.path().isEmpty() ? QStringLiteral("/") : c.path();
    cookie.secure = c.isSecure();
    cookie.httpOnly = c.isHttpOnly();
    cookie.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    return cookie;
}

}  // namespace

bool IsProgramFile(const QUrl& url) {
    if (!url.isLocalFile() || !url.host().isEmpty())
        return false;
    const QString folder = QDir::cleanPath(platform::ProgramFolder()) + QLatin1Char('/');
    const QString path = QDir::cleanPath(url.toLocalFile());
    return path.size() > folder.size() && path.startsWith(folder);
}

bool IsRightButtonEvent(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

TWebPage* NewWindowSink(QObject* parent, std::function<void(const QUrl&)> open, TWebPage* page) {
    if (page)
        page->setParent(parent);
    else
        page = new TWebPage(parent);
    page->OnBeforeNavigate = [open = std::move(open)](const QUrl& url, QWebEnginePage::NavigationType, bool) {
        if (url.toString() != QLatin1String(AboutBlank))
            open(url);
        return false;
    };
    return page;
}

void ShareProfileCookies(QWebEngineProfile* profile) {
    if (!profile || profile->property(CookiesSharedProperty).toBool())
        return;
    profile->setProperty(CookiesSharedProperty, true);
    QWebEngineCookieStore* store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, profile, [](const QNetworkCookie& c) {
        platform::CookieStore::Shared().Set(ToHttpCookie(c));
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, profile, [](const QNetworkCookie& c) {
        platform::CookieStore::Shared().Remove(ToHttpCookie(c));
    });
    // Those kept from earlier runs arrive as added ones too.
    store->loadAllCookies();
}

void DeleteReleasedPages() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The page's own interceptor: its requests only, judged by the page.
class TPageRequests : public QWebEngineUrlRequestInterceptor {
public:
    explicit TPageRequests(TWebPage* page) : QWebEngineUrlRequestInterceptor(page), FPage(page) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { FPage->JudgeRequest(info); }

private:
    TWebPage* FPage;
};

TWebPage::TWebPage(QObject* parent) : QWebEnginePage(parent) {
    // A link of a scheme that no page of ours handles is never handed to the
    // desktop: what goes outside goes through the program's outside browser.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

TWebPage::~TWebPage() {
    if (FRequests)
        setUrlRequestInterceptor(nullptr);
}

void TWebPage::JudgeRequests() {
    if (FRequests)
        return;
    FRequests = new TPageRequests(this);
    setUrlRequestInterceptor(FRequests);
}

void TWebPage::JudgeRequest(QWebEngineUrlRequestInfo&) {}

void TWebPage::Release() {
    if (FReleasePending)
        return;
    FReleasePending = true;
    const auto cancel = std::move(OnCancelCalls);
    // Whoever set the hooks is going away; nothing may reach it any more.
    OnBeforeNavigate = nullptr;
    OnNewWindow = nullptr;
    OnExternalCall = nullptr;
    OnCancelCalls = nullptr;
    if (FCallDepth > 0) {
        if (cancel)
            cancel();
        if (FPageBox)
            FPageBox->reject();
        return;
    }
    deleteLater();
}

int TWebPage::ExecPageBox(QDialog& box) {
    box.setWindowModality(Qt::ApplicationModal);
    FPageBox = &box;
    int answer = QDialog::Rejected;
    {
        DepthGuard depth(FCallDepth);
        answer = box.exec();
    }
    FPageBox = nullptr;
    if (FReleasePending && FCallDepth == 0)
        deleteLater();
    return answer;
}

void TWebPage::javaScriptAlert(const QUrl&, const QString& msg) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(PageAlertCaption), msg, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    ExecPageBox(box);
}

bool TWebPage::javaScriptConfirm(const QUrl&, const QString& msg) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(PageConfirmCaption), msg,
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return ExecPageBox(box) == QMessageBox::Ok;
}

bool TWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                QString* result) {
    if (msg != QLatin1String(ExternalCallMarker)) {
        QInputDialog box;
        box.setWindowTitle(QString::fromUtf8(PagePromptCaption));
        box.setLabelText(msg);
        box.setTextValue(defaultValue);
        for (QLabel* label : box.findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        if (ExecPageBox(box) != QDialog::Accepted)
            return false;
        *result = box.textValue();
        return true;
    }
    // A copy: the hook stays valid for the whole call, whatever the call
    // does to this page.
    const auto handler = OnExternalCall;
    QString reply;
    if (handler) {
        DepthGuard depth(FCallDepth);
        reply = handler(securityOrigin, defaultValue);
    }
    if (FReleasePending && FCallDepth == 0)
        deleteLater();
    *result = reply;
    return true;
}

bool TWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // A page that receives a new window takes over the engine's contents of
    // that window, which know nothing of the page's interceptor yet; every
    // navigation comes here before its request is made.
    if (FRequests)
        setUrlRequestInterceptor(FRequests);
    // The engine gives every local frame the one origin "file:///", so a
    // call from one can only be told by the page that holds it. A local
    // frame from elsewhere would speak with that page's voice: it is not loaded.
    if (!isMainFrame && url.isLocalFile() && !IsProgramFile(url)) {
        qWarning().noquote() << "frame refused, a local page outside the program's folder:"
                             << MaskSignOnValues(url.toString());
        return false;
    }
    return JudgeNavigation(url, type, isMainFrame);
}

bool TWebPage::JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    const auto hook = OnBeforeNavigate;
    return hook ? hook(url, type, isMainFrame) : true;
}

QWebEnginePage* TWebPage::createWindow(WebWindowType type) {
    const auto hook = OnNewWindow;
    return hook ? hook(type) : nullptr;
}

void TWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

TNulWBContainer::TNulWBContainer(QWebEngineView* HostedBrowser, bool NoScroll, TWebPage* page)
    : fHostedBrowser(HostedBrowser), FNoScroll(NoScroll) {
    if (!HostedBrowser) {
        delete page;
        throw EAssertionFailed(NoBrowserAssertion);
    }
    FPage = page ? page : new TWebPage();
    ShareProfileCookies(FPage->profile());
    // Pages are asked for in the programs' language, whatever the environment's.
    FPage->profile()->setHttpAcceptLanguage(QLatin1String(PageLanguage));
    FPage->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !NoScroll);
    HostedBrowser->setPage(FPage);
}

TNulWBContainer::~TNulWBContainer() {
    if (FPage)
        FPage->Release();
}

}  // namespace units
