// The pop-up web window with real pages served by platform-sim: its
// address and size, the navigations it keeps or sends to the outside
// browser, the page's style requests and the ways it closes.
#include "shell/web/uHTMLPop.h"

#include "Units/VemoFormInput.h"

#include "Units/uExternalContainer.h"
#include "Units/uNulContainer.h"
#include "shell/web/uHTMLBase.h"
#include "shell/web/uSignOn.h"
#include "resources/koxr/LayoutPictures.h"

#include "../WebWindowSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Fixture for the pop-up tests: one page server is shared by the whole suite, while each test gets
// its own test user, config, trusted host and a recorder for calls made through
// CallFunctionByMain.
class HTMLPopTest : public ::testing::Test {
protected:
    // EnsureWebApp runs before the server is built. Both live until the suite ends, so every test
    // loads pages from the same port.
    static void SetUpTestSuite() {
        webtest::EnsureWebApp();
        server = new webtest::PageServer();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // If the server has no port, the test stops here, before the user and the trusted host are
        // built from it.
        ASSERT_GT(server->Port(), 0);
        webtest::SetTestUser(server->Port());
        // As in Kox, the loading page is shown on the platform's site.
        auto config = std::make_shared<webtest::FakeConfig>();
        // The config's MainInfo points at the server's home.htm, so the client's own site is the
        // local server.
        config->MainInfo = server->Url(QStringLiteral("/home.htm"));
        Config = config;
        // The only entry is the local server as host:port, the same form as the addresses
        // server->Url builds.
        units::SetTrustedHosts({QStringLiteral("127.0.0.1:%1").arg(server->Port())});
        // Each call is recorded as both arguments joined by '|'. For example, "{A2C33E27}" and
        // "p=1" become "{A2C33E27}|p=1", which the SetFormStyle test expects.
        WebPageCalls().CallFunctionByMain = [this](const QString& a, const QString& b) { byMain << a + QLatin1Char('|') + b; };
    }
    void TearDown() override {
        // Deletes every pop-up, hidden ones too, so the next test's Popup() cannot find a window
        // left over from an earlier test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfrmHTMLPop*>(w))
                delete p;
        // The hook captures this fixture, so it is cleared before the fixture goes away.
        WebPageCalls().CallFunctionByMain = nullptr;
        ShareUserInfo = {};
        Config.reset();
    }

    // The one visible pop-up.
    static TfrmHTMLPop* Popup() {
        // Returns the first visible pop-up among the top-level widgets. Hidden ones are skipped,
        // and it returns null if there is none.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfrmHTMLPop*>(w); p && p->isVisible())
                return p;
        return nullptr;
    }
    static QString Url(TfrmHTMLPop* p) { return p->WebBrowser()->page()->url().toString(); }
    // Polls until the page's URL matches the pattern and document.readyState is "complete". Each
    // script query may take up to 2000 ms. A query that gives no result counts as not loaded.
    // Returns false once LoadTimeoutMs has passed.
    static bool WaitLoaded(TfrmHTMLPop* p, const QString& pattern) {
        const QRegularExpression re(pattern);
        return testsupport::WaitUntil(
            [&] {
                if (!re.match(Url(p)).hasMatch())
                    return false;
                const auto v = webtest::RunJs(p->WebBrowser()->page(), QStringLiteral("document.readyState"), 2000);
                return v && v->toString() == QLatin1String("complete");
            },
            webtest::LoadTimeoutMs);
    }
    // Escapes the URL so that '.', '?' and '&' in it match only themselves inside the patterns.
    QString Re(const QString& s) const { return QRegularExpression::escape(s); }

    static webtest::PageServer* server;
    QStringList byMain;
};

webtest::PageServer* HTMLPopTest::server = nullptr;

