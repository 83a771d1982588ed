// VemoBrowser's window in this process on the offscreen platform, showing
// pages of the stand-in platform (a real HTTP server on 127.0.0.1) with the
// user's block held as the main client holds it.
#include "../shell/PlatformSimSupport.h"
#include "ServerListFile.h"
#include "SignOnKey.h"
#include "WebTestSupport.h"

#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "Units/uExternalContainer.h"
#include "browser/uBrowserCommandLine.h"
#include "browser/uBrowserEvents.h"
#include "browser/ufmMain.h"
#include "platform/Ansi.h"
#include "platform/NamedEvent.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "LogCapture.h"

#include <cstring>

using namespace browser;

namespace {

// Runs the browser's main window (TfmMain) in this process against a platform-sim HTTP server that
// serves the pages PageFolder writes. The tests check what reaches the page, what the window
// shows, and which URLs it passes to StartBrowser. Each test builds the form from a command line
// made by Args or UserArgs and calls FormCreate before showing it. It then waits for the page with
// ShowAndLoad, and TearDown deletes the form. Tests that need the user's block create it with
// HoldBlock before the form. The replaced StartBrowser appends to opened, and LogCapture catches
// the refusal lines that prove a link went nowhere. WaitMs bounds each wait at 20 seconds.
constexpr int WaitMs = 20000;

// The kox link carries a query joined by &amp; and non-ASCII text; the signed URL later shows that
// & as %26. The away link's path starts with a dot, so joining it to a host would run into another
// name; the test at 416 expects that to be refused. The script counts mousedown events per button
// in window.downs and adds 100 to slot 2 on any contextmenu event. A right click that reaches the
// page in either form therefore shows up.
const char PageHtml[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>报价中心</title></head>
<body><p>page</p>
<a id="kox" href="vemoopen:kox,/Shop/Index.aspx?ID=7&amp;t=报价">kox</a>
<a id="away" href="vemoopen:kox,.evil.example/x">away</a>
<a id="blank" target="_blank" href="/other.html?via=blank">blank</a>
<a id="blankkox" target="_blank" href="vemoopen:kox,/Shop/Index.aspx?ID=8">blankkox</a>
<script>
  window.downs = [0, 0, 0];
  document.addEventListener('mousedown', function (e) { window.downs[e.button]++; });
  document.addEventListener('contextmenu', function () { window.downs[2] += 100; });
</script></body></html>)";

// A frame that asks for a platform link, in the way its address's fragment names.
const char FrameHtml[] = R"(<!doctype html><html><body><script>
  var id = /[0-9]+$/.exec(location.hash)[0], how = location.hash.slice(1, -id.length);
  var link = 'vemoopen:kox,/Shop/Index.aspx?ID=' + id, holding = '/other.html?go=' + link;
  if (how === 'self') location.href = link;
  if (how === 'open') window.open(link);
  if (how === 'holding') location.href = holding;
  if (how === 'openholding') window.open(holding);
</script></body></html>)";

// The page files of one test, served by platform-sim.
class PageFolder {
public:
    // Writes page.html, frame.html, style.css and untitled.html into the temporary folder. They
    // stay there for as long as the PageFolder lives, which is the whole test, because the fixture
    // owns it.
    PageFolder() {
        QFile f(FDir.filePath(QStringLiteral("page.html")));
        f.open(QIODevice::WriteOnly);
        f.write(PageHtml);
        QFile frame(FDir.filePath(QStringLiteral("frame.html")));
        frame.open(QIODevice::WriteOnly);
        frame.write(FrameHtml);
        // A style sheet that asks for a platform link as a picture.
        QFile style(FDir.filePath(QStringLiteral("style.css")));
        style.open(QIODevice::WriteOnly);
        // The picture's ID=26 is the one the "foreign style sheet's picture" case expects to see
        // refused once this sheet is loaded from another origin.
        style.write("body { background-image: url('vemoopen:kox,/Shop/Index.aspx?ID=26'); }");
        QFile untitled(FDir.filePath(QStringLiteral("untitled.html")));
        untitled.open(QIODevice::WriteOnly);
        // The page has no title element, and it sets window.done so a test can tell that its
        // script has run.
        untitled.write("<!doctype html><html><body><script>window.done = 1;</script></body></html>");
    }
    // This is the root folder handed to platform-sim as --root, so every sim started with it
    // serves these same four files.
    QString Path() const { return FDir.path(); }

private:
    // QTemporaryDir removes the folder and its files when it is destroyed, so no page outlives its
    // test.
    QTemporaryDir FDir;
};

// Builds the sign-on key the test expects at the end of a signed URL, from the block's user id,
// GUID text, server time and IeRnd. The test at 409 compares the whole URL with this key appended,
// so any change in how the block fields are read shows up there.
QString SignOnKeyAsThePortal(const units::TShareUser& user) {
    return testsupport::ExpectedSignOnKey(user.Userid, units::ShareText(user.UserGUID), user.ServerTime,
                                          units::ShareText(user.IeRnd));
}

