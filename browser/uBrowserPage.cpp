#include "browser/uBrowserPage.h"

#include "Units/VemoSignOn.h"
#include "Units/uExternalContainer.h"
#include "browser/uBrowserLinks.h"

#include <QDebug>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace browser {

namespace {

// Where a navigation to an address that holds a platform link goes once it
// has been judged: it loads nothing.
constexpr char VemoOpenDoneUrl[] = "vemoopen:done";

void RegisterVemoOpenScheme() {
    // The engine must know the scheme before it starts, or it hands such
    // links to the desktop by itself.
    QWebEngineUrlScheme scheme(VemoOpenSchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_CONSTRUCTOR_FUNCTION(RegisterVemoOpenScheme)

// Requests of the scheme load nothing; the page has judged them before they
// come here. Aborted, so that a frame keeps its page.
class TVemoOpenStop : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestAborted); }
};

void InstallVemoOpenStop(QWebEngineProfile* profile) {
    if (!profile->urlSchemeHandler(VemoOpenSchemeName))
        profile->installUrlSchemeHandler(VemoOpenSchemeName, new TVemoOpenStop(profile));
}

bool IsNavigation(QWebEngineUrlRequestInfo::ResourceType type) {
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
}

}  // namespace

void BrowserLog(const QString& line) { qWarning().noquote() << "VemoBrowser:" << units::MaskSignOnValues(line); }

TBrowserPage::TBrowserPage(QObject* parent) : units::TWebPage(parent) {
    InstallVemoOpenStop(profile());
    JudgeRequests();
}

bool TBrowserPage::JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString text = url.toString();
    if (url == QUrl(QLatin1String(VemoOpenDoneUrl)))
        return true;
    if (!ParseVemoOpenLink(text))
        return units::TWebPage::JudgeNavigation(url, type, isMainFrame);
    if (type == NavigationTypeRedirect)
        FRedirectArrivals.insert(text);
    // Judged where its request shows the frame that asked and how it came.
    return true;
}

void TBrowserPage::JudgeRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString text = url.toString();
    if (url == QUrl(QLatin1String(VemoOpenDoneUrl)) || !ParseVemoOpenLink(text))
        return;
    const bool ofScheme = url.scheme() == QLatin1String(VemoOpenSchemeName);
    const bool redirectArrival = FRedirectArrivals.remove(text);
    if (!IsNavigation(info.resourceType())) {
        // Nobody clicked a picture or a style sheet. Other addresses that
        // merely hold the scheme's name are no links as subresources.
        if (ofScheme) {
            info.block(true);
            BrowserLog(QStringLiteral("link refused, not a navigation: ") + text);
        }
        return;
    }
    // Whatever the verdict, the navigation loads nothing.
    if (!ofScheme)
        info.redirect(QUrl(QLatin1String(VemoOpenDoneUrl)));
    // The engine calls a script's change of address a redirect as well; one
    // that the request itself still calls by its own kind came from a server.
    if (redirectArrival && info.navigationType() != QWebEngineUrlRequestInfo::NavigationTypeRedirect) {
        BrowserLog(QStringLiteral("link refused after a redirect: ") + text);
        return;
    }
    // Signed links go out only for the platform's pages (or the page the
    // main client named), judged by the frame that asked for the link.
    if (!units::IsTrustedCaller(info.initiator(), FOpener ? FOpener.data() : this)) {
        BrowserLog(QStringLiteral("link refused from an outside page: ") + text);
        return;
    }
    if (const auto hook = OnPlatformLink)
        hook(text);
}

}  // namespace browser
