#pragma once
// VemoBrowser's page: the one place that judges what the page and its frames
// ask for. A link of the platform's "vemoopen" scheme goes out signed only
// for a navigation that a frame of a trusted origin asked for itself: a
// picture, style sheet, script, prefetch or any other subresource opens
// nothing, and neither does an address that a server's redirect chose.
#include "Units/uNulContainer.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

namespace browser {

inline constexpr char VemoOpenSchemeName[] = "vemoopen";

// The window's lines on standard error, with sign-on values masked.
void BrowserLog(const QString& line);

class TBrowserPage : public units::TWebPage {
    Q_OBJECT
public:
    explicit TBrowserPage(QObject* parent = nullptr);

    // A platform link that a trusted frame navigated to itself, as written;
    // whether and where it is signed is the window's.
    std::function<void(const QString& url)> OnPlatformLink;

    // A page that receives the new windows of another: its links are
    // judged as those of the opener's frames.
    void SetOpener(QWebEnginePage* opener) { FOpener = opener; }

protected:
    void JudgeRequest(QWebEngineUrlRequestInfo& info) override;
    bool JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QPointer<QWebEnginePage> FOpener;
    // Platform links that arrived as redirects, until their request shows
    // whether a script or a server sent them.
    QSet<QString> FRedirectArrivals;
};

}  // namespace browser