class BrowserWindow : public ::testing::Test {
protected:
    // EnsureWebApp runs before any form creates a web view. Clearing the trusted hosts keeps a
    // host trusted in one test from making another test's outside page count as trusted.
    void SetUp() override {
        webtest::EnsureWebApp();
        // Only what the window itself trusts.
        units::SetTrustedHosts({});
    }
    // form is a QPointer, so data() is null if the window has already deleted itself, as in the
    // close test, and the delete is then a no-op. Sending the deferred deletes now finishes the
    // teardown before the fixture's sim and runtime directory go away.
    void TearDown() override {
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the page goes with its window
    }

    // The command line is the program path, then "1", then the page URL, then the extra values.
    // The tests read the first two extras as width and height and the third as the title, for
    // example 500 and 300 giving a 500x300 window.
    QStringList Args(const QString& url, QStringList more = {}) const {
        return QStringList{QStringLiteral("/opt/pimbo/VemoBrowser"), QStringLiteral("1"), url} + more;
    }
    // Nine values follow the program path. With these, FormCreate looks for the user's block and
    // refuses to start without it, as the nine-parameter test shows. The block name in HoldBlock
    // joins 10001, the name and the final 1 with underscores, so changing a value here needs the
    // same change there.
    QStringList UserArgs(const QString& url) const {
        return Args(url, {QStringLiteral("640"), QStringLiteral("480"), QStringLiteral("报价"), QStringLiteral("1"),
                          QStringLiteral("10001"), QString::fromUtf8("张三"), QStringLiteral("1")});
    }
    // The block as the main client fills it, by default with the stand-in as its hosts.
    std::unique_ptr<units::TVemoMemory> HoldBlock(QString host = {}) {
        // The block lives only as long as the returned pointer, so each test keeps it in a local
        // for its whole run.
        auto block = std::make_unique<units::TVemoMemory>();
        // The name must be the one the window derives from UserArgs. The 1280 bytes are also the
        // length the test at 393 compares before and after FormCreate.
        block->Init(platform::ToAnsi(QString::fromUtf8("10001_张三_1")), 1280, "VEMO");
        units::TShareUser* u = block->DataPointer();
        u->Userid = 10001;
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1:%1").arg(sim.Port());
        // All three host fields get the same value. A test that passes b2b.kez.invalid can
        // therefore tell a signed link's host from the page's host.
        units::SetShareText(u->VemoWeb, host);
        units::SetShareText(u->VemoKox, host);
        units::SetShareText(u->VemoMiniWebHost, host);
        // These three values come back verbatim in the signed URL checked at 409: ug=9b2f-ab,
        // rnd=482913 and rtime=1765000123.
        units::SetShareText(u->UserGUID, QStringLiteral("9b2f-ab"));
        units::SetShareText(u->IeRnd, QStringLiteral("482913"));
        u->ServerTime = 1'765'000'123;
        return block;
    }
    // Returns false only if, after WaitMs, the progress panel is still visible and the browser
    // panel still lies under it.
    bool ShowAndLoad() {
        form->show();
        return testsupport::WaitUntil([&] { return !form->ProgressPanel()->isVisible() || Revealed(); }, WaitMs);
    }
    // Qt stacks siblings in the order of the children list, later ones on top. The panel sitting
    // at a lower index than the browser's container means the container is drawn over it.
    bool Revealed() const {
        // The progress panel has gone behind the browser panel.
        const QObjectList& children = form->children();
        return children.indexOf(form->ProgressPanel()) < children.indexOf(form->Browser()->parent());
    }
    // Runs the script in the page and returns its last value. With no answer it returns a fixed
    // text rather than an empty QVariant. Otherwise a check such as the empty GetKeyValue at 257
    // could pass when the page never answered.
    QVariant Js(const QString& script) {
        const auto v = webtest::RunJs(form->Browser()->page(), script);
        return v ? *v : QVariant(QStringLiteral("<no answer>"));
    }

