#pragma once
// The browser site: the page class that every embedded browser of the
// programs shows, and the plain site that installs it without an external
// object.
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <functional>
#include <stdexcept>

class QDialog;
class QWebEngineUrlRequestInfo;
class QWebEngineUrlRequestInterceptor;

namespace units {

// Captions of the boxes that a page's own alert(), confirm() and prompt()
// open: the program's, never the page's address.
inline constexpr char PageAlertCaption[] = "提示";
inline constexpr char PageConfirmCaption[] = "确认";
inline constexpr char PagePromptCaption[] = "输入";

// A site created without a browser.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One page of an embedded browser: owns every hook of the page (script
// prompts, navigation, new windows). A page released while one of its
// calls is being handled (a handler that frees its window) goes only once
// that call has returned; calls that wait for the user are told to end.
class TWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TWebPage(QObject* parent = nullptr);
    ~TWebPage() override;

    // False cancels the navigation. Redirects of a navigation already
    // accepted come here too, with NavigationTypeRedirect.
    std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)> OnBeforeNavigate;
    // The page that receives a new window; null cancels it.
    std::function<QWebEnginePage*(WebWindowType type)> OnNewWindow;
    // A call of window.external: the request text in, the reply text out.
    std::function<QString(const QUrl& origin, const QString& request)> OnExternalCall;
    // Asked, on release, to end what the page's calls wait for (message boxes).
    std::function<void()> OnCancelCalls;

    int CallDepth() const { return FCallDepth; }
    bool ReleasePending() const { return FReleasePending; }
    // Frees the page (later, from the event loop); while a call is running,
    // once it has returned.
    void Release();

protected:
    // Every request of the page and its frames, before it is made, once a
    // program's page class has called JudgeRequests(): what loads, and how.
    virtual void JudgeRequest(QWebEngineUrlRequestInfo& info);
    void JudgeRequests();
    // Every navigation of the page and its frames that the page's own rules
    // let through; false cancels it. By default OnBeforeNavigate decides.
    virtual bool JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame);

    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Console lines and uncaught errors of pages carry their URLs, signed
    // sign-on queries included; they are dropped, never written out.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    // Runs the page's own box; a page released meanwhile ends it.
    int ExecPageBox(QDialog& box);

    int FCallDepth = 0;
    bool FReleasePending = false;
    QPointer<QDialog> FPageBox;
    QWebEngineUrlRequestInterceptor* FRequests = nullptr;
    friend class TPageRequests;
};

// A local page (file:) of the program's folder or below it.
bool IsProgramFile(const QUrl& url);

// A page that receives new windows and is never shown: each address it is
// sent to, but about:blank, goes to open; the page itself loads nothing.
// The page, when given, is a program's own page class, made into the sink.
TWebPage* NewWindowSink(QObject* parent, std::function<void(const QUrl&)> open, TWebPage* page = nullptr);

// Keeps the process's shared cookie store (platform::CookieStore) in step
// with the profile's, once per profile, so that the program's background
// requests carry the session that the pages received. Every site does it
// for its page's profile.
void ShareProfileCookies(QWebEngineProfile* profile);

// The language that every page is asked for in (Accept-Language, and the
// page's navigator.language).
inline constexpr char PageLanguage[] = "zh-CN";

// Deletes the pages whose windows have gone (they go later, and after the
// main loop nothing runs them), before the application object frees the
// web engine's profile, which must outlive every page of its own.
void DeleteReleasedPages();

// The plain site: the browser shows a TWebPage of ours; window.external is
// the browser's own (nothing of this program). NoScroll hides scroll bars.
class TNulWBContainer {
public:
    // Throws EAssertionFailed when no browser is given. The page, when
    // given, is a program's own page class; the site takes it over.
    TNulWBContainer(QWebEngineView* HostedBrowser, bool NoScroll, TWebPage* page = nullptr);
    virtual ~TNulWBContainer();
    TNulWBContainer(const TNulWBContainer&) = delete;
    TNulWBContainer& operator=(const TNulWBContainer&) = delete;

    QWebEngineView* HostedBrowser() const { return fHostedBrowser.data(); }
    TWebPage* Page() const { return FPage.data(); }
    bool NoScroll() const { return FNoScroll; }

private:
    QPointer<QWebEngineView> fHostedBrowser;
    QPointer<TWebPage> FPage;
    bool FNoScroll;
};

// A right-button press, release or double click, or a context-menu request:
// what the windows that show no page menu keep from the page.
bool IsRightButtonEvent(const QEvent* event);

}  // namespace units