TEST_F(HTMLPopTest, AModelessPopupIsSizedByItsPageAndCentred) {
    // With all the extra arguments zero, the pop-up is modeless and its address is left unsigned,
    // as the first case of the signing test shows.
    ShowPopupEx(server->Url(QStringLiteral("/size.htm")), 0, 0, 0, 0, 0);
    TfrmHTMLPop* p = Popup();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowModality(), Qt::NonModal);
    ASSERT_TRUE(WaitLoaded(p, QStringLiteral("^") + Re(server->Url(QStringLiteral("/size.htm"))) + QStringLiteral("$")));
    // The body is 400 x 300; the title bar is part of the window's client area.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return p->size() == QSize(400, 300); }, webtest::ScriptTimeoutMs)) << p->width() << "x" << p->height();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Centred on the primary screen. For example, on a 1920x1080 screen a 400x300 window sits at
    // (760, 390).
    EXPECT_EQ(p->pos(), QPoint((screen.width() - 400) / 2, (screen.height() - 300) / 2));
    EXPECT_EQ(p->Caption(), QStringLiteral("sized"));
}

// On a slow line the pop-up shows the loading page until its page answers;
// the loading page does not size the window.
TEST_F(HTMLPopTest, TheLoadingPageShowsUntilThePageAnswers) {
    const QString path = QStringLiteral("/size.htm");
    ASSERT_TRUE(server->Hold(path));
    ShowPopupEx(server->Url(path), 0, 0, 0, 0, 0);
    TfrmHTMLPop* p = Popup();
    ASSERT_NE(p, nullptr);
    // The result is kept and asserted only after Release. An early ASSERT would return while the
    // request is still held back by the server.
    const bool held = server->WaitHeld(path);
    EXPECT_TRUE(held);
    EXPECT_TRUE(webtest::WaitJsTrue(p->WebBrowser()->page(), QStringLiteral("document.body.innerText.trim() === '数据加载中...'")));
    const QSize before = p->size();
    server->Release(path);
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitLoaded(p, QStringLiteral("^") + Re(server->Url(path)) + QStringLiteral("$")));
    // The size is taken while only the loading page is shown, so it must differ from the 400x300
    // the real page asks for.
    EXPECT_NE(before, QSize(400, 300));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return p->size() == QSize(400, 300); }, webtest::ScriptTimeoutMs));
}

// The title icon is drawn: the pixels of its place on the title bar are
// those of the picture over the title, not the bare title.
TEST_F(HTMLPopTest, TheTitleIconShowsItsPicture) {
    ShowPopupEx(server->Url(QStringLiteral("/size.htm")), 0, 0, 0, 0, 0);
    TfrmHTMLPop* p = Popup();
    ASSERT_NE(p, nullptr);
    auto* icon = p->findChild<QWidget*>(QStringLiteral("imgIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->geometry(), QRect(5, 4, 16, 16));
    EXPECT_TRUE(icon->isVisible());
    const QImage picture = koxr::LayoutPicture(QStringLiteral("POP_ICON"));
    ASSERT_EQ(picture.size(), QSize(16, 16));
    // The title bar is grabbed in RGB32 so that every seen pixel is opaque and can be compared
    // with the picture's fully opaque pixels.
    const QImage shot = icon->parentWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Reference title colour, taken 40 px right of the icon's left edge. That point lies past the
    // 16 px icon, where only the title is drawn.
    const QColor title = shot.pixelColor(icon->x() + 40, icon->y() + 8);
    // Only pixels of the picture with alpha 255 are counted. Each one is compared both with the
    // picture and with the bare title colour.
    int opaque = 0, same = 0, drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (picture.pixelColor(x, y).alpha() == 255) {
                const QColor seen = shot.pixelColor(icon->x() + x, icon->y() + y);
                ++opaque;
                same += seen == picture.pixelColor(x, y);
                drawn += seen != title;
            }
    EXPECT_EQ(same, opaque);
    // More than 64 of the opaque pixels must differ from the title, so a picture coloured like the
    // title would fail here.
    EXPECT_GT(drawn, 16 * 16 / 4);
}

// Each case gives autoLogin, loginType and the pattern the final address must match. Only 1/1 adds
// the signed query. Because the target already holds ?T=1, the signed query is added with '&'.
TEST_F(HTMLPopTest, TheAddressIsSignedOnlyWhenAsked) {
    struct Case {
        int autoLogin, loginType;
        QString pattern;
    };
    const QString target = server->Url(QStringLiteral("/nologin.htm?T=1"));
    const Case cases[] = {
        {0, 2, QStringLiteral("^") + Re(target) + QStringLiteral("$")},
        {1, 0, QStringLiteral("^") + Re(target) + QStringLiteral("$")},
        {1, 1, QStringLiteral("^") + Re(target) + QStringLiteral("&action=vemo&uid=4711&ug=ABCD-EF01&rnd=SESSION9&rtime=\\d+&key=[0-9a-f]{32}&UserID=4711$")},
        // Through the portal: its redirect to the target is not cancelled.
        {1, 2, QStringLiteral("^") + Re(target) + QStringLiteral("$")},
    };
    webtest::RecordingBrowser browser;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoLogin << "/" << c.loginType);
        ShowPopupEx(target, c.autoLogin, c.loginType, 0, 0, 0);
        TfrmHTMLPop* p = Popup();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(WaitLoaded(p, c.pattern)) << Url(p).toStdString();
        // Deleted at once so that the next case's Popup() finds only the new window.
        delete p;
    }
    // The portal page must have been served by at least one case, yet none of the cases sent
    // anything to the outside browser.
    EXPECT_TRUE(server->Served(QStringLiteral("/common/VemoApi.aspx")));
    EXPECT_TRUE(browser.Urls().isEmpty());
}

