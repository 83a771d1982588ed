// The browser site: which pages get a working window.external, the plain
// site, scroll bars, and a page that goes away while one of its calls has a
// message box open.
#include "Units/uExternalContainer.h"
#include "Units/uNulContainer.h"

#include "LogCapture.h"
#include "platform/ShellFolders.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace units;

namespace {

// The shared test page, read through SourceText; the tests rely on its run(), koxDone and koxLog.
const char ExternalPage[] = "tools/platform/pages/external.htm";

// Records the message id of every WebMessage the site sends, so tests can check that none or
// exactly one arrived.
class Owner : public QWidget, public IWebHostOwner {
public:
    void WebMessage(TWebMessage& m) override { msgs.push_back(m.Msg); }
    std::vector<std::uint32_t> msgs;
};

class ExternalContainerTest : public ::testing::Test {
protected:
    // The web engine application is set up once for the whole suite.
    static void SetUpTestSuite() { webtest::EnsureWebApp(); }

    void SetUp() override {
        // The key-value store is shared by all sites, so it is cleared here and in TearDown to
        // keep tests independent; the trusted hosts cover the addresses the tests load.
        WebKeyValues().clear();
        SetTrustedHosts({QStringLiteral("kez.example"), QStringLiteral("127.0.0.1")});
        owner = std::make_unique<Owner>();
        auto* layout = new QVBoxLayout(owner.get());
        view = new QWebEngineView(owner.get());
        layout->addWidget(view);
        owner->resize(400, 300);
        owner->show();
    }
    void TearDown() override {
        // Deleting the owner also deletes the view parented to it.
        owner.reset();
        WebKeyValues().clear();
    }

    // Calls the page's run(name, args) and returns its JSON result; an empty RunJs result, which
    // happens on timeout, becomes {"timeout": true}.
    QJsonObject Run(QWebEnginePage* page, const QString& name, const QString& args) {
        const auto v = webtest::RunJs(page, QStringLiteral("JSON.stringify(run('%1', %2))").arg(name, args));
        return v ? QJsonDocument::fromJson(v->toString().toUtf8()).object() : QJsonObject{{QStringLiteral("timeout"), true}};
    }

