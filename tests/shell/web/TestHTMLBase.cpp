// The web page window with real pages served by platform-sim: the address
// really loaded, the login page kept away, the error page, new windows,
// the loading page and the requests of the page's window.external.
#include "shell/web/uHTMLBase.h"

#include "Units/uExternalContainer.h"
#include "Units/uNulContainer.h"
#include "shell/web/uHTMLPop.h"
#include "shell/modules/uModuleManager.h"
#include "shell/web/uSignOn.h"
#include "shell/web/uURLOpenThread.h"
#include "platform/CookieStore.h"

#include "../WebWindowSupport.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTimer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace shell;

namespace {

// The page tab: receives what the page window posts to its parent.
class Tab : public QWidget, public units::IWebHostOwner {
public:
    // Message numbers the page window posts to this owner, in arrival order.
    void WebMessage(units::TWebMessage& m) override { msgs.push_back(m.Msg); }
    std::vector<std::uint32_t> msgs;
};

// module holds CallModule calls as 'a|b|c' and function holds CallFunction calls as 'a|b'.
struct Calls {
    QStringList module, function;
};

class HTMLBaseTest : public ::testing::Test {
protected:
    // One web application and one page server serve the whole suite; the server is freed in
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        webtest::EnsureWebApp();
        server = new webtest::PageServer();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_GT(server->Port(), 0);
        webtest::SetTestUser(server->Port());
        config = std::make_shared<webtest::FakeConfig>();
        config->Login = server->Url(QStringLiteral("/login.htm"));
        config->Nologin = QStringLiteral(" ") + server->Url(QStringLiteral("/nologin.htm")) + QStringLiteral(" ");
        // The platform's home page is where the loading page is shown.
        config->MainInfo = server->Url(QStringLiteral("/home.htm"));
        Config = config;
        // Only the server's own host and port are trusted; PagesOfOtherOriginsReachNothing relies
        // on localhost and a second port being left out.
        units::SetTrustedHosts({QStringLiteral("127.0.0.1:%1").arg(server->Port())});
        // Key values are cleared so values stored by one test do not show in the next.
        units::WebKeyValues().clear();
        WebPageCalls().CallModule = [this](const QString& a, const QString& b, const QString& c) {
            calls.module << a + QLatin1Char('|') + b + QLatin1Char('|') + c;
        };
        WebPageCalls().CallFunction = [this](const QString& a, const QString& b) {
            calls.function << a + QLatin1Char('|') + b;
        };
        tab = std::make_unique<Tab>();
        tab->resize(500, 400);
        // window's Qt parent is tab, so tab.reset() frees it and the raw pointer is never deleted
        // on its own.
        window = new TfrmHTMLBase(tab.get());
        auto* layout = new QVBoxLayout(tab.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(window);
    }
    void TearDown() override {
        // Freeing the tab first takes the window with it before the call hooks, Config and the
        // user info are reset.
        tab.reset();
        WebPageCalls().CallModule = nullptr;
        WebPageCalls().CallFunction = nullptr;
        Config.reset();
        ShareUserInfo = {};
    }

    // Target and login type are set before the tab is shown.
    void Show(const QString& target, int loginType = 0) {
        window->SetTarget(target);
        window->SetLoginType(loginType);
        tab->show();
    }
    QWebEnginePage* Page() const { return window->WebBroser()->page(); }

    // Waits until the document's URL matches and the document has loaded.
    bool WaitDocument(const QString& pattern, int timeoutMs = webtest::LoadTimeoutMs) {
        // The URL must match first; only then is readyState asked, with a 2 second script timeout,
        // and a failure reports the last URL seen.
        const QRegularExpression re(pattern);
        const bool ok = testsupport::WaitUntil(
            [&] {
                if (!re.match(window->GetDocumentURL()).hasMatch())
                    return false;
                const auto v = webtest::RunJs(Page(), QStringLiteral("document.readyState"), 2000);
                return v && v->toString() == QLatin1String("complete");
            },
            timeoutMs);
        if (!ok)
            ADD_FAILURE() << "document is " << window->GetDocumentURL().toStdString() << ", wanted " << pattern.toStdString();
        return ok;
    }
    // Escapes a literal URL for use inside the patterns.
    QString Re(const QString& url) const { return QRegularExpression::escape(url); }