    // Sends the page to the test page at that host and port and waits until it is there.
    bool GoTo(const QString& host, int port) {
        // The script ends in 1 so it yields a value. The navigation itself happens after Js
        // returns, which is why the waits below are needed.
        Js(QStringLiteral("location.href = 'http://%1:%2/page.html'; 1").arg(host).arg(port));
        // The URL changes before the new document is ready, so the wait also needs the kox element
        // of the new page.
        return testsupport::WaitUntil(
                   [&] { return form->Browser()->url().host() == host && form->Browser()->url().port() == port; },
                   WaitMs) &&
               webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('kox')"));
    }
    // The page's automation object works and its platform link opens
    // signed, at the host of the block (as HoldBlock("b2b.kez.invalid") fills it).
    void ExpectTrustedPage() {
        // Cleared so that the check at 157 looks only at the URL this click produces.
        opened.clear();
        // The set and the get run in one script. The value read is the one just stored by this
        // trusted page.
        EXPECT_EQ(Js(QStringLiteral("window.external.SetKeyValue('k', 'trusted'); window.external.GetKeyValue('k')"))
                      .toString(),
                  QStringLiteral("trusted"));
        EXPECT_EQ(Js(QStringLiteral("window.external.DoShowMsg('x', 3)")).toInt(), 1);
        Js(QStringLiteral("document.getElementById('kox').click(); 1"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !opened.isEmpty(); }, WaitMs));
        // The expected host is the block's, not the page's. The block was filled with
        // b2b.kez.invalid, so this shows the signing uses the block's host.
        EXPECT_TRUE(opened.value(0).startsWith(QStringLiteral("http://b2b.kez.invalid/common/VemoApi.aspx?")))
            << opened.value(0).toStdString();
    }
    // The page's automation object does nothing and its platform link is refused.
    void ExpectOutsidePage() {
        opened.clear();
        // The size is captured so the SetFormStyle call below can be shown to have changed
        // nothing.
        const QSize size = form->size();
        // The key is stored from the C++ side, so a page that could read it would see "secret".
        // The take() at 173 both checks the value is unchanged and removes it before later tests.
        units::WebKeyValues().insert(QStringLiteral("secret"), {QStringLiteral("secret"), QStringLiteral("s")});
        // String() turns an undefined result into the text "undefined". That distinguishes a
        // silent method from one that returns an empty value.
        EXPECT_EQ(Js(QStringLiteral("String(window.external.GetKeyValue('secret'))")).toString(), QStringLiteral("undefined"));
        EXPECT_EQ(Js(QStringLiteral("String(window.external.DoShowMsg('x', 3))")).toString(), QStringLiteral("undefined"));
        Js(QStringLiteral("window.external.SetFormStyle(100, 100, 0, 1); 1"));
        // The capture starts before the click so that the refusal line, logged asynchronously,
        // cannot be missed.
        testsupport::LogCapture log;  // the window logs every link it refuses
        Js(QStringLiteral("document.getElementById('kox').click(); 1"));
        ASSERT_TRUE(log.Wait(QStringLiteral("link refused from an outside page: vemoopen:kox,"), WaitMs));
        EXPECT_TRUE(opened.isEmpty());
        // Unchanged after the SetFormStyle(100, 100, 0, 1) call above, so an outside page cannot
        // resize the window.
        EXPECT_EQ(form->size(), size);
        EXPECT_EQ(units::WebKeyValues().take(QStringLiteral("secret")).KeyValue, QStringLiteral("s"));
    }

    // Members are built in declaration order. pages must come before sim, because sim's argument
    // reads pages.Path().
    testsupport::ScopedRuntimeDir runtime;
    PageFolder pages;
    simtest::PlatformSim sim{{QStringLiteral("--root"), pages.Path()}};
    // A QPointer so that tests can detect the window deleting itself, and TearDown does not delete
    // it twice.
    QPointer<TfmMain> form;
    // This is filled only by the StartBrowser lambdas the tests install, so every URL that would
    // have gone to the outside browser lands here.
    QStringList opened;
};

TEST_F(BrowserWindow, WithoutTheUserShowsThePageItsSizeAndTitle) {
    // Only width and height follow the URL, so there are no user values and the window never looks
    // for the block. ShareUserInfo at 195 is null.
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html")), {QStringLiteral("500"), QStringLiteral("300")}), nullptr);
    // Replacing StartBrowser keeps anything from launching and records the URL instead. Returning
    // true reports the start as done.
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    EXPECT_EQ(form->size(), QSize(500, 300));
    // Before the page loads, the title is MainCaption. The checks after ShowAndLoad show that the
    // page's own title then replaces it.
    EXPECT_EQ(form->windowTitle(), QLatin1String(MainCaption));
    ASSERT_TRUE(ShowAndLoad());
    EXPECT_TRUE(Revealed());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return form->TitleText() == QString::fromUtf8("报价中心"); }, WaitMs));
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("报价中心"));
    // The window adds a break-all word-break style to the body of the loaded page. The test waits
    // for it, since that happens after load.
    EXPECT_TRUE(webtest::WaitJsTrue(form->Browser()->page(),
                                    QStringLiteral("document.body.style.cssText.indexOf('break-all') >= 0")));
    EXPECT_EQ(form->ShareUserInfo(), nullptr);

    // Without the block a link of the platform's scheme goes nowhere.
    testsupport::LogCapture log;  // the window logs every link it refuses
    Js(QStringLiteral("document.getElementById('kox').click(); 1"));
    ASSERT_TRUE(log.Wait(QStringLiteral("link refused without the user's block: vemoopen:kox,/Shop/Index.aspx"), WaitMs));
    EXPECT_TRUE(opened.isEmpty());
    // The URL is unchanged, so the refused link did not navigate the view either.
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));
}

TEST_F(BrowserWindow, PageWithoutTitleKeepsTheGivenTitle) {
    // The third extra value is the given title. untitled.html has none of its own, so this one
    // must stay.
    form = new TfmMain(Args(sim.Url(QStringLiteral("/untitled.html")),
                            {QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("报价")}),
                       nullptr);
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("window.done === 1")));
    // One more round trip to the page gives any title change caused by the load time to arrive
    // before the checks.
    Js(QStringLiteral("1"));
    EXPECT_EQ(form->TitleText(), QString::fromUtf8("报价"));
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("报价"));
}

