#include "shell/web/uKoxPage.h"

#include "Units/VemoGlobal.h"
#include "Units/uExternalContainer.h"
#include "shell/web/uSignOn.h"

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace shell {

namespace {

// A new window's address goes out; signed by MapNavigateUrl only when the
// frame that opened the window is one of the platform's pages.
void OpenNewWindowUrl(const QUrl& url, const QUrl& opener) {
    try {
        const QString address = url.toString();
        OpenBrowser(units::IsTrustedCaller(opener, nullptr) ? MapNavigateUrl(address) : address, false);
    } catch (...) {
    }
}

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

TKoxPage::TKoxPage(TKind kind, QObject* parent) : units::TWebPage(parent), FKind(kind) {
    if (FKind == TKind::NewWindows)
        JudgeRequests();
}

bool TKoxPage::JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (FKind == TKind::Page)
        return units::TWebPage::JudgeNavigation(url, type, isMainFrame);
    // A web address goes on to its request, where the opener is known.
    if (isMainFrame && IsWebScheme(url))
        return true;
    // Another scheme carries no request: it opens unsigned.
    if (url.toString() != QLatin1String(units::AboutBlank))
        OpenNewWindowUrl(url, QUrl());
    return false;
}

void TKoxPage::JudgeRequest(QWebEngineUrlRequestInfo& info) {
    if (FKind != TKind::NewWindows || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    // Never loaded: the page of new windows stays empty.
    info.block(true);
    OpenNewWindowUrl(info.requestUrl(), info.initiator());
}

}  // namespace shell