    std::unique_ptr<Owner> owner;
    QWebEngineView* view = nullptr;
};

TEST(TrustedOrigins, HostsAndTheirSubHostsAtTheirPortsOnly) {
    // The list is normalised: lower case, no trailing dot, port 0 dropped, and an entry that is
    // not a valid host, such as "bad host:x", left out.
    SetTrustedHosts({QStringLiteral("Kez.Example."), QStringLiteral("127.0.0.1:8080"), QStringLiteral("[::1]:81"),
                     QStringLiteral("list.example:0"), QStringLiteral("bad host:x")});
    EXPECT_EQ(TrustedHosts(), (QStringList{QStringLiteral("kez.example"), QStringLiteral("127.0.0.1:8080"),
                                           QStringLiteral("[::1]:81"), QStringLiteral("list.example")}));
    struct Case {
        const char* origin;
        bool trusted;
    };
    // A bare host matches itself and hosts under it at a label boundary, for http or https;
    // without a port only the scheme's default port counts, while a listed port must match exactly
    // and accepts either scheme.
    const Case cases[] = {
        {"http://kez.example/", true},
        {"http://kez.example:80/", true},
        {"https://b2b.kez.example/", true},       // no port given: the scheme's own
        {"https://b2b.kez.example:8443/", false},
        {"http://kez.example:8080/", false},
        {"http://WWW.KEZ.EXAMPLE/", true},
        {"http://evilkez.example/", false},       // no label boundary
        {"http://kez.example.evil.test/", false},
        {"http://127.0.0.1:8080/", true},
        {"https://127.0.0.1:8080/", true},        // a list gives no scheme
        {"http://127.0.0.1/", false},
        {"http://127.0.0.1:8081/", false},
        {"http://[::1]:81/", true},
        {"http://[::1]/", false},
        {"http://list.example/", true},           // port 0 counts as none
        {"http://1.127.0.0.1:8080/", false},      // an address matches only itself
        {"http://localhost:8080/", false},
        {"ftp://kez.example/", false},
        {"file:///", false},                      // local pages: only the program's own
        {"", false},                              // opaque: data:, about:blank
        {"data:text/html,x", false},
    };
    // Each failure names the origin it came from.
    for (const Case& c : cases)
        EXPECT_EQ(IsTrustedOrigin(QUrl(QString::fromLatin1(c.origin))), c.trusted) << c.origin;
}

TEST(TrustedOrigins, LocalPagesOnlyInTheProgramFolder) {
    // Files anywhere below the program folder are trusted, but not the folder itself, a path that
    // climbs out with "..", a sibling folder sharing its name as a prefix, or a file URL naming a
    // host.
    const QString folder = platform::ProgramFolder();
    struct Case {
        QUrl url;
        bool trusted;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(folder + QStringLiteral("/Error.htm")), true},
        {QUrl::fromLocalFile(folder + QStringLiteral("/pages/a.htm")), true},
        {QUrl::fromLocalFile(folder), false},
        {QUrl::fromLocalFile(folder + QStringLiteral("/../Error.htm")), false},
        {QUrl::fromLocalFile(folder + QStringLiteral("-other/Error.htm")), false},
        {QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Error.htm")), false},
        {QUrl(QStringLiteral("file://share.example") + folder + QStringLiteral("/Error.htm")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTrustedOrigin(c.url), c.trusted) << c.url.toString().toStdString();
}

TEST(TrustedOrigins, AnEntryWithItsSchemeIsThatOneOrigin) {
    // An entry with a scheme keeps only scheme, host and port, with the default port made
    // explicit; ftp and user-info entries are left out.
    SetTrustedHosts({QStringLiteral("http://Pages.Example:8081/quote/page.html?x=1"),
                     QStringLiteral("https://secure.example"), QStringLiteral("ftp://files.example"),
                     QStringLiteral("http://user@login.example/")});
    EXPECT_EQ(TrustedHosts(), (QStringList{QStringLiteral("http://pages.example:8081"),
                                           QStringLiteral("https://secure.example:443")}));
    struct Case {
        const char* origin;
        bool trusted;
    };
    // Such an entry matches just that one scheme, host and port, with no sub-hosts.
    const Case cases[] = {
        {"http://pages.example:8081/other.html", true},
        {"https://pages.example:8081/", false},   // not its scheme
        {"http://pages.example/", false},         // not its port
        {"http://sub.pages.example:8081/", false}, // no host under it
        {"https://secure.example/", true},
        {"https://secure.example:443/", true},
        {"http://secure.example/", false},
        {"ftp://files.example/", false},
        {"http://login.example/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTrustedOrigin(QUrl(QString::fromLatin1(c.origin))), c.trusted) << c.origin;
}

TEST_F(ExternalContainerTest, PagesOfOtherHostsGetAnExternalThatDoesNothing) {
    // The page from an untrusted origin gets an external whose calls all return undefined and do
    // nothing.
    TExternalContainer site(view, false, owner.get());
    // A value of the platform's pages that the other page must not reach.
    TVemoWebHostExternal(nullptr).SetKeyValue(QStringLiteral("page-key"), QStringLiteral("secret"));

    ASSERT_TRUE(webtest::LoadHtml(site.Page(), webtest::SourceText(QLatin1String(ExternalPage)),
                                  QUrl(QStringLiteral("http://evil.example/external.htm?run=all"))));
    ASSERT_TRUE(webtest::WaitJsTrue(site.Page(), QStringLiteral("window.koxDone === true")));
    // Rejects any box that appears within 300 ms; it must stay unseen, because the call shows
    // none.
    webtest::BoxAnswerer noBox([](QMessageBox* box) { box->reject(); }, 300);
    const QJsonObject box = Run(site.Page(), QStringLiteral("DoShowMsg"), QStringLiteral("['x', 2]"));
    EXPECT_FALSE(noBox.Seen());
    EXPECT_EQ(box.value(QStringLiteral("type")).toString(), QStringLiteral("undefined"));

    // Every call the page made on load must have returned undefined without throwing.
    const auto log = webtest::RunJs(site.Page(), QStringLiteral("JSON.stringify(window.koxLog)"));
    ASSERT_TRUE(log);
    for (const QJsonValue& v : QJsonDocument::fromJson(log->toString().toUtf8()).array()) {
        const QJsonObject e = v.toObject();
        EXPECT_EQ(e.value(QStringLiteral("type")).toString(), QStringLiteral("undefined"))
            << e.value(QStringLiteral("name")).toString().toStdString();
        EXPECT_FALSE(e.contains(QStringLiteral("error")));
    }
    // A predicate that never holds makes this a fixed 200 ms pause, giving stray messages time to
    // arrive.
    testsupport::WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(owner->msgs.empty());
    // Its SetKeyValue stored nothing, its GetKeyValue took nothing.
    EXPECT_EQ(WebKeyValues().size(), 1);
    EXPECT_EQ(WebKeyValues().value(QStringLiteral("page-key")).KeyValue, QStringLiteral("secret"));
}

TEST_F(ExternalContainerTest, AFrameIsJudgedByItsOwnOrigin) {
    TExternalContainer site(view, false, owner.get());
    // A trusted page with a frame of an opaque origin that calls GotoPage.
    const QString frame = QStringLiteral(
        "<script>parent.postMessage(String(typeof window.external.GotoPage) + ':' +"
        " String(window.external.GotoPage(1)), '*');</script>");
    // The frame's source is percent-encoded so the script survives inside the data: URL.
    const QString html = QStringLiteral(
                             "<html><body><script>window.frameSaid = null;"
                             "addEventListener('message', function (e) { window.frameSaid = e.data; });</script>"
                             "<iframe src=\"data:text/html;charset=utf-8,%1\"></iframe></body></html>")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(frame)));
    ASSERT_TRUE(webtest::LoadHtml(site.Page(), html, QUrl(QStringLiteral("http://b2b.kez.example/frames.htm"))));
    ASSERT_TRUE(webtest::WaitJsTrue(site.Page(), QStringLiteral("window.frameSaid !== null")));
    // "function:undefined": the frame's method exists but does nothing, because a data: frame has
    // an opaque origin even under a trusted page.
    EXPECT_EQ(webtest::RunJs(site.Page(), QStringLiteral("window.frameSaid"))->toString(),
              QStringLiteral("function:undefined"));
    testsupport::WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(owner->msgs.empty());

    // The page itself is trusted.
    ASSERT_TRUE(webtest::RunJs(site.Page(), QStringLiteral("window.external.GotoPage(2); true")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->msgs.size() == 1; }, webtest::ScriptTimeoutMs));
    EXPECT_EQ(owner->msgs[0], WM_WEB_GOTOPAGE);
}

TEST_F(ExternalContainerTest, LocalPagesOfTheProgramFolderOnlyAreTrusted) {
    // One folder inside the program folder and one in the system temp folder receive the same
    // page; only the first may call.
    QTemporaryDir own(platform::ProgramFolder() + QStringLiteral("/local-XXXXXX"));
    QTemporaryDir other;
    for (const QTemporaryDir* dir : {&own, &other}) {
        const bool ours = dir == &own;
        SCOPED_TRACE(ours);
        const QString path = dir->filePath(QStringLiteral("external.htm"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(webtest::SourceText(QLatin1String(ExternalPage)).toUtf8());
        f.close();
        // A fresh site on the same view for each folder.
        TExternalContainer site(view, false, owner.get());
        ASSERT_TRUE(webtest::LoadUrl(site.Page(), QUrl::fromLocalFile(path)));
        const QJsonObject call = Run(site.Page(), QStringLiteral("DoShowMsg"), QStringLiteral("['x', 0]"));
        if (ours)
            EXPECT_EQ(call.value(QStringLiteral("value")).toInt(), 1);
        else
            EXPECT_EQ(call.value(QStringLiteral("type")).toString(), QStringLiteral("undefined"));
    }
}

TEST_F(ExternalContainerTest, ALocalFrameFromOutsideTheProgramFolderGetsNothing) {
    QTemporaryDir own(platform::ProgramFolder() + QStringLiteral("/local-XXXXXX"));
    QTemporaryDir other;
    const auto write = [](const QString& path, const QString& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
    };
    // Seeded directly so a trusted frame can read it back.
    WebKeyValues().insert(QStringLiteral("page-key"), {QStringLiteral("page-key"), QStringLiteral("secret")});
    // Both frames tell the page what their calls gave them.
    const QString frame = QStringLiteral(
        "<script>parent.postMessage(location.pathname + ' ' + String(window.external.GetKeyValue('page-key')) +"
        " ':' + String(window.external.GotoPage(1)), '*');</script>");
    // The holder page sits inside the program folder but embeds a frame from outside it.
    const QString foreign = other.filePath(QStringLiteral("frame.htm"));
    const QString inside = own.filePath(QStringLiteral("frame.htm"));
    ASSERT_TRUE(write(foreign, frame) && write(inside, frame));
    const QString holder = own.filePath(QStringLiteral("holder.htm"));
    ASSERT_TRUE(write(holder, QStringLiteral("<html><body><script>window.said = [];"
                                             "addEventListener('message', function (e) { window.said.push(e.data); });"
                                             "</script><iframe src=\"%1\"></iframe></body></html>")
                                  .arg(QUrl::fromLocalFile(foreign).toString())));

    TExternalContainer site(view, false, owner.get());
    // The capture starts before the load so that the refusal line is caught.
    const testsupport::LogCapture log;
    ASSERT_TRUE(webtest::LoadUrl(site.Page(), QUrl::fromLocalFile(holder)));
    // Waits for either the refusal line in the log or a message from the frame; the next lines
    // expect no message, no page change and the stored value intact.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return log.Contains(QStringLiteral("frame refused, a local page outside the program's folder")) ||
                   webtest::RunJs(site.Page(), QStringLiteral("window.said.length")).value_or(QVariant()).toInt() > 0;
        },
        webtest::ScriptTimeoutMs));
    EXPECT_EQ(webtest::RunJs(site.Page(), QStringLiteral("window.said.join('|')")).value_or(QVariant()).toString(), QString());
    EXPECT_TRUE(owner->msgs.empty());
    EXPECT_EQ(WebKeyValues().value(QStringLiteral("page-key")).KeyValue, QStringLiteral("secret"));

    // A local frame of the program's folder speaks for the page, as the page does.
    ASSERT_TRUE(webtest::RunJs(site.Page(), QStringLiteral("var f = document.createElement('iframe'); f.src = '%1';"
                                                           "document.body.appendChild(f); true")
                                                .arg(QUrl::fromLocalFile(inside).toString())));
    ASSERT_TRUE(webtest::WaitJsTrue(site.Page(), QStringLiteral("window.said.length === 1")));
    EXPECT_TRUE(webtest::RunJs(site.Page(), QStringLiteral("window.said[0]")).value_or(QVariant()).toString().endsWith(
        QStringLiteral("/frame.htm secret:undefined")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->msgs.size() == 1; }, webtest::ScriptTimeoutMs));
    EXPECT_EQ(owner->msgs[0], WM_WEB_GOTOPAGE);
}