    // The window holds a temporary module started from that page; the
    // captions it gives the module's tab, in order.
    const QStringList& WatchTemporary(TTempModuleItem& item, const QString& fromUrl) {
        // Hooks SetModuleCaption for this item only; the returned list is the fixture's captions,
        // which keeps filling as the window renames the tab.
        item.SetFromUrl(fromUrl);
        window->SetModuleItem(&item);
        QObject::connect(window, &TfrmHTMLBase::SetModuleCaption, window,
                         [this, &item](TModuleItem* m, const QString& caption) {
                             if (m == &item)
                                 captions << caption;
                         });
        return captions;
    }

    QJsonObject Run(const QString& name, const QString& args) {
        // Calls the page's run helper and parses its JSON result; a script timeout returns an
        // object with timeout true instead of an empty one.
        const auto v = webtest::RunJs(Page(), QStringLiteral("JSON.stringify(run('%1', %2))").arg(name, args));
        return v ? QJsonDocument::fromJson(v->toString().toUtf8()).object() : QJsonObject{{QStringLiteral("timeout"), true}};
    }

    static webtest::PageServer* server;
    std::shared_ptr<webtest::FakeConfig> config;
    std::unique_ptr<Tab> tab;
    TfrmHTMLBase* window = nullptr;
    Calls calls;
    QStringList captions;
};

webtest::PageServer* HTMLBaseTest::server = nullptr;

// Only the scheme, the host and a port other than 80 for http or 443 for https are kept from the
// starting page, and the target's fragment goes. A target without a leading slash still starts at
// the root. A starting page without scheme and host leaves the target as it is.
TEST(HTMLBaseRules, MergeModuleUrlAndPopupFields) {
    struct Merge {
        const char* from;
        const char* target;
        const char* merged;
    };
    const Merge merges[] = {
        {"http://h:8080/a/b.htm?x=1#f", "/list.aspx?y=2", "http://h:8080/list.aspx?y=2"},
        {"http://h:80/a/", "/l.aspx", "http://h/l.aspx"},
        {"https://h:443/", "/l.aspx", "https://h/l.aspx"},
        {"http://u:p@h:81/", "/d/l.aspx#frag", "http://h:81/d/l.aspx"},
        {"http://h:8080/a/", "list.aspx", "http://h:8080/list.aspx"},
        {"about:blank", "/l.aspx", "/l.aspx"},
        {"", "/l.aspx", "/l.aspx"},
        {"no-protocol/page", "/l.aspx", "/l.aspx"},
    };
    for (const Merge& m : merges)
        EXPECT_EQ(MergeModuleUrl(QString::fromUtf8(m.from), QString::fromUtf8(m.target)).toStdString(), m.merged) << m.from;

    struct Fields {
        const char* text;
        TPopupRequest r;
    };
    // Five comma-separated numbers: AutoLogin, LoginType, width, height and ShowModal. A field
    // that is not a number reads 0, and missing fields are 0.
    const Fields fields[] = {
        {"1,2,640,480,1", {1, 2, 640, 480, 1}},
        {"1,x,640", {1, 0, 640, 0, 0}},
        {"", {}},
        {"0,0,0,0,0,9", {}},
    };
    for (const Fields& f : fields) {
        const TPopupRequest r = ParsePopupFields(QString::fromUtf8(f.text));
        EXPECT_EQ((std::array{r.AutoLogin, r.LoginType, r.WndWidth, r.WndHeight, r.ShowModal}),
                  (std::array{f.r.AutoLogin, f.r.LoginType, f.r.WndWidth, f.r.WndHeight, f.r.ShowModal}))
            << f.text;
    }
}

TEST_F(HTMLBaseTest, TheLoadingPageComesFirst) {
    // Before any target is set, the window shows the loading page as about:blank.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return window->GetDocumentURL() == QLatin1String("about:blank"); }, webtest::LoadTimeoutMs));
    ASSERT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("document.readyState === 'complete'")));
    // Adds elements of the col121 and c_tg classes to read the loading page's styles, and checks
    // its imgOnFocus function, body margin and doctype.
    const auto facts = webtest::RunJs(Page(), QStringLiteral(
        "(function () { var d = document.createElement('div'); d.className = 'col121'; document.body.appendChild(d);"
        " var t = document.createElement('div'); t.className = 'c_tg'; document.body.appendChild(t);"
        " return [document.body.innerText.trim(), getComputedStyle(d).width, getComputedStyle(t).backgroundColor,"
        " typeof imgOnFocus, document.body.style.margin, document.doctype.publicId].join('|'); })()"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->toString(), QStringLiteral("数据加载中...|121px|rgb(207, 224, 250)|function|2px|-//W3C//DTD HTML 4.01 Transitional//EN"));
}

