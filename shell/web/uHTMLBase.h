#pragma once
// The window that shows one platform page inside Kox (the home page and the
// page of every web-page module): decides the address really loaded, keeps
// pages away from the login page, sends new windows to the outside browser,
// shows the error page, and carries out what the page asks through
// window.external.
#include "Units/VemoWebHost_TLB_Impl.h"

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QWebEngineView;

namespace units {
class TExternalContainer;
class TWebPage;
}  // namespace units

namespace shell {

class TModuleItem;

inline constexpr char ErrorPageFileName[] = "Error.htm";
inline constexpr char LoadingText[] = "数据加载中...";
inline constexpr char OpenBrowserErrorPrefix[] = "TfrmHTMLBase.MessageHTMLOpenBrowser ERROR: ";
inline constexpr char NavigateErrorPrefix[] = "wbMainNavigateError: ";
// The status after which the browser keeps its own error display.
inline constexpr std::int32_t KeepBrowserErrorStatus = std::int32_t(0x80070715u);
// Bound of the random cache breaker "ID".
inline constexpr int CacheBreakerBound = 100000;

// The loading page that page windows and pop-ups show before their first
// page; its style classes are part of the vocabulary platform pages reuse.
QString LoadingTemplateHtml();

// Whether watched is container or a widget inside it.
bool IsInside(const QWidget* container, QObject* watched);
// The address the loading page is shown under: a page of the origin of the
// home information page (so that the engine's page process that shows it
// serves the platform's pages after it, instead of a second one starting
// beside it), about:blank while no such page is configured.
QUrl LoadingTemplateBase();
void WriteLoadingTemplate(QWebEngineView* Browser);
// Whether the page shows the loading page now.
bool ShowsLoadingTemplate(const QWebEnginePage* page);
// Whether the browser's loading page is still being written.
bool LoadingTemplatePending(QWebEngineView* Browser);
// Runs the load now, or once the loading page has been written, so that it
// shows until the page answers.
void LoadAfterLoadingTemplate(QWebEngineView* Browser, std::function<void()> load);
// Whether a navigation is the loading page being written.
bool IsLoadingTemplateUrl(const QUrl& url);

// The address as signed for a login type: 0 unchanged, 2 the portal
// redirect URL, every other value the signed query appended.
QString SignUrlByLoginType(const QString& url, int loginType);
// url + "?ID=" + n, or "&ID=" + n when it already has a query.
QString AddCacheBreaker(const QString& url, int n);
// A relative target of a temporary module resolved against the protocol,
// host and port of the page that started it.
QString MergeModuleUrl(const QString& FromUrl, const QString& Target);
// "AutoLogin,LoginType,WndWidth,WndHeight,ShowModal"; missing or
// non-numeric fields are 0.
struct TPopupRequest {
    int AutoLogin = 0;
    int LoginType = 0;
    int WndWidth = 0;
    int WndHeight = 0;
    int ShowModal = 0;
};
TPopupRequest ParsePopupFields(const QString& fields);

// What page requests that leave the window reach; by default the start-up
// form's entry points, each only while that form exists (tests replace them).
struct TWebPageCalls {
    std::function<void(const QString& first, const QString& params, const QString& baseUrl)> CallModule;
    std::function<void(const QString& methodName, const QString& params)> CallFunction;
    std::function<void(const QString& moduleId, const QString& params)> CallFunctionByMain;
};
TWebPageCalls& WebPageCalls();

// The one page of the process that takes the new windows of every page
// window; it sends what they would show to the outside browser.
units::TWebPage* HiddenBrowser();
// At the end of the program, once the main windows have gone: the pop-ups
// still open and the hidden browser go, and with them every page, before
// the web engine's profile does.
void FreeWebPages();

class TfrmHTMLBase : public QWidget, public units::IWebHostOwner {
    Q_OBJECT
public:
    explicit TfrmHTMLBase(QWidget* parent = nullptr);
    ~TfrmHTMLBase() override;

    QString Target() const { return FTarget; }
    void SetTarget(const QString& value);
    // Chromium shows no script error dialogs; kept for the callers.
    bool Silent() const { return FSilent; }
    void SetSilent(bool value) { FSilent = value; }
    QWebEngineView* WebBroser() const { return wbMain; }  // spelled so
    int LoginType() const { return FLoginType; }
    void SetLoginType(int value) { FLoginType = value; }
    QString GroupID() const { return FGroupID; }
    void SetGroupID(const QString& value) { FGroupID = value; }
    // Not owned; may be a TTempModuleItem.
    TModuleItem* ModuleItem() const { return FModuleItem; }
    void SetModuleItem(TModuleItem* value) { FModuleItem = value; }
    units::TExternalContainer* ExtContainer() const { return FExtContainer.get(); }

    void NavigateURL(const QString& AURL, int ALoginType);
    QString GetDocumentURL() const;
    void RefreshPage();

    void WebMessage(units::TWebMessage& message) override;

signals:
    // The page of a temporary module has loaded: its title names the tab.
    void SetModuleCaption(shell::TModuleItem* AModule, const QString& ACaption);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool wbMainBeforeNavigate2(const QUrl& url, QWebEnginePage::NavigationType type);
    void wbMainDocumentComplete();
    void wbMainNavigateError(const QUrl& url, int statusCode);
    void wbMainWindowClosing();
    bool ApplicationEvents1Message(QObject* watched, QEvent* event);
    void PostToSelf(units::TWebMessage message);
    void PostToParent(units::TWebMessage message);

    void WMWebGetTimeOut(units::TWebMessage& m);
    void MessageHTMLOpenBrowser(units::TWebMessage& m);
    void WMWebOpenURL(units::TWebMessage& m);
    void WMWebExecModule(units::TWebMessage& m);
    void WMWebOpenURLEx(units::TWebMessage& m);
    void WMWebCloseMainForm(units::TWebMessage& m);
    void WMWebExecute(units::TWebMessage& m);
    void WMWebNavigate(units::TWebMessage& m);

    QWebEngineView* wbMain = nullptr;
    std::unique_ptr<units::TExternalContainer> FExtContainer;
    QString FTarget;
    int FLoginType = 0;
    QString FGroupID;
    TModuleItem* FModuleItem = nullptr;
    bool FSilent = false;
};

}  // namespace shell