TEST_F(BrowserWindow, MarkupInATitleShowsAsItsText) {
    const QString given = QStringLiteral("<b>1</b>");
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html")),
                            {QStringLiteral("500"), QStringLiteral("300"), given}),
                       nullptr);
    ASSERT_TRUE(form->FormCreate());
    // lblTitle is the label that shows TitleText in the window's title bar.
    const auto* label = form->findChild<QLabel*>(QStringLiteral("lblTitle"));
    ASSERT_NE(label, nullptr);
    // Shown as markup, the text would be one bold digit, far narrower.
    const auto shownWhole = [&](const QString& text) {
        // The label's preferred width is at least the plain-text width of the whole string.
        // Rendered as rich text, "<b>1</b>" would be one bold digit and fail this.
        return label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text);
    };
    EXPECT_TRUE(shownWhole(given));

    ASSERT_TRUE(ShowAndLoad());
    const QString fromPage = QString::fromUtf8("<img src=\"x.png\">报价<br>中心");
    // The page sets a title holding tag-like text. It must reach TitleText and the window title
    // unchanged, tags included.
    Js(QStringLiteral("document.title = %1; 1").arg(QStringLiteral("'<img src=\"x.png\">报价<br>中心'")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form->TitleText() == fromPage; }, WaitMs));
    EXPECT_TRUE(shownWhole(fromPage));
    EXPECT_EQ(form->windowTitle(), fromPage);
}

TEST_F(BrowserWindow, PagesGetTheFirstThirteenMethodsWithTheirEffects) {
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html"))), nullptr);
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    // OpenURL is the last of the thirteen names, so its presence means the automation object is in
    // place.
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!window.external.OpenURL")));

    // These thirteen names must exist as functions.
    for (const char* name : {"DoShowMsg", "SetFormStyle", "SetKeyValue", "GetKeyValue", "OpenBrowse", "GetTimeOut",
                             "GotoPage", "Comment", "DeleteMsg", "Reply", "ViewImage", "Talk", "OpenURL"})
        EXPECT_EQ(Js(QStringLiteral("typeof window.external.%1").arg(QLatin1String(name))).toString(),
                  QStringLiteral("function"))
            << name;
    // These seven names must not exist at all on a page.
    for (const char* name : {"ShowCarte", "ExecModule", "OpenURLEx", "AddFriend", "CloseMainForm", "Execute", "ShowCard"})
        EXPECT_EQ(Js(QStringLiteral("typeof window.external.%1").arg(QLatin1String(name))).toString(),
                  QStringLiteral("undefined"))
            << name;

    EXPECT_EQ(Js(QStringLiteral("window.external.SetKeyValue('k', 'v1'); window.external.GetKeyValue('k')")).toString(),
              QStringLiteral("v1"));
    // Pins that a value set by an earlier script is not returned by GetKeyValue in this later
    // script.
    EXPECT_EQ(Js(QStringLiteral("window.external.GetKeyValue('k')")).toString(), QString());
    // Type 3 answers 1 here with no BoxAnswerer in place.
    EXPECT_EQ(Js(QStringLiteral("window.external.DoShowMsg('x', 3)")).toInt(), 1);
    EXPECT_EQ(Js(QStringLiteral("window.external.OpenBrowse('http://h/p', 1); 'ok'")).toString(), QStringLiteral("ok"));

    EXPECT_FALSE(form->CanReSize());
    Js(QStringLiteral("window.external.SetFormStyle(300, 400, 0, 1); 1"));
    // Pins the exact window size and the new minimum size that SetFormStyle(300, 400, 0, 1) gives.
    // The call also turns resizing on, as 264 shows.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return form->size() == QSize(402, 327); }, WaitMs));
    EXPECT_TRUE(form->CanReSize());
    EXPECT_EQ(form->minimumSize(), QSize(402, 327));
}