TEST_F(ExternalContainerTest, ConsoleLinesAndPageErrorsOfOurPagesAreNotWrittenOut) {
    // The page logs its address and query to the console and throws an uncaught error naming its
    // address.
    const QString script = QStringLiteral(
        "<script>console.error('page at ' + location.href); console.warn(location.search);"
        "setTimeout(function () { throw new Error('failed at ' + location.href); }, 0);</script>");
    // The query values checked below must not appear in any captured log line.
    const QUrl signedUrl(QStringLiteral("http://b2b.kez.example/list.aspx?uid=7&ug=GUID-7F3A&rnd=RND-55&key=KEY-9B1C"));
    const testsupport::LogCapture log;
    {
        TExternalContainer site(view, false, owner.get());
        // The plain site gets its own view, parented to the owner so TearDown deletes it.
        TNulWBContainer plain(new QWebEngineView(owner.get()), false);
        ASSERT_TRUE(webtest::LoadHtml(site.Page(), script, signedUrl));
        ASSERT_TRUE(webtest::LoadHtml(plain.Page(), script, signedUrl));
        // A page of the engine's own class, loaded after ours, shows that
        // such lines do come out unless the page class takes them.
        QWebEnginePage control;
        // A plain QWebEnginePage does log console lines, which shows the capture works and that
        // the silence comes from the site pages.
        ASSERT_TRUE(webtest::LoadHtml(&control, QStringLiteral("<script>console.error('control-line');</script>"),
                                      QUrl(QStringLiteral("http://b2b.kez.example/"))));
        EXPECT_TRUE(log.Wait(QStringLiteral("control-line"), webtest::ScriptTimeoutMs));
        testsupport::WaitUntil([] { return false; }, 300);
    }
    // Checked after the scope ends, when the sites and their pages are gone and have produced all
    // their output.
    for (const QString& line : log.Taken())
        for (const char* secret : {"GUID-7F3A", "RND-55", "KEY-9B1C"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}

TEST_F(ExternalContainerTest, APagesOwnBoxesAreCaptionedInChineseWithoutTheAddress) {
    TExternalContainer site(view, false, owner.get());
    const QUrl signedUrl(QStringLiteral("http://b2b.kez.example/list.aspx?uid=7&ug=GUID-7F3A&rnd=RND-55&key=KEY-9B1C"));
    ASSERT_TRUE(webtest::LoadHtml(site.Page(), QStringLiteral("<p>boxes</p>"), signedUrl));
    // Each case expects the caption shown in the table and no address in the title; confirm
    // answers true for Ok and false for Cancel.
    struct Case {
        const char* call;
        QMessageBox::StandardButton button;
        const char* caption;
        const char* answer;
    } cases[] = {
        {"alert('<b>note</b>')", QMessageBox::Ok, "提示", "undefined"},
        {"confirm('sure?')", QMessageBox::Ok, "确认", "true"},
        {"confirm('sure?')", QMessageBox::Cancel, "确认", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        webtest::BoxAnswerer answer([&c](QMessageBox* box) {
            if (QAbstractButton* b = box->button(c.button))
                b->click();
        });
        // The call runs from a timer so RunJs returns before the box opens; the answer is read
        // back once set.
        ASSERT_TRUE(webtest::RunJs(site.Page(), QStringLiteral("window.answer = null; setTimeout(function () {"
                                                               " window.answer = String(%1); }, 0); true")
                                                    .arg(QLatin1String(c.call))));
        ASSERT_TRUE(webtest::WaitJsTrue(site.Page(), QStringLiteral("window.answer !== null")));
        EXPECT_TRUE(answer.Seen());
        EXPECT_EQ(answer.Title(), QString::fromUtf8(c.caption));
        EXPECT_EQ(webtest::RunJs(site.Page(), QStringLiteral("window.answer"))->toString(), QLatin1String(c.answer));
    }
}

TEST_F(ExternalContainerTest, ThePlainSiteHandsOutNothing) {
    // The plain site's window.external lacks GotoPage, so run reports it missing.
    TNulWBContainer site(view, false);
    ASSERT_TRUE(webtest::LoadHtml(site.Page(), webtest::SourceText(QLatin1String(ExternalPage)),
                                  QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    EXPECT_TRUE(Run(site.Page(), QStringLiteral("GotoPage"), QStringLiteral("[1]")).value(QStringLiteral("missing")).toBool());
    // Both site kinds reject a null view with EAssertionFailed.
    EXPECT_THROW(TNulWBContainer(nullptr, false), EAssertionFailed);
    EXPECT_THROW(TExternalContainer(nullptr, true, owner.get()), EAssertionFailed);
}

TEST_F(ExternalContainerTest, NoScrollHidesTheScrollBars) {
    const QString tall = QStringLiteral("<html><body><div style='height:5000px;width:5000px'>tall</div></body></html>");
    // Zero when the page shows no vertical scroll bar, positive when it does; the 5000px block
    // forces overflow.
    const QString gutter = QStringLiteral("window.innerWidth - document.documentElement.clientWidth");
    for (const bool noScroll : {false, true}) {
        SCOPED_TRACE(noScroll);
        TNulWBContainer site(view, noScroll);
        ASSERT_TRUE(webtest::LoadHtml(site.Page(), tall, QUrl(QStringLiteral("http://b2b.kez.example/tall.htm"))));
        const auto width = webtest::RunJs(site.Page(), gutter);
        ASSERT_TRUE(width);
        if (noScroll) {
            EXPECT_EQ(width->toInt(), 0);
        } else {
            EXPECT_GT(width->toInt(), 0);
        }
    }
}

TEST_F(ExternalContainerTest, ASiteFreedDuringACallWaitsForTheCallToReturn) {
    // QPointers record whether the view and the page are deleted while the call is still running.
    QPointer<QWebEngineView> viewGuard(view);
    auto site = std::make_unique<TExternalContainer>(view, false, owner.get());
    QPointer<TWebPage> page = site->Page();
    ASSERT_TRUE(webtest::LoadHtml(page, webtest::SourceText(QLatin1String(ExternalPage)),
                                  QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));

    // While the page's box is open, the hosting window goes away.
    webtest::BoxAnswerer closeWindow([&](QMessageBox*) {
        site.reset();
        owner.reset();
    });
    // Not awaited, because the call stays blocked while the box is open.
    page->runJavaScript(QStringLiteral("window.boxResult = run('DoShowMsg', ['closing', 2]).value;"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return closeWindow.Seen(); }, webtest::ScriptTimeoutMs));
    // The view is gone at once, while the page must wait for its call to return.
    EXPECT_TRUE(viewGuard.isNull());
    // The box was ended for the call, and the page went once it had returned.
    EXPECT_TRUE(testsupport::WaitUntil([] { return webtest::OpenMessageBox() == nullptr; }, webtest::ScriptTimeoutMs));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return page.isNull(); }, webtest::ScriptTimeoutMs));
}

}  // namespace