// On a slow line the loading page shows until the module's page answers.
TEST_F(HTMLBaseTest, TheLoadingPageShowsUntilThePageAnswers) {
    const QString path = QStringLiteral("/external.htm");
    // Hold keeps the reply to this path back until Release; WaitHeld waits for the request to
    // arrive.
    ASSERT_TRUE(server->Hold(path));
    Show(server->Url(path));
    const bool held = server->WaitHeld(path);
    EXPECT_TRUE(held);
    EXPECT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("document.body.innerText.trim() === '数据加载中...'")));
    server->Release(path);
    // Asserted only after Release, so a failure never leaves the request held.
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
}

// From the loading page to the first page after it the browser shows no
// empty white area: the loading page stays on screen until that page has
// loaded, then the page's own colours show.
TEST_F(HTMLBaseTest, TheLoadingPageStaysOnScreenUntilThePageAfterItHasLoaded) {
    const QString script = QStringLiteral("/paint.js");
    // The script is held, so paint.htm's document loads but cannot paint until Release.
    ASSERT_TRUE(server->Hold(script));
    Show(server->Url(QStringLiteral("/paint.htm")));
    const bool held = server->WaitHeld(script);
    QWidget* view = window->WebBroser();
    // The text of the loading page, dark on white, in the band it lies in.
    const auto loadingShown = [&] {
        const QImage image = view->grab().toImage();
        bool dark = false, white = false;
        // Rows 150 to 174 hold the loading text: both a pixel with gray under 96 and one over 250
        // there mean it is on screen.
        for (int y = 150; y < std::min(image.height(), 175); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int gray = qGray(image.pixel(x, y));
                dark = dark || gray < 96;
                white = white || gray > 250;
            }
        return dark && white;
    };
    const auto pageShown = [&] {
        const QImage image = view->grab().toImage();
        // The page's own 0x204080 at the bottom centre means the page has painted.
        return image.pixelColor(image.width() / 2, image.height() - 5) == QColor(0x20, 0x40, 0x80);
    };
    // The page's document has replaced the loading page; its script holds its first paint.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return window->GetDocumentURL().contains(QLatin1String("/paint.htm")); },
                                       webtest::LoadTimeoutMs));
    EXPECT_TRUE(loadingShown()) << "an empty area between the loading page and the page";
    EXPECT_FALSE(pageShown());
    server->Release(script);
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/paint.htm?ID=")))));
    EXPECT_TRUE(testsupport::WaitUntil(pageShown, webtest::LoadTimeoutMs));
    EXPECT_FALSE(loadingShown());
}

// The loading page is shown under the home page's origin, so that one page
// process of the engine serves it and the platform's page after it: no
// second one starts beside the first for the platform's site.
TEST_F(HTMLBaseTest, TheLoadingPageAndThePlatformsPageShareOnePageProcess) {
    const QString path = QStringLiteral("/external.htm");
    ASSERT_TRUE(server->Hold(path));
    Show(server->Url(path));
    const bool held = server->WaitHeld(path);
    EXPECT_TRUE(held);
    EXPECT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("document.body.innerText.trim() === '数据加载中...'")));
    EXPECT_EQ(window->GetDocumentURL(), QStringLiteral("about:blank"));
    // The page process of the loading page, compared once the real page has loaded.
    const qint64 loadingPid = Page()->renderProcessPid();
    server->Release(path);
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    EXPECT_GT(loadingPid, 0);
    EXPECT_EQ(Page()->renderProcessPid(), loadingPid);
}