TEST_F(BrowserWindow, MessagesAskTheUserAndTheOtherMethodsDoNothingHere) {
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!window.external.OpenURL")));

    // The page waits for the user's answer and gets it.
    const auto click = [](QMessageBox::ButtonRole role) {
        // Presses every button of the box that has the given role. Each entry in the table below
        // thus picks the user's answer.
        return [role](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == role)
                    b->click();
        };
    };
    // Message type 1 answered with OK gives 1. Type 2 gives 1 for Yes and 0 for No.
    const struct {
        int dlgType;
        std::function<void(QMessageBox*)> answer;
        int result;
    } boxes[] = {
        {1, click(QMessageBox::AcceptRole), 1},
        {2, click(QMessageBox::YesRole), 1},
        {2, click(QMessageBox::NoRole), 0},
    };
    for (const auto& b : boxes) {
        // Set up before the call because DoShowMsg blocks the script until the box is answered.
        // Without the answerer the Js call would wait out its time.
        webtest::BoxAnswerer answer(b.answer, WaitMs);
        EXPECT_EQ(Js(QStringLiteral("window.external.DoShowMsg('报价已提交', %1)").arg(b.dlgType)).toInt(), b.result)
            << b.dlgType;
        EXPECT_TRUE(answer.Seen());
        EXPECT_EQ(answer.Text(), QString::fromUtf8("报价已提交"));
    }
    // A message is shown as it is written, not read as markup.
    const QString marked = QStringLiteral("<b>1</b> < 2");
    // textWidth must also be above zero at 314, so a missing label or empty text cannot pass the
    // width check trivially.
    int shownWidth = 0, textWidth = 0;
    webtest::BoxAnswerer answer(
        [&](QMessageBox* box) {
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shownWidth = label->sizeHint().width();
                textWidth = label->fontMetrics().horizontalAdvance(marked);
            }
            box->accept();
        },
        WaitMs);
    // The marked text has no quote, so it fits inside the single-quoted JS string unchanged.
    Js(QStringLiteral("window.external.DoShowMsg('%1', 1)").arg(marked));
    ASSERT_TRUE(answer.Seen());
    EXPECT_GE(shownWidth, textWidth);
    EXPECT_GT(textWidth, 0);

    // Nothing in this window receives the other calls: no outside browser,
    // no other page, no other window, the same size.
    const QString url = sim.Url(QStringLiteral("/other.html"));
    const QSize size = form->size();
    // All the calls run in one script that ends in 'called'. Getting that value back shows none of
    // them threw.
    EXPECT_EQ(Js(QStringLiteral("var u = '%1', x = window.external;"
                                "x.OpenBrowse(u, 1); x.OpenBrowse(u, 0); x.OpenURL(u); x.ViewImage(u); x.GotoPage(2);"
                                "x.Comment(1, u, 1); x.Reply(1, u, 'u'); x.DeleteMsg(1); x.Talk(5); x.GetTimeOut(1);"
                                "'called'")
                     .arg(url))
                  .toString(),
              QStringLiteral("called"));
    // An extra round trip gives anything the calls above posted time to happen before the checks.
    Js(QStringLiteral("1"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));
    // Counting requests at the server shows other.html was never fetched. A blocked load would
    // still have left a request.
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/other.html")), 0);
    EXPECT_EQ(form->size(), size);
    // No other top-level window, such as a second browser or a viewer, was left visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(w == form || !w->isVisible()) << w->metaObject()->className();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(BrowserWindow, ThePageNamedOnTheCommandLineIsTrustedAndPagesOfOtherOriginsAreNot) {
    // The block names other hosts than the one of the page the client names.
    auto block = HoldBlock(QStringLiteral("b2b.kez.invalid"));
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('kox')")));
    ASSERT_NO_FATAL_FAILURE(ExpectTrustedPage());

    // The same server under another name is another origin.
    ASSERT_TRUE(GoTo(QStringLiteral("localhost"), sim.Port()));
    ASSERT_NO_FATAL_FAILURE(ExpectOutsidePage());
}

TEST_F(BrowserWindow, HostsOfTheInstallationsServerListsAreTrustedAndOriginsNamedNowhereAreNot) {
    // The block and the command line name other origins than the list does.
    auto block = HoldBlock(QStringLiteral("b2b.kez.invalid"));
    // A second server on another port serves the same files. That gives an origin named in neither
    // the block, the command line nor the server list.
    simtest::PlatformSim nowhere{{QStringLiteral("--root"), pages.Path()}};
    QTemporaryDir installation;
    // The list names localhost at this sim's port, an origin that neither the block nor the
    // command line names.
    ASSERT_TRUE(testsupport::WriteServerList(installation.path(), {QStringLiteral("localhost:%1").arg(sim.Port())}));
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    // Set before FormCreate and before any page is loaded.
    form->InstallationFolder = installation.path();
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());

    ASSERT_TRUE(GoTo(QStringLiteral("localhost"), sim.Port()));
    ASSERT_NO_FATAL_FAILURE(ExpectTrustedPage());
    // The same page, now at the other sim's port, is named nowhere and must be outside.
    ASSERT_TRUE(GoTo(QStringLiteral("localhost"), nowhere.Port()));
    ASSERT_NO_FATAL_FAILURE(ExpectOutsidePage());
}

TEST_F(BrowserWindow, AllNineParametersWithoutTheBlockRefuseBeforeThePage) {
    QRect shown;
    // Set up before the form because FormCreate shows the warning box at once. The handler records
    // where the box was placed, then accepts it.
    webtest::BoxAnswerer answer(
        [&](QMessageBox* box) {
            shown = box->frameGeometry();
            box->accept();
        },
        WaitMs);
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    // FormCreate returns false when UserArgs is given but no block exists under the derived name.
    EXPECT_FALSE(form->FormCreate());
    // On the screen's centre, not on the window that is never shown.
    EXPECT_EQ(shown.center(), QGuiApplication::primaryScreen()->availableGeometry().center()) << shown.x() << "," << shown.y();
    EXPECT_TRUE(answer.Seen());
    EXPECT_EQ(answer.Title(), QString::fromUtf8("警告"));
    EXPECT_EQ(answer.Text(), QString::fromUtf8("请从Pimbo中启动!"));
    EXPECT_FALSE(form->isVisible());
    // The URL is empty and 388 counts no request, so the page is not even asked for behind the
    // warning.
    EXPECT_TRUE(form->Browser()->url().isEmpty()) << "the page is not asked for behind the box";
    EXPECT_EQ(form->VemoShare(), nullptr);
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/page.html")), 0);
}

