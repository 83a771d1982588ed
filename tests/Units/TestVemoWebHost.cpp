// The automation object as pages see it: every method called from a real
// page, the messages and records that reach the owner form, and whether
// they arrive during the call (sent) or after it has returned (posted).
#include "Units/VemoWebHost_TLB_Impl.h"
#include "Units/VemoFormInput.h"
#include "Units/uExternalContainer.h"

#include "WebTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace units;

namespace {

// Its host falls under the trusted host that SetUp registers ("kez.example"). The query run=all is
// used only by the first test, which waits for the page to make every call itself; the other tests
// load without it and make one call at a time through Run.
const QUrl TrustedBase(QStringLiteral("http://b2b.kez.example/external.htm?run=all"));

// Flattens a message into one line so tests can compare whole strings. The form and info parts are
// appended only when present, giving for example "2024 w=0 l=0 wt='' lt=''
// form={300,400,true,''}".
QString Describe(const TWebMessage& m) {
    QString s = QStringLiteral("%1 w=%2 l=%3 wt='%4' lt='%5'").arg(m.Msg).arg(m.WParam).arg(m.LParam).arg(m.WText, m.LText);
    if (m.FormSetting)
        s += QStringLiteral(" form={%1,%2,%3,'%4'}")
                 .arg(m.FormSetting->Height)
                 .arg(m.FormSetting->Width)
                 .arg(m.FormSetting->CanReSize ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(m.FormSetting->WebKeyName);
    if (m.Info)
        s += QStringLiteral(" info={id=%1,type=%2,url='%3',user='%4',uid=%5}")
                 .arg(m.Info->MessageID)
                 .arg(m.Info->CommentType)
                 .arg(m.Info->URL, m.Info->UserName)
                 .arg(m.Info->UserID);
    return s;
}

// The owner form: records each message and whether a page call was running.
class RecordingOwner : public QWidget, public IWebHostOwner {
public:
    // One message as the owner received it: its Describe text, and whether a page call was still
    // running when it arrived.
    struct Received {
        QString text;
        bool duringCall;
    };
    void WebMessage(TWebMessage& m) override {
        // A message counts as sent when it arrives while the automation object is inside a call
        // (CallDepth above zero); otherwise it was posted and delivered after the call returned.
        // With no external object linked, every message counts as posted.
        got.push_back({Describe(m), external && external->CallDepth() > 0});
    }
    // Stays null until Host links the container's object, and is never linked for containers made
    // without this owner.
    TVemoWebHostExternal* external = nullptr;
    std::vector<Received> got;
};

class VemoWebHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { webtest::EnsureWebApp(); }

    // The key store is process-wide, so it is cleared here and in TearDown to keep values from
    // leaking between tests. The owner's name "frmOwner" is what GetTimeOut reports and what
    // SetFormStyle compares other forms against.
    void SetUp() override {
        WebKeyValues().clear();
        SetTrustedHosts({QStringLiteral("kez.example")});
        owner = std::make_unique<RecordingOwner>();
        owner->setObjectName(QStringLiteral("frmOwner"));
        auto* layout = new QVBoxLayout(owner.get());
        view = new QWebEngineView(owner.get());
        layout->addWidget(view);
        owner->resize(400, 300);
        owner->show();
    }

    // The container was given the view and the owner, so it is destroyed first. Destroying the
    // owner then also deletes the view, which is its child.
    void TearDown() override {
        site.reset();
        owner.reset();
        WebKeyValues().clear();
    }

    // The method count decides how many automation methods the page can see. The browser revision
    // passes a smaller count, so the later methods report as missing.
    void Host(int methodCount = KoxShowMsgMethodCount) {
        site = std::make_unique<TExternalContainer>(view, false, owner.get(), methodCount);
        owner->external = site->ExternalObj();
    }

    // Loads the checked-in test page as HTML at the given base URL. The base decides whether the
    // host counts as trusted.
    bool LoadPage(const QUrl& base = TrustedBase) {
        return webtest::LoadHtml(site->Page(), webtest::SourceText(QStringLiteral("tools/platform/pages/external.htm")),
                                 base);
    }

    // One call made by the page's own script; its log entry.
    QJsonObject Run(const QString& name, const QString& argsJson) {
        // The name and the argument literal are pasted unescaped into the script, so argsJson must
        // be valid JavaScript. If the script gives nothing back, the result carries only
        // "timeout", so the callers' checks on value or error fail visibly.
        const auto v = webtest::RunJs(site->Page(),
                                      QStringLiteral("JSON.stringify(run('%1', %2))").arg(name, argsJson));
        if (!v)
            return {{QStringLiteral("timeout"), true}};
        return QJsonDocument::fromJson(v->toString().toUtf8()).object();
    }

    // Every call the page's run helper has made so far, in order. An empty array means the script
    // failed.
    QJsonArray Log() {
        const auto v = webtest::RunJs(site->Page(), QStringLiteral("JSON.stringify(window.koxLog)"));
        return v ? QJsonDocument::fromJson(v->toString().toUtf8()).array() : QJsonArray{};
    }

    std::unique_ptr<RecordingOwner> owner;
    QWebEngineView* view = nullptr;
    std::unique_ptr<TExternalContainer> site;
};

TEST_F(VemoWebHostTest, EveryMethodFromAPageReachesTheOwnerSentOrPosted) {
    Host();
    ASSERT_TRUE(LoadPage());
    // koxDone is set by the page once its run=all sequence has finished.
    ASSERT_TRUE(webtest::WaitJsTrue(site->Page(), QStringLiteral("window.koxDone === true")));

    struct Expected {
        const char* text;
        bool sent;
    };
    // In call order, as the page makes the calls.
    const Expected expected[] = {
        {"2024 w=0 l=0 wt='' lt='' form={300,400,true,''}", false},  // SetFormStyle: CanReSize from AModal
        {"2026 w=0 l=1 wt=' http://127.0.0.1/open browse ' lt=''", true},  // OpenBrowse, untrimmed
        {"2025 w=0 l=0 wt='frmOwner' lt=''", false},  // GetTimeOut: the owner's name
        {"7124 w=0 l=3 wt='' lt=''", false},           // GotoPage
        {"7125 w=0 l=0 wt='' lt='' info={id=11,type=2,url='http://127.0.0.1/comment',user='',uid=0}", true},
        {"7127 w=0 l=12 wt='' lt=''", false},  // DeleteMsg
        {"7126 w=0 l=0 wt='' lt='' info={id=13,type=0,url='http://127.0.0.1/reply',user='bob',uid=0}", true},
        {"7128 w=0 l=0 wt='' lt='' info={id=0,type=0,url='http://127.0.0.1/image.png',user='',uid=0}", true},
        {"7130 w=0 l=14 wt='' lt=''", false},  // Talk
        {"7129 w=0 l=0 wt='' lt='' info={id=0,type=0,url='http://127.0.0.1/openurl',user='',uid=0}", true},
        {"7131 w=15 l=1 wt='' lt=''", false},  // ShowCarte
        {"7132 w=0 l=0 wt='8' lt='a=1'", true},  // ExecModule
        {"7133 w=0 l=0 wt='' lt='' info={id=0,type=0,url='http://127.0.0.1/openurlex',user='1,2,640,480,1',uid=0}",
         true},
        {"7134 w=0 l=0 wt='' lt='' info={id=0,type=1,url='爱丽丝',user='alice',uid=16}", true},  // AddFriend
        {"7135 w=0 l=0 wt='' lt=''", false},  // CloseMainForm
        {"7136 w=0 l=0 wt='ReLogin' lt='' info={id=0,type=0,url='p1',user='ReLogin',uid=0}", true},  // Execute
        {"7137 w=17 l=0 wt='' lt=''", false},  // ShowCard
    };
    // Seventeen messages are expected, although the log checked below holds 20 calls. DoShowMsg,
    // SetKeyValue and GetKeyValue reach no owner.
    const std::size_t total = std::size(expected);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->got.size() >= total; }, webtest::ScriptTimeoutMs))
        << owner->got.size();
    // Let anything extra that was queued arrive too.
    testsupport::WaitUntil([] { return false; }, 200);
    ASSERT_EQ(owner->got.size(), total);

    // Sent ones arrive inside their call, in call order; posted ones only
    // after the call that posted them has returned, in the order posted.
    QStringList wantSent, wantPosted, gotSent, gotPosted;
    // Sent and posted messages are compared as separate lists. A posted message lands only after
    // its call returns, so it can fall behind later sent ones, and a single merged order would not
    // be fixed.
    for (const Expected& e : expected)
        (e.sent ? wantSent : wantPosted) << QString::fromUtf8(e.text);
    for (const auto& r : owner->got)
        (r.duringCall ? gotSent : gotPosted) << r.text;
    EXPECT_EQ(gotSent, wantSent);
    EXPECT_EQ(gotPosted, wantPosted);

    // What each call gave back to the page's script.
    const QJsonArray log = Log();
    ASSERT_EQ(log.size(), 20);
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        const QString name = e.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(e.contains(QStringLiteral("error"))) << e.value(QStringLiteral("error")).toString().toStdString();
        EXPECT_FALSE(e.contains(QStringLiteral("missing")));
        // In the run=all sequence DoShowMsg gets back 1 and GetKeyValue reads the value the page
        // stored itself. Every other method returns undefined to the script.
        if (name == QLatin1String("DoShowMsg")) {
            EXPECT_EQ(e.value(QStringLiteral("value")).toInt(), 1);
        } else if (name == QLatin1String("GetKeyValue")) {
            EXPECT_EQ(e.value(QStringLiteral("value")).toString(), QStringLiteral("page-value"));
        } else {
            EXPECT_EQ(e.value(QStringLiteral("type")).toString(), QStringLiteral("undefined"));
        }
    }
}

