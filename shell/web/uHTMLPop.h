#pragma once
// The pop-up web window a platform page opens: sized by its page, it stays
// on its first page and sends every later navigation to the outside browser.
#include "Units/VemoWebHost_TLB_Impl.h"
#include "shell/forms/ufmKoxBase.h"

#include <QUrl>
#include <QWebEnginePage>
#include <memory>

class QWebEngineView;

namespace units { class TExternalContainer; }

namespace shell {

class TImage;

inline constexpr char EmptyPageTitle[] = "空页";

class TfrmHTMLPop : public TfrmKoxBase, public units::IWebHostOwner {
    Q_OBJECT
public:
    explicit TfrmHTMLPop(QWidget* parent = nullptr);
    ~TfrmHTMLPop() override;

    void GotoURL(const QString& URL);
    QWebEngineView* WebBrowser() const { return wbPop; }
    units::TExternalContainer* ExtWb() const { return FExtWb.get(); }
    bool FirstOpen() const { return FFirstOpen; }
    int TitleHeight() const;

    void WebMessage(units::TWebMessage& message) override;

protected:
    void LayoutPanels() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    bool FormKeyDown(QObject* watched, QEvent* event);
    bool wbPopBeforeNavigate2(const QUrl& url, QWebEnginePage::NavigationType type);
    void wbPopDocumentComplete(bool ok);
    QWebEnginePage* wbPopNewWindow2();
    void wbPopTitleChange(const QString& title);
    void wbPopWindowClosing();
    bool ApplicationEvents1Message(QObject* watched, QEvent* event);
    void CenterOnScreen();

    void WMWebSetFormStyle(units::TWebMessage& m);
    void MessageHTMLOpenBrowser(units::TWebMessage& m);
    void WMWebExecModule(units::TWebMessage& m);

    QWebEngineView* wbPop = nullptr;
    TImage* imgIcon = nullptr;
    std::unique_ptr<units::TExternalContainer> FExtWb;
    bool FFirstOpen = true;
};

// A pop-up on a page's OpenURLEx: signed when AutoLogin is 1 (by login type),
// sized when a size is given, modal to the application when ShowModal is 1.
// No loop is run here: a caller that must wait until a modal pop-up has
// gone (the page's call) waits for its destruction.
TfrmHTMLPop* ShowPopupEx(const QString& URL, int AutoLogin, int LoginType, int WndWidth, int WndHeight,
                         int ShowModal);
// A modal pop-up on a page's OpenURL, always signed.
TfrmHTMLPop* ShowPopup(const QString& URL);

}  // namespace shell