TEST_F(BrowserWindow, WithTheBlockLinksOpenSignedOutsideAndTheBlockStaysAsItWas) {
    auto block = HoldBlock();
    // A snapshot of all 1280 bytes, compared after FormCreate to show the window only reads the
    // block.
    const QByteArray before(reinterpret_cast<const char*>(block->DataPointer()), 1280);
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_NE(form->ShareUserInfo(), nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block->DataPointer()), 1280), before)
        << "the browser writes nothing into the block";
    EXPECT_EQ(form->size(), QSize(640, 480));
    EXPECT_EQ(form->TitleText(), QString::fromUtf8("报价"));
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('kox')")));

    Js(QStringLiteral("document.getElementById('kox').click(); 1"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !opened.isEmpty(); }, WaitMs));
    const units::TShareUser& u = *block->DataPointer();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(sim.Port());
    // The target keeps its raw text, but its & becomes %26. A plain & would split the signed URL's
    // own query into a new parameter.
    EXPECT_EQ(opened.value(0), QStringLiteral("http://") + host +
                                   QStringLiteral("/common/VemoApi.aspx?action=vemo&uid=10001&ug=9b2f-ab&rnd=482913"
                                                  "&rtime=1765000123&key=") +
                                   SignOnKeyAsThePortal(u) + QStringLiteral("&gourl=http://") + host +
                                   QStringLiteral("/Shop/Index.aspx?ID=7%26t=报价"));
    // A link whose path would leave its host is not signed for.
    testsupport::LogCapture log;  // the window logs every link it refuses
    // The away link's path joined to the host would leave that host, so it is refused and nothing
    // more is opened.
    Js(QStringLiteral("document.getElementById('away').click(); 1"));
    ASSERT_TRUE(log.Wait(QStringLiteral("link refused, it leaves its host: vemoopen:kox,.evil.example/x"), WaitMs));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));
}

TEST_F(BrowserWindow, NewWindowsOpenInTheOutsideBrowserAndTheirLinksAsThePagesOwn) {
    auto block = HoldBlock();
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('blankkox')")));

    const QString signedPrefix = QStringLiteral("http://127.0.0.1:%1/common/VemoApi.aspx?action=vemo&uid=10001").arg(sim.Port());
    const QString gourl = QStringLiteral("&gourl=http://127.0.0.1:%1/Shop/Index.aspx?ID=").arg(sim.Port());
    const struct {
        const char* how;
        QString script;
        // A case with an empty end matches any URL, since every string ends with an empty one.
        QString start;  // of the URL the outside browser gets
        QString end;
    } cases[] = {
        {"link to a new window", QStringLiteral("document.getElementById('blank').click()"),
         sim.Url(QStringLiteral("/other.html?via=blank")), QString()},
        {"window.open", QStringLiteral("window.open('/other.html?via=open', 'w')"),
         sim.Url(QStringLiteral("/other.html?via=open")), QString()},
        {"platform link to a new window", QStringLiteral("document.getElementById('blankkox').click()"), signedPrefix,
         gourl + QStringLiteral("8")},
        {"window.open of a platform link", QStringLiteral("window.open('vemoopen:kox,/Shop/Index.aspx?ID=9')"),
         signedPrefix, gourl + QStringLiteral("9")},
    };
    // opened is cleared per case, so each check sees only the one URL that case produced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        opened.clear();
        Js(c.script + QStringLiteral("; 1"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !opened.isEmpty(); }, WaitMs));
        EXPECT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened.value(0).startsWith(c.start)) << opened.value(0).toStdString();
        EXPECT_TRUE(opened.value(0).endsWith(c.end)) << opened.value(0).toStdString();
    }
    // The window fetches nothing for new windows. Both the plain pages and the /Shop/ targets go
    // only to the outside browser.
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/other.html")), 0) << "new windows load nothing here";
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/Shop/")), 0);
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(w == form || !w->isVisible()) << w->metaObject()->className();
}