TEST_F(HTMLBaseTest, TheTargetIsSignedByLoginTypeAndGetsACacheBreaker) {
    struct Case {
        const char* target;
        int loginType;
        QString pattern;  // of the document finally shown
    };
    // Types 1 and 3 put the signed query, with rtime digits and a 32-digit hex key, before the ID;
    // type 0 adds only the ID, joined with & when the target already has a query; type 2 ends on
    // the target without any ID.
    const QString signedQuery = QStringLiteral("action=vemo&uid=4711&ug=ABCD-EF01&rnd=SESSION9&rtime=\\d+&key=[0-9a-f]{32}&UserID=4711");
    const Case cases[] = {
        {"/external.htm", 0, QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm"))) + QStringLiteral("\\?ID=(\\d{1,5})$")},
        {"/external.htm?a=1", 0, QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm?a=1"))) + QStringLiteral("&ID=\\d{1,5}$")},
        {"/external.htm", 1, QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm?"))) + signedQuery + QStringLiteral("&ID=\\d{1,5}$")},
        {"/external.htm", 3, QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm?"))) + signedQuery + QStringLiteral("&ID=\\d{1,5}$")},
        // Through the portal, which redirects to the target itself.
        {"/external.htm?via=portal", 2, QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm?via=portal"))) + QStringLiteral("$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " type " << c.loginType);
        // Each case restarts the fixture by hand for a fresh tab and window.
        TearDown();
        SetUp();
        Show(server->Url(QString::fromUtf8(c.target)), c.loginType);
        ASSERT_TRUE(WaitDocument(c.pattern));
        const auto m = QRegularExpression(QStringLiteral("ID=(\\d+)")).match(window->GetDocumentURL());
        if (m.hasMatch()) {
            // The pattern allows 1 to 5 digits; the value must also stay below CacheBreakerBound.
            EXPECT_LT(m.captured(1).toInt(), CacheBreakerBound);
        }
    }
}

TEST_F(HTMLBaseTest, AnAddressAlreadyShownIsNotLoadedAgain) {
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    int started = 0;
    // Counts loads started after the first page is shown.
    QObject::connect(Page(), &QWebEnginePage::loadStarted, window, [&] { ++started; });
    window->NavigateURL(server->Url(QStringLiteral("/EXTERNAL.htm")), 0);  // contained, ignoring case
    window->NavigateURL(QStringLiteral("   "), 0);                         // the target, also shown
    window->NavigateURL(server->Url(QStringLiteral("/nologin.htm")), 0);
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/nologin.htm?ID=")))));
    // Of the three calls, only the nologin address started a load.
    EXPECT_EQ(started, 1);
    window->NavigateURL(QStringLiteral("  "), 0);  // blanks: the target again
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
}

TEST_F(HTMLBaseTest, ATemporaryModuleResolvesItsTargetAgainstThePageThatStartedIt) {
    TTempModuleItem item;
    // The relative /external.htm resolves against the server's origin, as in MergeModuleUrl, and a
    // caption 'external' reaches the module's tab.
    const QStringList& captions = WatchTemporary(item, server->Url(QStringLiteral("/some/where.htm?x=1")));
    Show(QStringLiteral("/external.htm"));
    ASSERT_TRUE(WaitDocument(QStringLiteral("^") + Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return captions.contains(QStringLiteral("external")); }, webtest::ScriptTimeoutMs));
}

TEST_F(HTMLBaseTest, ATemporaryModulesTabShowsOnlyTheDocumentsOwnTitle) {
    TTempModuleItem item;
    const QStringList& captions = WatchTemporary(item, server->Url(QStringLiteral("/kox/home.aspx")));
    // Signed, so that the address holds what no caption may show.
    Show(QStringLiteral("/untitled.htm"), 1);
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/untitled.htm?")))));
    // The caption of the loading page comes first; then that of this one.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !captions.isEmpty() && (captions.last().isEmpty() || captions.last().contains("untitled")); },
        webtest::ScriptTimeoutMs));
    // The caption ends empty, and no caption shown before it held the page's name.
    EXPECT_EQ(captions.last(), QString());
    for (const QString& caption : captions)
        EXPECT_FALSE(caption.contains(QLatin1String("untitled"))) << caption.toStdString();
}

TEST_F(HTMLBaseTest, TheLoginPageNeverLoads) {
    struct Case {
        const char* how;
        int loginType;
        QString pattern;
    };
    // The login page reached through the page, through a frame and through a server redirect each
    // ends on nologin.htm.
    const Case cases[] = {
        {"/tologin.htm?how=page", 0, QStringLiteral("^") + Re(server->Url(QStringLiteral("/nologin.htm?ID="))) + QStringLiteral("\\d+$")},
        {"/tologin.htm?how=frame", 0, QStringLiteral("^") + Re(server->Url(QStringLiteral("/nologin.htm?ID="))) + QStringLiteral("\\d+$")},
        {"/__sim/redirect?to=/login.htm", 0, QStringLiteral("^") + Re(server->Url(QStringLiteral("/nologin.htm?ID="))) + QStringLiteral("\\d+$")},
        // The no-login page is loaded with the module's own login type.
        {"/tologin.htm?how=page", 1, QStringLiteral("^") + Re(server->Url(QStringLiteral("/nologin.htm?action=vemo&uid=4711&")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TearDown();
        SetUp();
        Show(server->Url(QString::fromUtf8(c.how)), c.loginType);
        ASSERT_TRUE(WaitDocument(c.pattern));
    }
    // Across all cases the server never served login.htm.
    EXPECT_FALSE(server->Served(QStringLiteral("/login.htm")));
}

TEST_F(HTMLBaseTest, FailedLoadsShowTheErrorPageWithoutLooping) {
    webtest::ProgramFolder folder;
    Show(server->Url(QStringLiteral("/__sim/fail")));
    // The error page is a local file of the program folder; the log line names the failed address
    // with its ID and the status 500.
    ASSERT_TRUE(WaitDocument(QStringLiteral("^") + Re(QUrl::fromLocalFile(folder.ErrorPage()).toString()) + QStringLiteral("$")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("wbMainNavigateError: ") + Re(server->Url(QStringLiteral("/__sim/fail?ID="))) +
                                   QStringLiteral("\\d+\\(500\\)"))
                    .match(folder.LogText())
                    .hasMatch())
        << folder.LogText().toStdString();

    // A refused connection: a negative status.
    window->NavigateURL(QStringLiteral("http://127.0.0.1:9/closed.htm"), 0);
    // Port 9 on the loopback address refuses the connection.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return folder.LogText().contains(QStringLiteral("closed.htm")); }, webtest::LoadTimeoutMs));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("closed\\.htm\\?ID=\\d+\\(-\\d+\\)")).match(folder.LogText()).hasMatch());
}

TEST_F(HTMLBaseTest, AMissingErrorPageIsTriedOnce) {
    // The folder is built with false; the test expects its error page to be missing.
    webtest::ProgramFolder folder(false);
    Show(server->Url(QStringLiteral("/__sim/fail")));
    const QString errorUrl = QUrl::fromLocalFile(folder.ErrorPage()).toString();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return folder.LogText().contains(errorUrl); }, webtest::LoadTimeoutMs));
    // Settle: a loop would keep writing lines.
    testsupport::WaitUntil([] { return false; }, 1000);
    // Two lines: one for the failed page and one for the error page that failed to load; a third
    // would mean a retry loop.
    EXPECT_EQ(folder.LogText().count(QStringLiteral("wbMainNavigateError: ")), 2) << folder.LogText().toStdString();
}

TEST_F(HTMLBaseTest, NewWindowsOpenInTheOutsideBrowserAndThePageStays) {
    webtest::RecordingBrowser browser;
    Show(server->Url(QStringLiteral("/links.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/links.htm?ID=")))));
    // The URL the page opens goes to the outside browser, and the window stays on links.htm.
    webtest::RunJs(Page(), QStringLiteral("openFromFocused(); true"));
    const QStringList urls = browser.WaitUrls(1);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], server->Url(QStringLiteral("/Blank.htm?Q=1")));
    EXPECT_TRUE(window->GetDocumentURL().startsWith(server->Url(QStringLiteral("/links.htm?ID="))));
}