TEST_F(HTMLPopTest, LaterNavigationsGoToTheOutsideBrowserLowerCased) {
    webtest::RecordingBrowser browser;
    ShowPopupEx(server->Url(QStringLiteral("/links.htm")), 0, 0, 0, 0, 0);
    TfrmHTMLPop* p = Popup();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitLoaded(p, Re(server->Url(QStringLiteral("/links.htm")))));
    // After the first page has loaded, FirstOpen is false, so later navigations are sent out.
    EXPECT_FALSE(p->FirstOpen());
    QWebEnginePage* page = p->WebBrowser()->page();

    webtest::RunJs(page, QStringLiteral("follow(); true"));
    QStringList urls = browser.WaitUrls(1);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], server->Url(QStringLiteral("/other.htm?q=mixed")));

    // A new window from a focused link opens that link, as written.
    webtest::RunJs(page, QStringLiteral("openFromFocused(); true"));
    urls = browser.WaitUrls(2);
    ASSERT_EQ(urls.size(), 2);
    // The focused link's address keeps its case, Blank.htm?Q=1, unlike the earlier follow().
    EXPECT_EQ(urls[1], server->Url(QStringLiteral("/Blank.htm?Q=1")));
    // Without a focused link nothing opens.
    webtest::RunJs(page, QStringLiteral("openUnfocused(); follow(); true"));
    urls = browser.WaitUrls(3);
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[2], server->Url(QStringLiteral("/other.htm?q=mixed")));
    EXPECT_EQ(Url(p), server->Url(QStringLiteral("/links.htm")));
}

TEST_F(HTMLPopTest, SetFormStyleSizesCentresAndFixesTheMinimum) {
    ShowPopupEx(server->Url(QStringLiteral("/external.htm")), 0, 0, 0, 0, 0);
    TfrmHTMLPop* p = Popup();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitLoaded(p, Re(server->Url(QStringLiteral("/external.htm")))));
    // SetFormStyle's first two numbers give height 300 and width 400. The window adds 2 px each
    // way plus the title height to the height. For example, a 24 px title gives 402x326.
    const QSize want(400 + 2, 300 + p->TitleHeight() + 2);
    webtest::RunJs(p->WebBrowser()->page(), QStringLiteral("run('SetFormStyle', [300, 400, 0, 0]); true"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return p->size() == want; }, webtest::ScriptTimeoutMs)) << p->width() << "x" << p->height();
    EXPECT_EQ(p->minimumSize(), want);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(p->pos(), QPoint((screen.width() - want.width()) / 2, (screen.height() - want.height()) / 2));

    // The pop-up's own requests: a module by the main client's way, the browser.
    webtest::RecordingBrowser browser;
    // ExecModule goes to the main client's hook, and OpenBrowse goes to the recording browser.
    webtest::RunJs(p->WebBrowser()->page(), QStringLiteral("run('ExecModule', ['{A2C33E27}', 'p=1']); run('OpenBrowse', ['http://www.kez.example/x', 0]); true"));
    EXPECT_EQ(byMain, QStringList{QStringLiteral("{A2C33E27}|p=1")});
    EXPECT_EQ(browser.WaitUrls(1), QStringList{QStringLiteral("http://www.kez.example/x")});
}