TEST_F(BrowserWindow, AFrameOfAnotherOriginGetsNoSignedLinkWhileThePagesOwnLinkSigns) {
    auto block = HoldBlock();
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('kox')")));

    const QString foreign = QStringLiteral("http://localhost:%1").arg(sim.Port());
    // The link is percent-encoded into the to= parameter. The sim's redirect then sends the frame
    // to the platform link itself.
    const QString redirect = foreign + QStringLiteral("/__sim/redirect?to=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("vemoopen:kox,/Shop/Index.aspx?ID=16")));
    const struct {
        const char* how;
        QString frame;
        QString refused;  // what the log says of it
    } cases[] = {
        {"the frame goes to the link", foreign + QStringLiteral("/frame.html#self11"),
         QStringLiteral("link refused from an outside page: vemoopen:kox,/Shop/Index.aspx?ID=11")},
        {"the frame opens the link in a new window", foreign + QStringLiteral("/frame.html#open12"),
         QStringLiteral("link refused from an outside page: vemoopen:kox,/Shop/Index.aspx?ID=12")},
        {"the frame goes to an address holding the link", foreign + QStringLiteral("/frame.html#holding13"),
         QStringLiteral("link refused from an outside page: ") + foreign + QStringLiteral("/other.html?go=vemoopen:kox,")},
        {"the frame opens an address holding the link", foreign + QStringLiteral("/frame.html#openholding14"),
         QStringLiteral("link refused from an outside page: ") + foreign + QStringLiteral("/other.html?go=vemoopen:kox,")},
        {"the page's frame is redirected to the link", redirect,
         QStringLiteral("link refused after a redirect: vemoopen:kox,/Shop/Index.aspx?ID=16")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        testsupport::LogCapture log;
        Js(QStringLiteral("var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f); 1").arg(c.frame));
        // On failure, all captured lines are printed to show which refusal came instead.
        EXPECT_TRUE(log.Wait(c.refused, WaitMs)) << log.Taken().join(QLatin1Char('\n')).toStdString();
    }
    // A fixed pause of 300 ms, so that a late StartBrowser call from any frame would still show up
    // in opened.
    testsupport::WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sim.CountRequests(QStringLiteral("/other.html")), 0);
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));

    // The page's own link still opens signed.
    Js(QStringLiteral("document.getElementById('kox').click(); 1"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !opened.isEmpty(); }, WaitMs));
    EXPECT_TRUE(opened.value(0).startsWith(QStringLiteral("http://127.0.0.1:%1/common/VemoApi.aspx?").arg(sim.Port())))
        << opened.value(0).toStdString();
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));
}

TEST_F(BrowserWindow, RequestsThatAreNoNavigationOpenNothingWhileThePagesClickedLinkSigns) {
    auto block = HoldBlock();
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    form->StartBrowser = [this](const QString& url, QString*) { opened << url; return true; };
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!document.getElementById('kox')")));

    const QString foreign = QStringLiteral("http://localhost:%1").arg(sim.Port());
    // Each case uses its own ID, so the refusal line awaited names the exact request that case
    // made.
    const auto link = [](int id) { return QStringLiteral("vemoopen:kox,/Shop/Index.aspx?ID=%1").arg(id); };
    const auto redirectTo = [&](int id) {
        return foreign + QStringLiteral("/__sim/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(link(id)));
    };
    const auto add = [](const QString& tag, const QString& attribute, const QString& url) {
        return QStringLiteral("var e = document.createElement('%1'); e.%2 = '%3'; document.body.appendChild(e)")
            .arg(tag, attribute, url);
    };
    const struct {
        const char* how;
        int id;
        QString script;
    } cases[] = {
        {"a picture", 21, add(QStringLiteral("img"), QStringLiteral("src"), link(21))},
        {"a picture made by script", 22, QStringLiteral("new Image().src = '%1'").arg(link(22))},
        {"a prefetch", 23, QStringLiteral("var e = document.createElement('link'); e.rel = 'prefetch'; e.href = '%1';"
                                          "document.head.appendChild(e)").arg(link(23))},
        {"a foreign picture's redirect", 24, add(QStringLiteral("img"), QStringLiteral("src"), redirectTo(24))},
        {"a page style's picture", 25,
         QStringLiteral("document.getElementById('kox').style.backgroundImage = \"url('%1')\"").arg(link(25))},
        {"a foreign style sheet's picture", 26,
         QStringLiteral("var e = document.createElement('link'); e.rel = 'stylesheet'; e.href = '%1/style.css';"
                        "document.head.appendChild(e)").arg(foreign)},
        {"a foreign script's redirect", 27, add(QStringLiteral("script"), QStringLiteral("src"), redirectTo(27))},
        {"a foreign sound's redirect", 28, add(QStringLiteral("audio"), QStringLiteral("src"), redirectTo(28)) +
                                               QStringLiteral("; e.preload = 'auto'; e.load()")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        testsupport::LogCapture log;
        Js(c.script + QStringLiteral("; 1"));
        const QString refused = QStringLiteral("link refused, not a navigation: ") + link(c.id);
        // The wait also ends early if something was opened, so a wrongly signed request fails fast
        // instead of timing out.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return log.Contains(refused) || !opened.isEmpty(); }, WaitMs))
            << log.Taken().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.Contains(refused));
        EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
        // Cleared so that one case's wrongly opened URL does not fail every later case.
        opened.clear();
    }
    EXPECT_EQ(form->Browser()->url(), QUrl(sim.Url(QStringLiteral("/page.html"))));

    // The page's own link, clicked, still opens signed.
    Js(QStringLiteral("document.getElementById('kox').click(); 1"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !opened.isEmpty(); }, WaitMs));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.value(0).startsWith(QStringLiteral("http://127.0.0.1:%1/common/VemoApi.aspx?").arg(sim.Port())))
        << opened.value(0).toStdString();
    // The ending shows it is the kox link, ID=7 with its & encoded, that was opened, not any of
    // the refused requests.
    EXPECT_TRUE(opened.value(0).endsWith(QStringLiteral("/Shop/Index.aspx?ID=7%26t=报价"))) << opened.value(0).toStdString();
}