// Takes what the engine would hand to the desktop for the scheme.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // Registers this object's open slot as the desktop handler for the scheme; the destructor
    // removes it again.
    explicit DesktopOpener(const QString& scheme) : FScheme(scheme) { QDesktopServices::setUrlHandler(scheme, this, "open"); }
    ~DesktopOpener() override { QDesktopServices::unsetUrlHandler(FScheme); }
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls << url.toString(); }

private:
    QString FScheme;
};

TEST_F(HTMLBaseTest, ALinkOfAnUnknownSchemeStartsNothing) {
    webtest::RecordingBrowser browser;
    DesktopOpener desktop(QStringLiteral("kox-unknown-scheme"));
    // The page's own link, and one in a frame of another origin over the page.
    for (const QString& query : {QString(), QStringLiteral("?frame=localhost")}) {
        SCOPED_TRACE(query.toStdString());
        const QString page = server->Url(QStringLiteral("/scheme.htm") + query);
        window->NavigateURL(page, 0);
        tab->show();
        ASSERT_TRUE(WaitDocument(Re(page)));
        ASSERT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("window.frameLoaded === true")));
        QWidget* target = window->WebBroser()->focusProxy();
        ASSERT_NE(target, nullptr);
        // Press and release are sent straight to the view's focus proxy.
        const QPointF at(40, 40);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        // Waits up to 1.5 seconds for a handler call that must not come.
        testsupport::WaitUntil([&] { return !desktop.urls.isEmpty(); }, 1500);
        EXPECT_EQ(desktop.urls, QStringList()) << query.toStdString();
        EXPECT_TRUE(window->GetDocumentURL().startsWith(page));
    }
    EXPECT_EQ(browser.Urls(), QStringList());
}