TEST_F(HTMLPopTest, ClosingEnablesEveryForm) {
    QWidget other;
    other.setObjectName(QStringLiteral("frmOther"));
    other.show();
    for (const char* how : {"escape", "script", "close"}) {
        SCOPED_TRACE(how);
        ShowPopupEx(server->Url(QStringLiteral("/external.htm")), 0, 0, 0, 0, 0);
        // A QPointer is used because closing deletes the pop-up, and the wait below checks for
        // that.
        QPointer<TfrmHTMLPop> p = Popup();
        ASSERT_TRUE(p);
        ASSERT_TRUE(WaitLoaded(p, Re(server->Url(QStringLiteral("/external.htm")))));
        // The page disables every other form.
        webtest::RunJs(p->WebBrowser()->page(), QStringLiteral("run('SetFormStyle', [100, 100, 1, 0]); true"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !units::FormEnabled(&other); }, webtest::ScriptTimeoutMs));
        EXPECT_TRUE(units::FormEnabled(p));
        if (std::string(how) == "escape") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Escape is sent to the view's focus proxy, the widget that receives the page's keys.
            QCoreApplication::sendEvent(p->WebBrowser()->focusProxy(), &esc);
        } else if (std::string(how) == "script") {
            webtest::RunJs(p->WebBrowser()->page(), QStringLiteral("window.close(); true"));
        } else {
            p->close();
        }
        // Closing must destroy the pop-up before frmOther is checked to be enabled again.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return p.isNull(); }, webtest::ScriptTimeoutMs));
        EXPECT_TRUE(units::FormEnabled(&other));
    }
}

TEST_F(HTMLPopTest, ShowPopupIsModalAndSigned) {
    // ShowPopup returns the window, which is application-modal and signed. Only the start of the
    // signed query is matched.
    QPointer<TfrmHTMLPop> p = ShowPopup(server->Url(QStringLiteral("/size.htm")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(WaitLoaded(p, QStringLiteral("^") + Re(server->Url(QStringLiteral("/size.htm?action=vemo&uid=4711&")))));
    p->close();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return p.isNull(); }, webtest::ScriptTimeoutMs));
}

TEST_F(HTMLPopTest, ClosingWhileABoxIsOpenDoesNotCrash) {
    ShowPopupEx(server->Url(QStringLiteral("/external.htm")), 0, 0, 0, 0, 0);
    QPointer<TfrmHTMLPop> p = Popup();
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitLoaded(p, Re(server->Url(QStringLiteral("/external.htm")))));
    QPointer<QWebEnginePage> page = p->WebBrowser()->page();
    // Closes the pop-up from inside the message box's handling. The QPointer guard skips the close
    // if the pop-up is already gone.
    webtest::BoxAnswerer closePopup([&](QMessageBox*) {
        if (p)
            p->close();
    });
    // runJavaScript is fired without waiting for a result, since the script leads to a message box
    // that is still open while the box handler runs.
    page->runJavaScript(QStringLiteral("run('DoShowMsg', ['close me', 2]);"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return closePopup.Seen(); }, webtest::ScriptTimeoutMs));
    EXPECT_TRUE(testsupport::WaitUntil([] { return webtest::OpenMessageBox() == nullptr; }, webtest::ScriptTimeoutMs));
    // Both the pop-up and its page must be destroyed once the box has been dismissed.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return p.isNull() && page.isNull(); }, webtest::ScriptTimeoutMs));
}

}  // namespace
