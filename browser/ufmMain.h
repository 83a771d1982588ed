#pragma once
// VemoBrowser's only window: one platform page with the reduced automation
// object, the caller check against the user's shared block, the platform's
// "vemoopen:" links opened signed in the outside browser, the page title in
// the title bar, and the one-second poll of the instance and close events.
#include "Units/VemoMemory.h"
#include "browser/uBrowserCommandLine.h"
#include "browser/uFmBidBase.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include <QLabel>
#include <QWebEnginePage>
class QTimer;
class QWebEngineView;

namespace units { class TExternalContainer; class TWebPage; }

namespace browser {

class TBrowserEvents;
class TBrowserPage;

inline constexpr char MainCaption[] = "CorvanePimbo";
inline constexpr char ProgressCaption[] = "数据正在加载中，请稍候...";
inline constexpr char NotFromMainClientText[] = "请从Pimbo中启动!";
inline constexpr char NotFromMainClientCaption[] = "警告";
inline constexpr char ShareKind[] = "VemoBrowser";
inline constexpr int EventPollIntervalMs = 1000;

class TfmMain : public TFmBidBase {
    Q_OBJECT
public:
    // args as the program got them; events may be null (no events).
    TfmMain(const QStringList& args, TBrowserEvents* events, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Reads the command line, checks the caller when the user is given and
    // loads the page. False when the check refused the start: the box has
    // been shown and the window must not be.
    bool FormCreate();

    const TBrowserCommandLine& CommandLine() const { return FCommandLine; }
    QWebEngineView* Browser() const { return embdwbMain; }
    QWidget* ProgressPanel() const { return rzpnlProgress; }
    QString TitleText() const;
    units::TVemoMemory* VemoShare() const { return FVemoShare.get(); }
    const units::TShareUser* ShareUserInfo() const { return FShareUserInfo; }
    units::TExternalContainer* Site() const { return FExtWb.get(); }

    // The outside browser's start; tests replace it to see the URL.
    std::function<bool(const QString& url, QString* error)> StartBrowser;
    // The installation whose server lists the window trusts: the program's
    // folder; tests name another before FormCreate.
    QString InstallationFolder;

    // The box of the caller check; modal, owned by the window.
    static void ShowNotFromMainClient(QWidget* owner);

protected:
    void RepositionControls() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool AttachShare();
    void DoVemoMessage(platform::Message& message);
    // A link of the platform's scheme that the page judged a trusted
    // frame's own navigation: opened outside signed, or refused.
    void HandleVemoOpenLink(const QString& url);
    // A page of this window, its platform links handed to it.
    TBrowserPage* NewPage();
    QWebEnginePage* embdwbMainNewWindow();
    void NewWindowNavigate(const QUrl& url);
    void embdwbMainDocumentComplete(bool ok);
    void embdwbMainTitleChange(const QString& title);
    void tmr1Timer();
    void OpenInBrowser(const QString& url, bool signOn);
    void SetBodyStyle();
    void WatchRightButton();

    TBrowserEvents* FEvents;
    QStringList FArgs;
    TBrowserCommandLine FCommandLine;
    std::unique_ptr<units::TVemoMemory> FVemoShare;
    const units::TShareUser* FShareUserInfo = nullptr;
    std::unique_ptr<units::TExternalContainer> FExtWb;

    QWidget* rzpnlBrowser = nullptr;
    QWebEngineView* embdwbMain = nullptr;
    QLabel* rzpnlProgress = nullptr;
    QTimer* tmr1 = nullptr;
    // Receives the page's new windows, never shown: what they load goes out.
    QPointer<units::TWebPage> FNewWindowPage;
};

}  // namespace browser
