/*
 * Builds and runs the browser window. The constructor lays out the web view, a progress label over
 * it and a poll timer. FormCreate must run next: it makes the first page, connects its load and
 * title signals, parses the command line and, when a user is named, attaches the shared block
 * before anything is trusted or loaded. The link, sign-on and quit handlers read the user record
 * in FShareUserInfo, and each refuses or does nothing while it is null. Platform links and the
 * pages that new windows load leave through OpenInBrowser to the outside browser, while the timer
 * polls events that wake or close the window.
 */
#include "browser/ufmMain.h"

#include "Units/VemoConf.h"
#include "Units/VemoGlobal.h"
#include "Units/VemoSignOn.h"
#include "Units/VemoStrings.h"
#include "Units/uExternalContainer.h"
#include "browser/uBrowserEvents.h"
#include "browser/uBrowserLinks.h"
#include "browser/uBrowserPage.h"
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
#include <QWebEngineView>

namespace browser {

namespace {

// The browser panel's margins below the title bar.
constexpr int PanelMarginLeft = 2;
// With the title bar's height these give the browser area in RepositionControls: at 800x600 with a
// 30-pixel title bar, the panel starts at (2, 30) and is 796 wide and 568 high.
constexpr int PanelMarginRight = 2;
constexpr int PanelMarginBottom = 2;

// Handed to TVemoConf as its logger, and used directly by the handlers below.
void Log(const QString& line) { BrowserLog(line); }

// The pages that get the automation object: the built-in hosts, the hosts
// of the installation's server lists (as Kox trusts them), the block's
// hosts (with their ports) and the one origin of the page that the main
// client named.
void TrustPlatformOrigins(const QString& installation, const units::TShareUser* user, const QUrl& page) {
    QStringList hosts;
    if (user) {
        // A field adds its host only when it is non-blank after trimming; with no user, only the
        // page's origin can be added.
        for (const auto* field : {&user->VemoWeb, &user->VemoKox, &user->VemoMiniWebHost}) {
            const QString host = units::TrimBlanks(units::ShareText(*field));
            if (!host.isEmpty())
                hosts << host;
        }
    }
    if (!page.host().isEmpty())
        hosts << page.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                     .toString();
    // The server lists come from the installation folder passed in, so InstallationFolder must be
    // set before FormCreate to read another installation.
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
    // The design size holds only until FormCreate applies the command line's size.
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
    // The label covers the browser area until the first finished load lowers it.
    rzpnlProgress->raise();

    tmr1 = new QTimer(this);
    tmr1->setInterval(EventPollIntervalMs);
    connect(tmr1, &QTimer::timeout, this, &TfmMain::tmr1Timer);

    // The default start; tests replace it to see the URL instead of opening a browser.
    StartBrowser = [](const QString& url, QString* error) { return units::StartOutsideBrowser(url, error); };
    InstallationFolder = platform::ProgramFolder();
    // rzpnlBrowser is set by now, so the null guard in RepositionControls passes and the panel and
    // label get the design-size layout.
    RepositionControls();
}

TfmMain::~TfmMain() {
    // The pages go before the window that their calls reach.
    if (FNewWindowPage)
        FNewWindowPage->Release();
    // The container is reset here, after the sink page is released, instead of being left to
    // member destruction.
    FExtWb.reset();
}

bool TfmMain::FormCreate() {
    FCanReSize = false;
    TBrowserPage* page = NewPage();
    FExtWb = std::make_unique<units::TExternalContainer>(embdwbMain, false, this, units::BrowserShowMsgMethodCount,
                                                         page);
    FExtWb->ExternalObj()->SetPostOpenBrowse(true);
    // Each new-window request from this page returns the same hidden sink page, which is made on
    // first use.
    page->OnNewWindow = [this](QWebEnginePage::WebWindowType) { return embdwbMainNewWindow(); };
    connect(page, &QWebEnginePage::loadFinished, this, &TfmMain::embdwbMainDocumentComplete);
    connect(page, &QWebEnginePage::titleChanged, this, &TfmMain::embdwbMainTitleChange);
    // The right-button filter is installed when a load starts and again when it finishes, because
    // the engine creates its drawing child later.
    connect(page, &QWebEnginePage::loadStarted, this, &TfmMain::WatchRightButton);

    FCommandLine = ParseBrowserCommandLine(FArgs);
    // The caller check comes before the page is asked for: a refused start
    // requests nothing and runs no script behind its box.
    if (FCommandLine.HasUser && !AttachShare())
        return false;
    // An empty Url leaves pageUrl empty: only the user's hosts are trusted, nothing loads, and the
    // progress label stays on top.
    const QUrl pageUrl = FCommandLine.Url.isEmpty() ? QUrl() : PageUrl(FCommandLine.Url);
    TrustPlatformOrigins(InstallationFolder, FShareUserInfo, pageUrl);

    // Width and Height override the design size independently; the window is then centred on the
    // primary screen's available area.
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
    // The timer starts only on a successful start, so a refused window never polls events.
    tmr1->start();
    return true;
}

bool TfmMain::AttachShare() {
    const QByteArray name = BrowserShareName(FCommandLine.FUserID, FCommandLine.FUserName, FCommandLine.FMutexFlag);
    try {
        FVemoShare = std::make_unique<units::TVemoMemory>();
        // A missing block throws nothing and leaves FShareUserInfo null, which ends in the same
        // refusal as an error does.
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
    // The share is dropped on refusal, so VemoShare() returns null afterwards.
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
    // Only a message that IsQuitCommand matches against the user's record quits. The quit is
    // queued, so this handler returns before the loop stops.
    if (FShareUserInfo && IsQuitCommand(message.wParam, message.lParam, *FShareUserInfo))
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

TBrowserPage* TfmMain::NewPage() {
    auto* page = new TBrowserPage();
    // The callback holds a QPointer, so a link reported after the window is gone is dropped.
    QPointer<TfmMain> self(this);
    page->OnPlatformLink = [self](const QString& url) {
        if (self)
            self->HandleVemoOpenLink(url);
    };
    return page;
}

void TfmMain::HandleVemoOpenLink(const QString& text) {
    const auto link = ParseVemoOpenLink(text);
    // Text that does not parse as a platform link is ignored without a log entry, unlike the two
    // refusals below.
    if (!link)
        return;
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
        // A platform link in a new window is judged as the page's own, with
        // the frame that opened the window; everything else goes out as it is.
        TBrowserPage* sink = NewPage();
        sink->SetOpener(embdwbMain->page());
        // Because FNewWindowPage is a QPointer, the next request builds a new sink if this one is
        // destroyed.
        FNewWindowPage = units::NewWindowSink(this, [this](const QUrl& url) { NewWindowNavigate(url); }, sink);
    }
    return FNewWindowPage;
}

void TfmMain::NewWindowNavigate(const QUrl& url) {
    // A new window's page opens in the outside browser, as it is.
    const QString text = url.toString();
    // An empty URL is skipped, so nothing is started.
    if (!text.isEmpty())
        OpenInBrowser(text, false);
}

void TfmMain::OpenInBrowser(const QString& url, bool signOn) {
    QString u = url;
    try {
        if (signOn) {
            if (!FShareUserInfo)
                return;
            // Any std::exception while building the signed URL is logged and nothing opens.
            u = BuildSignOnUrl(*FShareUserInfo, url, units::VemoSettings().SignTemplate);
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("OpenInBrowser ERROR: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    // Each URL, signed or not, must pass this check before the browser is started.
    if (!units::IsOutsideBrowserUrl(u)) {
        Log(QStringLiteral("OpenInBrowser refused: ") + u);
        return;
    }
    QString error;
    // A null StartBrowser logs with an empty error text.
    if (!StartBrowser || !StartBrowser(u, &error))
        Log(QStringLiteral("OpenInBrowser: ") + error);
}

void TfmMain::embdwbMainDocumentComplete(bool) {
    SetBodyStyle();
    // The label is raised only in the constructor, so later loads never show it again.
    rzpnlProgress->lower();
    WatchRightButton();
}

void TfmMain::SetBodyStyle() {
    // The style text is wrapped as a one-item JSON array and read back as item 0, so its quotes
    // and backslashes cannot end the script's string.
    const QString style = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromLatin1(BodyStyleText)}).toJson(QJsonDocument::Compact));
    embdwbMain->page()->runJavaScript(
        QStringLiteral("try { if (document.body) document.body.style.cssText = %1[0]; } catch (e) {}").arg(style));
}

void TfmMain::embdwbMainTitleChange(const QString& title) {
    // The raw title is shown only when AcceptPageTitle accepts the text built from it and the
    // page's current URL.
    if (AcceptPageTitle(PageTitleText(title, embdwbMain->page()->url())))
        SetTitleText(title);
}

QString TfmMain::TitleText() const { return lblTitle->text(); }

void TfmMain::tmr1Timer() {
    if (!FEvents)
        return;
    // Wake restores a minimised window and brings it to the front; Close closes it. Both can act
    // in the same tick, wake first.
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
    // Returns after the base layout while the panel does not exist yet.
    if (!rzpnlBrowser)
        return;
    const QRect area(PanelMarginLeft, pnlTitle->height(), width() - PanelMarginLeft - PanelMarginRight,
                     height() - pnlTitle->height() - PanelMarginBottom);
    rzpnlBrowser->setGeometry(area);
    embdwbMain->setGeometry(rzpnlBrowser->rect());
    // The label takes the panel's own window rectangle, while the view fills the panel in the
    // panel's coordinates.
    rzpnlProgress->setGeometry(area);
}

void TfmMain::WatchRightButton() {
    // The page draws into a child of the view that the engine makes later.
    for (QObject* child : embdwbMain->findChildren<QWidget*>())
        child->installEventFilter(this);
    // Running this on each load does not stack filters, because Qt keeps one entry per filter
    // object.
    if (QWidget* proxy = embdwbMain->focusProxy())
        proxy->installEventFilter(this);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    // The right button never reaches the page: no context menu, no script.
    if (watched != embdwbMain && watched->isWidgetType() && embdwbMain->isAncestorOf(static_cast<QWidget*>(watched)) &&
        units::IsRightButtonEvent(event))
        return true;
    // Right buttons on the view itself or outside it, and every other event, go to the base
    // filter.
    return TFmBidBase::eventFilter(watched, event);
}

}  // namespace browser