TEST_F(BrowserWindow, RightButtonNeverReachesThePage) {
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html"))), nullptr);
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("!!window.downs")));
    // The focus proxy is the widget that takes input for the web view, so synthetic events sent
    // there reach the page as real clicks would.
    QWidget* target = form->Browser()->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF at(40, 40);
    // The right button goes first. The left button's count reaching 1 then shows events were
    // delivered, so a zero for the right button is not just lag.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("window.downs[0] === 1")));
    // Zero means neither a right mousedown nor a contextmenu event, which would add 100, reached
    // the page.
    EXPECT_EQ(Js(QStringLiteral("window.downs[2]")).toInt(), 0);
}

TEST_F(BrowserWindow, CloseEventClosesTheWindowWithItsCreator) {
    const QStringList args = Args(sim.Url(QStringLiteral("/page.html")),
                                  {QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("t"), QStringLiteral("x")});
    // The events object is named from the command line, so the close event derived from it is this
    // instance's own.
    TBrowserEvents events(InstanceEventName(args));
    // No other instance is running under this name, so this is the first.
    ASSERT_FALSE(events.SecondInstance());
    form = new TfmMain(args, &events);
    ASSERT_TRUE(form->FormCreate());
    // With four extras whose last is "x", the parsed FCloseWithCreator is 1. That makes the close
    // event end the window.
    ASSERT_EQ(form->CommandLine().FCloseWithCreator, 1);
    form->show();
    auto close = platform::NamedEvent::Open(CloseEventName(InstanceEventName(args)));
    ASSERT_NE(close, nullptr);
    // Setting the named event from outside must make the window delete itself, which nulls the
    // QPointer.
    ASSERT_TRUE(close->Set());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return form.isNull(); }, WaitMs));
}

TEST_F(BrowserWindow, SecondStartRestoresTheMinimisedWindow) {
    const QStringList args = Args(sim.Url(QStringLiteral("/page.html")));
    TBrowserEvents events(InstanceEventName(args));
    form = new TfmMain(args, &events);
    ASSERT_TRUE(form->FormCreate());
    form->showMinimized();
    ASSERT_TRUE(form->isMinimized());
    // A second object under the same name reports a second instance. The already running window is
    // expected to restore and show itself.
    TBrowserEvents second(InstanceEventName(args));
    ASSERT_TRUE(second.SecondInstance());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !form->isMinimized() && form->isVisible(); }, WaitMs));
}

TEST_F(BrowserWindow, QuitCommandAddressedToTheBidSlotEndsTheProgram) {
    auto block = HoldBlock();
    form = new TfmMain(UserArgs(sim.Url(QStringLiteral("/page.html"))), nullptr);
    ASSERT_TRUE(form->FormCreate());
    // Another process has put this browser's receiver into the bid slot.
    const platform::WindowId own = form->VemoShare()->WndHandle();
    block->DataPointer()->KezBid.Handle = own;
    // A fallback that exits with 99 if the quit never comes, so exec cannot hang the run. Only the
    // window's own quit gives 0.
    QTimer::singleShot(WaitMs, qApp, [] { QCoreApplication::exit(99); });
    // The message is posted to the receiver named in the bid slot, which is this window, and exec
    // then handles it.
    block->PostMessage(own, units::SHARE_CLOSE);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(BrowserWindow, Screenshot) {
    form = new TfmMain(Args(sim.Url(QStringLiteral("/page.html")), {QStringLiteral("690"), QStringLiteral("512"),
                                                                   QStringLiteral("报价中心")}),
                       nullptr);
    ASSERT_TRUE(form->FormCreate());
    ASSERT_TRUE(ShowAndLoad());
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("document.readyState === 'complete'")));
    // Two frames later the page has been drawn.
    Js(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () { window.painted = 1; }); }); 1"));
    ASSERT_TRUE(webtest::WaitJsTrue(form->Browser()->page(), QStringLiteral("window.painted === 1")));
    const QImage shot = form->grab().toImage();
    // The title bar's gradient runs from light to dark blue.
    const QColor left = shot.pixelColor(3, 2), right = shot.pixelColor(shot.width() - 60, 22);
    EXPECT_GT(left.lightness(), right.lightness());
    EXPECT_GT(left.blue(), left.red());
    // The image is saved only when KOX_SCREENSHOT_DIR is set. It goes under VemoBrowser.png in
    // that folder.
    if (const QByteArray dir = qgetenv("KOX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QFile::decodeName(dir)).filePath(QStringLiteral("VemoBrowser.png")));
}

}  // namespace