TEST_F(HTMLBaseTest, OnlyThePlatformsOwnPagesHaveTheirNewWindowsSigned) {
    webtest::RecordingBrowser browser;
    const QString platformPage = QStringLiteral("http://www.kez.example/list.aspx");
    // The platform address is percent-encoded into the query for opener.htm to open.
    const QString open = QStringLiteral("?open=") + QString::fromLatin1(QUrl::toPercentEncoding(platformPage));
    // The page's own window, then one that a frame of another origin opens.
    window->NavigateURL(server->Url(QStringLiteral("/opener.htm") + open), 0);
    tab->show();
    QStringList urls = browser.WaitUrls(1);
    ASSERT_EQ(urls.size(), 1);
    // The window the page opens itself gets the user's signed query; the one from the other-origin
    // frame goes out unchanged.
    EXPECT_TRUE(urls[0].startsWith(platformPage + QStringLiteral("?action=vemo&uid=4711&ug=ABCD-EF01&rnd=SESSION9")))
        << urls[0].toStdString();
    window->NavigateURL(server->Url(QStringLiteral("/opener.htm") + open + QStringLiteral("&frame=localhost")), 0);
    urls = browser.WaitUrls(2);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[1], platformPage);
}

TEST_F(HTMLBaseTest, ClosingByScriptOrCloseMainFormAsksTheTab) {
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    // CloseMainForm and window.close each post one WM_WEB_CLOSEMAINFORM to the tab.
    Run(QStringLiteral("CloseMainForm"), QStringLiteral("[]"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return tab->msgs.size() == 1; }, webtest::ScriptTimeoutMs));
    webtest::RunJs(Page(), QStringLiteral("window.close(); true"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return tab->msgs.size() == 2; }, webtest::ScriptTimeoutMs));
    EXPECT_EQ(tab->msgs, (std::vector<std::uint32_t>{units::WM_WEB_CLOSEMAINFORM, units::WM_WEB_CLOSEMAINFORM}));
}

TEST_F(HTMLBaseTest, PageRequestsReachModulesFunctionsAndTheBrowser) {
    webtest::RecordingBrowser browser;
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    const QString shown = window->GetDocumentURL();

    // ExecModule passes its two arguments and the URL of the shown document.
    Run(QStringLiteral("ExecModule"), QStringLiteral("['list.aspx', '8']"));
    EXPECT_EQ(calls.module, QStringList{QStringLiteral("list.aspx|8|") + shown});
    Run(QStringLiteral("Execute"), QStringLiteral("['ReLogin', 'p1']"));
    EXPECT_EQ(calls.function, QStringList{QStringLiteral("ReLogin|p1")});

    // A second argument of 1 signs the address; 0 leaves it plain.
    Run(QStringLiteral("OpenBrowse"), QStringLiteral("['http://www.kez.example/a.aspx', 1]"));
    Run(QStringLiteral("OpenBrowse"), QStringLiteral("['http://www.kez.example/b.aspx', 0]"));
    QStringList urls = browser.WaitUrls(2);
    ASSERT_EQ(urls.size(), 2);
    // Two browsers started at once note their links in either order.
    urls.sort();
    EXPECT_TRUE(urls[0].startsWith(QStringLiteral("http://www.kez.example/a.aspx?action=vemo&uid=4711&ug=ABCD-EF01&")));
    EXPECT_EQ(urls[1], QStringLiteral("http://www.kez.example/b.aspx"));

    // GetTimeOut(1) reloads the page.
    int started = 0;
    QObject::connect(Page(), &QWebEnginePage::loadStarted, window, [&] { ++started; });
    Run(QStringLiteral("GetTimeOut"), QStringLiteral("[1]"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return started == 1; }, webtest::LoadTimeoutMs));
}