TEST_F(VemoWebHostTest, DoShowMsgReturnsTheAnswerOfTheBox) {
    Host();
    ASSERT_TRUE(LoadPage(QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    struct Case {
        int dlgType;
        const char* answer;  // button text, "" for Escape, nullptr: no box expected
        int result;
        const char* title;
    };
    // Type 2 is a Yes/No confirmation: Yes gives 1, while No or Escape gives 0. Type 1 is an
    // information box whose OK gives 1. Types 3 and 0 show no box and give 1.
    const Case cases[] = {
        {2, "&Yes", 1, "Confirm"},
        {2, "&No", 0, "Confirm"},
        {2, "", 0, "Confirm"},
        {1, "OK", 1, "Information"},
        {3, nullptr, 1, ""},
        {0, nullptr, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dlgType << " " << (c.answer ? c.answer : "(no box)"));
        // When a box is expected, the answerer waits the full script timeout. Otherwise it watches
        // for only 300 ms, long enough to notice a box that should not have appeared.
        webtest::BoxAnswerer answerer(
            [&c](QMessageBox* box) {
                // An empty answer stands for Escape, so the box is rejected instead of having a
                // button clicked.
                if (c.answer && *c.answer)
                    webtest::ClickButton(box, QString::fromUtf8(c.answer));
                else
                    box->reject();
            },
            c.answer ? webtest::ScriptTimeoutMs : 300);
        const QJsonObject e = Run(QStringLiteral("DoShowMsg"), QStringLiteral("['是否继续?', %1]").arg(c.dlgType));
        EXPECT_EQ(e.value(QStringLiteral("value")).toInt(-1), c.result);
        EXPECT_EQ(answerer.Seen(), c.answer != nullptr);
        if (c.answer) {
            EXPECT_EQ(answerer.Title(), QString::fromUtf8(c.title));
            EXPECT_EQ(answerer.Text(), QStringLiteral("是否继续?"));
            const QStringList buttons = c.dlgType == 2 ? QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}
                                                       : QStringList{QStringLiteral("OK")};
            EXPECT_EQ(answerer.Buttons(), buttons);
        }
    }
    EXPECT_TRUE(owner->got.empty());  // the box does not involve the owner
}

TEST_F(VemoWebHostTest, KeyValuesAreReadOnceRefuseDuplicatesAndMatchCase) {
    Host();
    ASSERT_TRUE(LoadPage(QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    struct Step {
        const char* name;
        const char* args;
        const char* value;  // expected text of GetKeyValue, or nullptr
        bool fails;
    };
    // Reading a key consumes it, so the second read of 'a' gives "". Setting it again then
    // succeeds, but a set while an unread value is still held fails and keeps the old value. The
    // lookup of 'A' gives "" and leaves 'a' alone, as the final read of 2 shows.
    const Step steps[] = {
        {"SetKeyValue", "['a', '1']", nullptr, false},
        {"GetKeyValue", "['a']", "1", false},
        {"GetKeyValue", "['a']", "", false},
        {"SetKeyValue", "['a', '2']", nullptr, false},
        {"SetKeyValue", "['a', '3']", nullptr, true},  // "Duplicates not allowed"; 2 stays
        {"GetKeyValue", "['A']", "", false},
        {"GetKeyValue", "['a']", "2", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.name << s.args);
        const QJsonObject e = Run(QString::fromUtf8(s.name), QString::fromUtf8(s.args));
        EXPECT_EQ(e.contains(QStringLiteral("error")), s.fails);
        if (s.fails) {
            EXPECT_EQ(e.value(QStringLiteral("error")).toString(), QLatin1String(DuplicatesNotAllowed));
        }
        if (s.value) {
            EXPECT_EQ(e.value(QStringLiteral("value")).toString(), QString::fromUtf8(s.value));
        }
    }

    // One store for the process: a value set by one page is read by another.
    ASSERT_FALSE(Run(QStringLiteral("SetKeyValue"), QStringLiteral("['shared', 'x']")).contains(QStringLiteral("error")));
    // A second page, with no owner and on another host under the trusted domain, reads the value
    // the first page stored.
    QWebEngineView otherView(owner.get());
    TExternalContainer other(&otherView, false, nullptr);
    ASSERT_TRUE(webtest::LoadHtml(other.Page(), webtest::SourceText(QStringLiteral("tools/platform/pages/external.htm")),
                                  QUrl(QStringLiteral("http://www.kez.example/external.htm"))));
    const auto v = webtest::RunJs(other.Page(), QStringLiteral("run('GetKeyValue', ['shared']).value"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->toString(), QStringLiteral("x"));
}

TEST_F(VemoWebHostTest, FailuresBecomeScriptErrorsAndThePageGoesOn) {
    Host();
    ASSERT_TRUE(LoadPage(QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // Too few arguments, a string that is not a number, and an object each become a script error
    // with these exact texts rather than ending the page.
    const Case cases[] = {
        {"DoShowMsg", "['x']", "Invalid number of parameters."},
        {"DoShowMsg", "['x', 'abc']", "Type mismatch"},
        {"GotoPage", "[{}]", "Type mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject e = Run(QString::fromUtf8(c.name), QString::fromUtf8(c.args));
        EXPECT_EQ(e.value(QStringLiteral("error")).toString(), QString::fromUtf8(c.error));
    }
    // Conversions as the dispatch interface makes them; names ignore case.
    EXPECT_EQ(Run(QStringLiteral("gotopage"), QStringLiteral("['7']")).value(QStringLiteral("type")).toString(),
              QStringLiteral("undefined"));
    EXPECT_EQ(Run(QStringLiteral("GOTOPAGE"), QStringLiteral("[2.5]")).value(QStringLiteral("type")).toString(),
              QStringLiteral("undefined"));
    // The three failed calls send nothing, so only the two successful GotoPage calls reach the
    // owner: '7' converted to 7, and 2.5 rounded to 2.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->got.size() == 2; }, webtest::ScriptTimeoutMs));
    EXPECT_EQ(owner->got[0].text, QStringLiteral("7124 w=0 l=7 wt='' lt=''"));
    EXPECT_EQ(owner->got[1].text, QStringLiteral("7124 w=0 l=2 wt='' lt=''"));  // halves go to even
}

TEST_F(VemoWebHostTest, SetFormStyleDisablesEveryOtherFormByName) {
    Host();
    ASSERT_TRUE(LoadPage(QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    QWidget other, twin;
    other.setObjectName(QStringLiteral("frmOther"));
    twin.setObjectName(QStringLiteral("frmOwner"));
    other.show();
    twin.show();

    // The arguments are 300 and 400 for height and width, then 1 and 0. They yield CanReSize
    // false, and the message is posted rather than sent.
    ASSERT_FALSE(Run(QStringLiteral("SetFormStyle"), QStringLiteral("[300, 400, 1, 0]")).contains(QStringLiteral("error")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->got.size() == 1; }, webtest::ScriptTimeoutMs));
    EXPECT_EQ(owner->got[0].text, QStringLiteral("2024 w=0 l=0 wt='' lt='' form={300,400,false,''}"));
    EXPECT_FALSE(owner->got[0].duringCall);
    // Forms are matched by name. Only the differently named form is disabled, while the twin that
    // shares the owner's name stays enabled along with the owner itself.
    EXPECT_FALSE(FormEnabled(&other));
    EXPECT_TRUE(FormEnabled(&twin));
    EXPECT_TRUE(FormEnabled(owner.get()));
}

TEST(FormInput, ADisabledFormTakesNoInputButKeepsItsLook) {
    webtest::EnsureWebApp();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new QPushButton(QStringLiteral("确定"), &form);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(button);
    layout->addWidget(edit);
    form.resize(200, 100);
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.isVisible(); }, webtest::ScriptTimeoutMs));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Input as the window system hands it over, through the application.
    const auto Press = [&] {
        // Both mouse events go to the button's centre, with the press carrying the left button and
        // the release carrying none.
        const QPointF at = QRectF(button->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &e);
        }
        for (const QChar c : QStringLiteral("ab")) {
            // The key code is derived from the letter, so 'b' gives Qt::Key_A + 1, which is
            // Qt::Key_B.
            QKeyEvent e(QEvent::KeyPress, Qt::Key_A + (c.unicode() - 'a'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &e);
        }
    };
    // Snapshot taken before disabling, to prove below that a disabled form looks exactly the same.
    const QImage before = form.grab().toImage();

    EnableForm(button, false);  // any widget stands for its form
    EXPECT_FALSE(FormEnabled(&form));
    Press();
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(edit->text().isEmpty());
    // The form refuses input without disabling the widgets themselves, which is why the button
    // still reports enabled and the grab is unchanged.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(form.grab().toImage(), before);

    EnableForm(&form, true);
    EXPECT_TRUE(FormEnabled(&form));
    Press();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
}

TEST_F(VemoWebHostTest, TheBrowserRevisionHasTheFirstThirteenAndPostsOpenBrowse) {
    // SetPostOpenBrowse is applied before the page loads. It turns OpenBrowse from a sent message
    // into a posted one.
    Host(BrowserShowMsgMethodCount);
    site->ExternalObj()->SetPostOpenBrowse(true);
    ASSERT_TRUE(LoadPage(QUrl(QStringLiteral("http://b2b.kez.example/external.htm"))));
    EXPECT_FALSE(Run(QStringLiteral("OpenURL"), QStringLiteral("['http://x/']")).contains(QStringLiteral("missing")));
    // The page's run helper marks methods beyond the browser revision's count as missing instead
    // of calling them.
    EXPECT_TRUE(Run(QStringLiteral("ShowCarte"), QStringLiteral("[1, 1]")).value(QStringLiteral("missing")).toBool());
    EXPECT_TRUE(Run(QStringLiteral("ShowCard"), QStringLiteral("[1, 1]")).value(QStringLiteral("missing")).toBool());
    Run(QStringLiteral("OpenBrowse"), QStringLiteral("['http://y/', 0]"));
    // Only OpenURL and OpenBrowse reach the owner, since the two missing methods send nothing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner->got.size() == 2; }, webtest::ScriptTimeoutMs));
    EXPECT_TRUE(owner->got[0].duringCall);   // OpenURL still sent
    EXPECT_FALSE(owner->got[1].duringCall);  // OpenBrowse posted
    // The second argument, 0, becomes the message's l value.
    EXPECT_EQ(owner->got[1].text, QStringLiteral("2026 w=0 l=0 wt='http://y/' lt=''"));
}

// Without a page: the rules of the methods that send or post nothing.
TEST(VemoWebHostCalls, CallsWithoutEffect) {
    webtest::EnsureWebApp();
    WebKeyValues().clear();
    RecordingOwner owner;
    TVemoWebHostExternal withOwner(&owner);
    owner.external = &withOwner;
    TVemoWebHostExternal noOwner(nullptr);
    struct Case {
        TVemoWebHostExternal* ext;
        int dispId;
        QJsonArray args;
    };
    // With an owner present, OpenBrowse of blank text and GetTimeOut with these numbers still
    // succeed. Yet they deliver nothing to the owner, as the final check shows.
    const Case cases[] = {
        {&withOwner, 205, {QStringLiteral("   "), 1}},  // OpenBrowse of blanks only
        {&withOwner, 205, {QStringLiteral("\t"), 0}},
        {&withOwner, 206, {0}},  // GetTimeOut(0)
        {&withOwner, 206, {2}},
    };
    for (const Case& c : cases) {
        const TInvokeResult r = c.ext->Invoke(c.dispId, c.args);
        EXPECT_TRUE(r.Ok) << c.dispId;
    }
    // Every method works without an owner; only the box and the store act.
    for (const TShowMsgMethod& m : IShowMsgMethods) {
        QJsonArray args;
        for (const char* p = m.Params; *p; ++p)
            args.append(*p == 'S' ? QJsonValue(QStringLiteral("v")) : QJsonValue(9));
        // Dispatch id 201 gets a text and the dialog type 3, which, as in the DoShowMsg test,
        // returns without showing a box. The loop therefore never waits for an answer.
        if (m.DispId == 201)
            args = {QStringLiteral("no box"), 3};
        const TInvokeResult r = noOwner.Invoke(m.DispId, args);
        EXPECT_TRUE(r.Ok) << m.Name << " " << r.Error.toStdString();
    }
    // The key store works without an owner: the value set under id 203 is read back through id
    // 204.
    ASSERT_TRUE(noOwner.Invoke(203, {QStringLiteral("k"), QStringLiteral("w")}).Ok);
    EXPECT_EQ(noOwner.Invoke(204, {QStringLiteral("k")}).Value.toString(), QStringLiteral("w"));
    EXPECT_FALSE(noOwner.Invoke(221, {}).Ok);
    // Waits 100 ms so that anything posted by the calls made with an owner would arrive before the
    // owner is checked.
    testsupport::WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(owner.got.empty());
}

}  // namespace