TEST_F(HTMLBaseTest, OpenURLReturnsOnlyWhenItsModalPopupHasClosed) {
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    // Shared, so the script callback still has a live flag if it fires after this test has
    // returned.
    auto returned = std::make_shared<bool>(false);
    // The pop-up runs its own loop inside the page's call: it is watched
    // from a timer, which sees the call not yet returned and closes it.
    QPointer<TfrmHTMLPop> seen;
    bool returnedWhileOpen = true;
    QString popupUrl;
    QTimer watcher;
    watcher.setInterval(20);
    // Every 20 ms looks for a visible pop-up on the signed size.htm, notes whether the call had
    // returned, checks it is application modal and closes it.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* p = qobject_cast<TfrmHTMLPop*>(w);
            if (!p || !p->isVisible())
                continue;
            seen = p;
            popupUrl = p->WebBrowser()->page()->url().toString();
            if (popupUrl.contains(QStringLiteral("/size.htm?action=vemo&uid=4711"))) {
                watcher.stop();
                returnedWhileOpen = *returned;
                EXPECT_EQ(p->windowModality(), Qt::ApplicationModal);
                p->close();
            }
        }
    });
    watcher.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // At the deadline the pop-up is closed anyway, so the wait below cannot hang.
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (seen)
            seen->close();
    });
    giveUp.start(webtest::LoadTimeoutMs);
    Page()->runJavaScript(QStringLiteral("run('OpenURL', ['%1']); true").arg(server->Url(QStringLiteral("/size.htm"))),
                          [returned](const QVariant&) { *returned = true; });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return *returned; }, webtest::LoadTimeoutMs + 5000));
    // A still-running giveUp means the watcher closed the pop-up, not the deadline.
    EXPECT_TRUE(giveUp.isActive()) << "closed only at the deadline; pop-up showed " << popupUrl.toStdString();
    EXPECT_FALSE(returnedWhileOpen);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return seen.isNull(); }, webtest::ScriptTimeoutMs));

    // OpenURLEx without ShowModal returns at once and leaves the pop-up open.
    const QJsonObject e = Run(QStringLiteral("OpenURLEx"), QStringLiteral("['%1', 0, 0, 0, 0, 0]").arg(server->Url(QStringLiteral("/size.htm"))));
    EXPECT_EQ(e.value(QStringLiteral("type")).toString(), QStringLiteral("undefined"));
    TfrmHTMLPop* modeless = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TfrmHTMLPop*>(w); p && p->isVisible())
            modeless = p;
    ASSERT_NE(modeless, nullptr);
    EXPECT_EQ(modeless->windowModality(), Qt::NonModal);
    // Closing frees the pop-up, which the guard shows by going null.
    QPointer<TfrmHTMLPop> modelessGuard(modeless);
    modeless->close();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return modelessGuard.isNull(); }, webtest::ScriptTimeoutMs));
}

TEST_F(HTMLBaseTest, PagesOfOtherOriginsReachNothing) {
    webtest::RecordingBrowser browser;
    // The same pages, served under a host name that is not the platform's,
    // and on the platform's address at a port that no list names.
    webtest::PageServer otherPort;
    ASSERT_GT(otherPort.Port(), 0);
    // The same server reached as localhost, and a second server on another port; SetUp trusts
    // neither.
    const struct {
        const char* name;
        QString origin;
    } others[] = {
        {"another host", server->Url(QString(), QStringLiteral("localhost"))},
        {"another port", otherPort.Url(QString())},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        const QString page = other.origin + QStringLiteral("/external.htm?run=all");
        // The first round shows the tab; the second navigates the window already shown.
        if (tab->isVisible())
            window->NavigateURL(page, 0);
        else
            Show(page);
        ASSERT_TRUE(WaitDocument(Re(other.origin + QStringLiteral("/external.htm?run=all&ID="))));
        ASSERT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("window.koxDone === true")));
        // Leaves 300 ms for stray calls to arrive.
        testsupport::WaitUntil([] { return false; }, 300);
        EXPECT_TRUE(calls.module.isEmpty());
        EXPECT_TRUE(calls.function.isEmpty());
        EXPECT_TRUE(tab->msgs.empty());
        EXPECT_TRUE(browser.Urls().isEmpty());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<TfrmHTMLPop*>(w) && w->isVisible());

        // A platform page with a frame of that origin: the frame's calls do nothing.
        const QString frames = QStringLiteral("/frames.htm?frame=") + QString::fromLatin1(QUrl::toPercentEncoding(other.origin));
        window->NavigateURL(server->Url(frames), 0);
        ASSERT_TRUE(WaitDocument(Re(server->Url(frames + QStringLiteral("&ID=")))));
        ASSERT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("window.frameLog !== null")));
        const auto log = webtest::RunJs(Page(), QStringLiteral("window.frameLog"));
        ASSERT_TRUE(log);
        const QJsonArray entries = QJsonDocument::fromJson(log->toString().toUtf8()).array();
        // frames.htm gathers 20 results of the frame's calls, each of which must come back
        // undefined.
        ASSERT_EQ(entries.size(), 20);
        for (const QJsonValue& v : entries)
            EXPECT_EQ(v.toObject().value(QStringLiteral("type")).toString(), QStringLiteral("undefined"));
        EXPECT_TRUE(calls.module.isEmpty());
        EXPECT_TRUE(browser.Urls().isEmpty());
        // The platform page itself is answered.
        EXPECT_EQ(webtest::RunJs(Page(), QStringLiteral("typeof window.external.GetKeyValue('none')"))->toString(),
                  QStringLiteral("string"));
    }
}

TEST_F(HTMLBaseTest, TheSessionOfThePagesGoesWithTheBackgroundRequests) {
    // The shared cookie store is cleared before and after, so no session is carried across tests.
    platform::CookieStore::Shared().Clear();
    Show(server->Url(QStringLiteral("/kox/session/start.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/kox/session/start.htm")))));
    // The keep-alive behind its redirect answers only inside the page's session.
    std::optional<bool> answered;
    QByteArray reply;
    // The background request for the keep-alive; success keeps the reply, failure sets answered to
    // false.
    new TURLOpenThread(
        server->Url(QStringLiteral("/kox/session/moved.aspx?u=1&rnd=2")), {},
        [&](TURLOpenThread* t) {
            reply = t->Stream();
            answered = true;
        },
        [&](TURLOpenThread*, std::int32_t) { answered = false; }, false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return answered.has_value(); }, webtest::LoadTimeoutMs));
    EXPECT_TRUE(*answered);
    // The reply only comes from inside the page's session, so it shows the background request
    // carried the page's cookies.
    EXPECT_EQ(reply, QByteArray("{\"code\":0}"));
    platform::CookieStore::Shared().Clear();
}

TEST_F(HTMLBaseTest, ClosingTheTabWhileABoxIsOpenDoesNotCrash) {
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    QPointer<QWebEnginePage> page(Page());
    // When the message box appears, the handler frees the tab while the box is still open.
    webtest::BoxAnswerer closeTab([&](QMessageBox*) { tab.reset(); });
    page->runJavaScript(QStringLiteral("run('DoShowMsg', ['close me', 2]);"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return closeTab.Seen(); }, webtest::ScriptTimeoutMs));
    EXPECT_TRUE(testsupport::WaitUntil([] { return webtest::OpenMessageBox() == nullptr; }, webtest::ScriptTimeoutMs));
    // The page goes with the tab.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return page.isNull(); }, webtest::ScriptTimeoutMs));
}

TEST_F(HTMLBaseTest, RightClicksAndBrowserShortcutsDoNotReachThePage) {
    Show(server->Url(QStringLiteral("/external.htm")));
    ASSERT_TRUE(WaitDocument(Re(server->Url(QStringLiteral("/external.htm?ID=")))));
    // Records mousedown, contextmenu and keydown in the capture phase, with the button number or
    // the key.
    webtest::RunJs(Page(), QStringLiteral(
        "window.seen = []; ['mousedown','contextmenu','keydown'].forEach(function (t) {"
        " addEventListener(t, function (e) { seen.push(t + ':' + (e.button !== undefined ? e.button : '') + (e.key || '')); }, true); }); true"));
    QWidget* target = window->WebBroser()->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF at(20, 20);
    // The right button first, then the left.
    for (const auto button : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    for (const auto key : {Qt::Key_F, Qt::Key_C}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier, QString());
        QKeyEvent up(QEvent::KeyRelease, key, Qt::ControlModifier, QString());
        QCoreApplication::sendEvent(target, &down);
        QCoreApplication::sendEvent(target, &up);
    }
    // The left click and Ctrl+C arrive; the right click and Ctrl+F do not.
    ASSERT_TRUE(webtest::WaitJsTrue(Page(), QStringLiteral("seen.join(',').indexOf('keydown') >= 0 && seen.indexOf('mousedown:0') >= 0")));
    const QString seen = webtest::RunJs(Page(), QStringLiteral("seen.join(',')"))->toString();
    EXPECT_FALSE(seen.contains(QStringLiteral("mousedown:2"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("contextmenu"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("keydown:f"))) << seen.toStdString();
    // The Ctrl+C keydown may show as c or as Control.
    EXPECT_TRUE(seen.contains(QStringLiteral("keydown:c")) || seen.contains(QStringLiteral("keydown:Control"))) << seen.toStdString();
}

}  // namespace

#include "TestHTMLBase.moc"
