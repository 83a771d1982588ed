// Signed sign-on links, the portal redirect, the URL rewrites and tests on
// the configured login URLs, and the outside browser started for real.
#include "shell/web/uSignOn.h"

#include "Units/VemoGlobal.h"
#include "shell/config/uConfigBase.h"
#include "shell/app/uKoxUtils.h"

#include "EnvVar.h"
#include "SignOnKey.h"
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Declared inside Qt's namespace so gtest finds this PrintTo by argument-dependent lookup, and a
// failed QString comparison prints the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace shell;

namespace {

class FakeConfig : public TConfigBase {
public:
    QString GetLoginURL() override { return login; }
    QString GetNologinURL() override { return nologin; }
    void Save() override {}
    // Both stay empty unless a test sets them, and most tests leave them so.
    QString login, nologin;
};

using testsupport::ExpectedSignOnKey;

// The whole global record is zeroed before it is filled, so no field from an earlier case carries
// over. The values keep their surrounding blanks, and the cases expect them trimmed in the output:
// " abcd-ef01 " turns up as ug=abcd-ef01.
void SetUser(int uid, const QString& guid, const QString& rnd, const QString& web = QStringLiteral(" web.kez.example ")) {
    ShareUserInfo = {};
    ShareUserInfo.Userid = uid;
    units::SetShareText(ShareUserInfo.UserGUID, guid);
    units::SetShareText(ShareUserInfo.IeRnd, rnd);
    units::SetShareText(ShareUserInfo.VemoWeb, web);
}

// Each test gets its own temporary folder as AppPath, so the log it reads back holds only its own
// lines, and a fresh FakeConfig installed as the global Config.
class SignOnTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        ASSERT_TRUE(logDir.isValid());
        // The trailing slash is needed because LogText appends KoxLogFile straight onto AppPath.
        AppPath = logDir.path() + QLatin1Char('/');
        config = std::make_shared<FakeConfig>();
        // The global holds a shared pointer. The fixture keeps a typed one so tests can set the
        // URLs, and that object outlives a later Config.reset().
        Config = config;
        // This is the default user most tests expect: uid 4711 with query values abcd-ef01 and R1.
        SetUser(4711, QStringLiteral(" abcd-ef01 "), QStringLiteral(" R1 "));
    }
    // The globals are cleared so the next test starts with no configuration, no user and no log
    // folder.
    void TearDown() override {
        Config.reset();
        ShareUserInfo = {};
        AppPath.clear();
    }
    // Returns an empty string when nothing has been logged yet, so a contains check fails instead
    // of erroring.
    QString LogText() const {
        QFile f(AppPath + QLatin1String(KoxLogFile));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir logDir;
    std::shared_ptr<FakeConfig> config;
};

// Each case checks the fixed parameter order, trimmed ug and rnd, an rtime within the clock reads
// around the call, and a key equal to the helper's key over the same values.
TEST_F(SignOnTest, SignedQueryCarriesTheStoredGuidAndAKeyOverItsUpperCase) {
    struct Case {
        int uid;
        const char* guid;  // as stored in the block
        const char* rnd;
        const char* queryUg;
        const char* queryRnd;
    };
    // The last case is a record with nothing in it: uid 0 and empty values must still give the
    // full query shape.
    const Case cases[] = {
        {4711, " abcd-ef01 ", " R1 ", "abcd-ef01", "R1"},
        {88, "\t中文-guid-ab ", "随机值9", "中文-guid-ab", "随机值9"},  // a Chinese user's record
        {0, "", "", "", ""},  // a block that was not attached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        SetUser(c.uid, QString::fromUtf8(c.guid), QString::fromUtf8(c.rnd));
        // The two clock reads bracket the call, so rtime can be checked without controlling the
        // clock; both sides use DateTimeToUnix.
        const qint64 before = DateTimeToUnix(QDateTime::currentDateTime());
        const QString query = BuildSignedQuery();
        const qint64 after = DateTimeToUnix(QDateTime::currentDateTime());

        // Anchored at both ends, this fixes the exact order of all six parameters. The key must be
        // 32 lowercase hex digits, and ug and rnd are captured raw, so the Chinese case shows that
        // they are not percent-encoded.
        const QRegularExpression shape(QStringLiteral("^action=vemo&uid=(-?\\d+)&ug=(.*)&rnd=(.*)&rtime=(\\d+)"
                                                      "&key=([0-9a-f]{32})&UserID=(-?\\d+)$"));
        const auto m = shape.match(query);
        ASSERT_TRUE(m.hasMatch()) << query.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), c.uid);
        EXPECT_EQ(m.captured(2), QString::fromUtf8(c.queryUg));
        EXPECT_EQ(m.captured(3), QString::fromUtf8(c.queryRnd));
        const qint64 rtime = m.captured(4).toLongLong();
        EXPECT_GE(rtime, before);
        EXPECT_LE(rtime, after);
        // The expected key is built from the rtime the query carries, not from the clock reads,
        // since the two may differ by a second.
        EXPECT_EQ(m.captured(5), ExpectedSignOnKey(c.uid, QString::fromUtf8(c.queryUg), rtime, QString::fromUtf8(c.queryRnd)));
        EXPECT_EQ(m.captured(6).toInt(), c.uid);
    }
}

TEST_F(SignOnTest, ParamSeparatorAndAppendedQuery) {
    struct Case {
        const char* url;
        const char* joined;
    };
    const Case cases[] = {
        {"http://h/p", "http://h/p?"},
        {"http://h/p?", "http://h/p?&"},
        {"http://h/p?x=1", "http://h/p?x=1&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlParamSeparator(QString::fromUtf8(c.url)), QString::fromUtf8(c.joined));
    // Only the prefix and suffix are compared, because rtime and key change from call to call.
    const QString signedUrl = AppendLoginParams(QStringLiteral("http://h/p?x=1"));
    EXPECT_TRUE(signedUrl.startsWith(QStringLiteral("http://h/p?x=1&action=vemo&uid=4711&ug=abcd-ef01&rnd=R1&rtime=")));
    EXPECT_TRUE(signedUrl.endsWith(QStringLiteral("&UserID=4711")));
}

TEST_F(SignOnTest, GoUrlEncodesTheWholeTarget) {
    const QString target = QStringLiteral("http://b2b.kez.example/a b/list.aspx?x=1&y=中~");
    const QString url = BuildGoUrl(target);
    // The portal host is the user's VemoWeb with its blanks trimmed, the signed parameters come
    // first, and gourl is last.
    const QRegularExpression shape(QStringLiteral(
        "^http://web\\.kez\\.example/common/VemoApi\\.aspx\\?action=vemo&uid=4711&ug=abcd-ef01&rnd=R1"
        "&rtime=(\\d+)&key=([0-9a-f]{32})&gourl=(.*)$"));
    const auto m = shape.match(url);
    ASSERT_TRUE(m.hasMatch()) << url.toStdString();
    EXPECT_EQ(m.captured(2), ExpectedSignOnKey(4711, QStringLiteral("abcd-ef01"), m.captured(1).toLongLong(), QStringLiteral("R1")));
    // The whole target is encoded, scheme included: ':' '/' '?' '=' '&' and '~' become escapes,
    // the blank becomes '+', and the non-ASCII character is escaped as written here.
    EXPECT_EQ(m.captured(3), QStringLiteral("http%3A%2F%2Fb2b.kez.example%2Fa+b%2Flist.aspx%3Fx%3D1%26y%3D%4E2D%7E"));
}

// Each URL is expected to stay as it is, go through the portal, be signed in place, or become the
// local error page. Which one depends on how its host compares with the built-in BusinessWebHost
// and SiteDomain.
TEST_F(SignOnTest, MapNavigateUrl) {
    const auto& s = units::VemoSettings();
    // Every case is built from these settings, so an empty one would make the cases meaningless.
    ASSERT_FALSE(s.BusinessWebHost.isEmpty());
    ASSERT_FALSE(s.SiteDomain.isEmpty());
    enum Result { Unchanged, GoUrl, Signed, ErrorPage };
    struct Case {
        QString url;
        Result result;
    };
    // Host matching ignores case and works on whole labels. A subdomain of the business host still
    // goes through the portal, but the business host followed by further labels does not end with
    // it and stays unchanged.
    const Case cases[] = {
        {QStringLiteral("http://") + s.BusinessWebHost + QStringLiteral("/list.aspx"), GoUrl},
        {QStringLiteral("http://") + s.BusinessWebHost.toUpper() + QStringLiteral("/list.aspx"), GoUrl},
        {QStringLiteral("http://shop.") + s.BusinessWebHost + QStringLiteral("/"), GoUrl},
        {QStringLiteral("http://") + s.BusinessWebHost + QStringLiteral(".evil.test/"), Unchanged},
        // Ends with the business host, but off a label boundary: not the
        // business host's sign-on through the portal. Built in, the business
        // host lies under the site domain, so such a host is still one of the
        // site's and gets the site's own.
        {QStringLiteral("http://evil") + s.BusinessWebHost + QStringLiteral("/list.aspx"),
         s.BusinessWebHost.endsWith(QLatin1Char('.') + s.SiteDomain) ? Signed : Unchanged},
        {QStringLiteral("http://evil-") + s.BusinessWebHost.toUpper() + QStringLiteral("/"),
         s.BusinessWebHost.endsWith(QLatin1Char('.') + s.SiteDomain) ? Signed : Unchanged},
        {QStringLiteral("http://www.") + s.SiteDomain + QStringLiteral("/a?b=1"), Signed},
        {QStringLiteral("http://WWW.") + s.SiteDomain.toUpper() + QStringLiteral("/"), Signed},
        {QStringLiteral("http://") + s.SiteDomain + QStringLiteral("/"), Unchanged},
        {QStringLiteral("http://x") + s.SiteDomain + QStringLiteral("/"), Unchanged},
        {QStringLiteral("http://other.test/page"), Unchanged},
        {QStringLiteral("res://ieframe.dll/dnserror.htm"), ErrorPage},
        {QStringLiteral("res://other.dll/x.htm"), Unchanged},
        {QStringLiteral("not a url"), Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QString mapped = MapNavigateUrl(c.url);
        switch (c.result) {
        case Unchanged: EXPECT_EQ(mapped, c.url); break;
        // The go URL is checked by its start and by the encoded target at its end, since rtime and
        // key in between vary.
        case GoUrl:
            EXPECT_TRUE(mapped.startsWith(QStringLiteral("http://web.kez.example/common/VemoApi.aspx?action=vemo&uid=4711")));
            EXPECT_TRUE(mapped.endsWith(QStringLiteral("&gourl=") + UrlEncode(c.url, true)));
            break;
        case Signed:
            // The URL is kept with its own query, and the signed query follows the separator:
            // ".../a?b=1" becomes ".../a?b=1&action=vemo&uid=4711&...".
            EXPECT_TRUE(mapped.startsWith(UrlParamSeparator(c.url) + QStringLiteral("action=vemo&uid=4711&")));
            break;
        case ErrorPage: EXPECT_EQ(mapped, QLatin1String(LocalErrorPageUrl)); break;
        }
    }
    // With no configuration at all, even a business-host link is expected to come back unchanged.
    Config.reset();
    const QString business = QStringLiteral("http://") + s.BusinessWebHost + QStringLiteral("/");
    EXPECT_EQ(MapNavigateUrl(business), business);
}

// The login URL matches when scheme, host text and path agree without regard to case, ignoring
// query and fragment; a bare path also counts.
TEST_F(SignOnTest, LoginUrlAndNologinUrl) {
    config->login = QStringLiteral("http://www.kez.example/Member/Login.aspx?from=kox");
    // The padding is deliberate: NologinUrl is expected to return the address trimmed.
    config->nologin = QStringLiteral("  http://www.kez.example/nologin.htm \t");
    struct Case {
        const char* url;
        bool login;
    };
    // The host is compared as text, so an explicit ":80" fails even though it is the default port.
    // A different scheme, host or path also fails.
    const Case cases[] = {
        {"http://www.kez.example/Member/Login.aspx?from=kox", true},
        {"http://www.kez.example/Member/Login.aspx?other=1#top", true},  // parameters are not compared
        {"HTTP://WWW.KEZ.EXAMPLE/member/login.ASPX", true},
        {"/Member/Login.aspx", true},  // no protocol, no host
        {"http://www.kez.example:80/Member/Login.aspx", false},  // the port text differs
        {"https://www.kez.example/Member/Login.aspx", false},
        {"http://kez.example/Member/Login.aspx", false},
        {"http://www.kez.example/Member/Logout.aspx", false},
        {"http://www.kez.example/Login.aspx", false},
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLoginUrl(QString::fromUtf8(c.url)), c.login) << c.url;
    EXPECT_EQ(NologinUrl(), QStringLiteral("http://www.kez.example/nologin.htm"));

    // Without configuration nothing counts as a login URL, and the no-login URL is empty.
    Config.reset();
    EXPECT_FALSE(IsLoginUrl(QStringLiteral("http://www.kez.example/Member/Login.aspx")));
    EXPECT_EQ(NologinUrl(), QString());
}

// Masking must hide the ug, rnd and key values and keep uid, both in a plain signed link and in
// one nested inside a go URL.
TEST_F(SignOnTest, MaskingHidesGuidSessionAndKeyOnly) {
    SetUser(4711, QStringLiteral("ABCD-EF01"), QStringLiteral("SESSION9"));
    const QString signedUrl = AppendLoginParams(QStringLiteral("http://www.kez.example/a.aspx"));
    // Inside gourl the signed link's separators are percent-encoded, so masking has to recognise
    // "%3F", "%3D" and "%26" as well.
    const QString goUrl = BuildGoUrl(signedUrl);  // a signed link inside another one
    for (const QString& text : {signedUrl, goUrl}) {
        const QString masked = MaskSignOnValues(text);
        SCOPED_TRACE(masked.toStdString());
        EXPECT_FALSE(masked.contains(QStringLiteral("ABCD-EF01")));
        EXPECT_FALSE(masked.contains(QStringLiteral("SESSION9")));
        // No run of 32 hex digits may remain, so the key is masked in both the plain and the
        // encoded form.
        EXPECT_FALSE(QRegularExpression(QStringLiteral("[0-9a-f]{32}")).match(masked).hasMatch());
        EXPECT_TRUE(masked.contains(QStringLiteral("uid=4711")));
    }
    // Names that merely start with "key" or "ug" stay untouched, because masking matches whole
    // parameter names.
    EXPECT_EQ(MaskSignOnValues(QStringLiteral("http://h/p?keyword=1&ugly=2")), QStringLiteral("http://h/p?keyword=1&ugly=2"));
}

// A link encoded inside another one: the encoded "?" starts a signed value
// as "?" does, and an encoded value ends at the encoded "&".
TEST(SignOnMasking, EncodedLinksAreMaskedToTheirNextParameter) {
    // The cases cover upper- and lower-case escapes, a value that runs to the end of the text, and
    // several masked values in a row.
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"gourl=http%3A%2F%2Fh%2Fp%3Fug%3DGUID-1%26x%3D1", "gourl=http%3A%2F%2Fh%2Fp%3Fug%3D***%26x%3D1"},
        {"gourl=http%3a%2f%2fh%2fp%3frnd%3dR-2", "gourl=http%3a%2f%2fh%2fp%3frnd%3d***"},
        {"%26key%3D0123abcd%26UserID%3D4711", "%26key%3D***%26UserID%3D4711"},
        {"%26ug%3DG-3%26rnd%3DR-3%26rtime%3D99", "%26ug%3D***%26rnd%3D***%26rtime%3D99"},
        {"?ug=G&rnd=R&key=K&UserID=7", "?ug=***&rnd=***&key=***&UserID=7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSignOnValues(QLatin1String(c.text)), QLatin1String(c.masked)) << c.text;
}

// $BROWSER names a script that records its arguments and the last log line
// it finds when it starts.
class OpenBrowserTest : public SignOnTest {
protected:
    // Writes a shell script and points $BROWSER at it. Each launch appends argc, every argument,
    // the log's last line and an "end" marker to the calls file.
    void SetUp() override {
        SignOnTest::SetUp();
        ASSERT_TRUE(browserDir.isValid());
        // A blank in the folder name: the program path stays one word too.
        ASSERT_TRUE(QDir(browserDir.path()).mkpath(QStringLiteral("my browser")));
        script = browserDir.filePath(QStringLiteral("my browser/record.sh"));
        calls = browserDir.filePath(QStringLiteral("calls.txt"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // tr strips a carriage return, so the recorded log line compares equally whatever line
        // endings the log uses.
        f.write("#!/bin/sh\n"
                "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done;\n"
                "  printf 'log=%s\\n' \"$(tail -n 1 \"$KOX_TEST_LOG\" | tr -d '\\r')\"; printf 'end\\n'; } >> \"$KOX_TEST_CALLS\"\n");
        f.close();
        // Without the owner's execute bit the launch itself would fail.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("BROWSER", QFile::encodeName(script));
        qputenv("KOX_TEST_CALLS", QFile::encodeName(calls));
        // The script runs as a separate process, so it learns both file paths from the
        // environment.
        qputenv("KOX_TEST_LOG", QFile::encodeName(AppPath + QLatin1String(KoxLogFile)));
    }
    void TearDown() override {
        // Only BROWSER needs removing here, since nothing but the script reads the other two
        // variables.
        qunsetenv("BROWSER");
        SignOnTest::TearDown();
    }
    // The calls recorded so far, each as its lines.
    QList<QStringList> Calls() const {
        // Lines are grouped at each "end" marker. A call still being written has no marker yet and
        // is left out, so a half-written record is never returned.
        QFile f(calls);
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        QStringList current;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("end")) {
                out << current;
                current.clear();
            } else if (!line.isEmpty()) {
                current << line;
            }
        }
        return out;
    }
    // Waits up to ten seconds and returns an empty list if the call never came, so the caller's
    // size check fails cleanly.
    QStringList WaitCall(int index) {
        testsupport::WaitUntil([&] { return Calls().size() > index; }, 10000);
        const auto all = Calls();
        return all.size() > index ? all[index] : QStringList{};
    }

    QTemporaryDir browserDir;
    QString script, calls;
};

TEST_F(OpenBrowserTest, TheUrlIsOneArgumentAndLoggedFirst) {
    // With $BROWSER set, the default browser is expected to be that script exactly.
    EXPECT_EQ(GetDefaultBrowser(), script);
    // Quotes, blanks and "%20": any splitting or shell expansion along the way would raise argc
    // above one or change the text.
    const QString odd = QStringLiteral("http://a.test/x?q='1' \"two\" three&z=%20");
    OpenBrowser(odd, false);
    const QStringList call = WaitCall(0);
    ASSERT_EQ(call.size(), 3);
    EXPECT_EQ(call[0], QStringLiteral("argc=1"));
    EXPECT_EQ(call[1], QStringLiteral("arg=") + odd);
    // The browser found the line already written when it started.
    EXPECT_TRUE(call[2].startsWith(QStringLiteral("log=")));
    // The browser already found this line when it started, so the URL is logged before the launch.
    EXPECT_TRUE(call[2].endsWith(QStringLiteral(" OpenBrowser: ") + odd));

    // A custom scheme is passed on too; value(1) yields an empty string if the call is missing.
    OpenBrowser(QStringLiteral("tarsk://chat/12949"), false);
    EXPECT_EQ(WaitCall(1).value(1), QStringLiteral("arg=tarsk://chat/12949"));
}

// The browser needs the real guid and session, so only the log copy is masked.
TEST_F(OpenBrowserTest, SignOnGoesToTheBrowserAndOnlyMaskedToTheLog) {
    SetUser(4711, QStringLiteral("ABCD-EF01"), QStringLiteral("SESSION9"));
    OpenBrowser(QStringLiteral("http://www.kez.example/a.aspx"), true);
    const QStringList call = WaitCall(0);
    ASSERT_EQ(call.size(), 3);
    EXPECT_TRUE(call[1].startsWith(QStringLiteral("arg=http://www.kez.example/a.aspx?action=vemo&uid=4711&ug=ABCD-EF01&rnd=SESSION9&rtime=")));
    // The line the browser found at its start is the masked one.
    EXPECT_TRUE(call[2].startsWith(QStringLiteral("log=")));
    EXPECT_TRUE(call[2].contains(QStringLiteral(" OpenBrowser: http://www.kez.example/a.aspx?action=vemo&uid=4711&ug=***&rnd=***&rtime=")));
    const QString log = LogText();
    EXPECT_FALSE(log.contains(QStringLiteral("ABCD-EF01")));
    EXPECT_FALSE(log.contains(QStringLiteral("SESSION9")));
    // The key is masked as well, while UserID stays at the end in clear.
    EXPECT_TRUE(log.contains(QStringLiteral("&key=***&UserID=4711")));
}

TEST_F(OpenBrowserTest, OtherSchemesAreRefusedWithALogLine) {
    // The cases include an option-like word, a bare program path, a single-slash http, and a
    // newline inside the URL.
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "-new-window", "ftp://files.test/",
                             "/usr/bin/xterm", "http:/no-slashes", "http://a.test/\nline"};
    for (const char* url : refused)
        OpenBrowser(QString::fromUtf8(url), false);
    // An upper-case scheme is still accepted.
    OpenBrowser(QStringLiteral("HTTPS://ok.test/"), false);
    // Only the allowed one reached the browser.
    const QStringList call = WaitCall(0);
    // The refused calls came first, so if any had launched it would be call 0 rather than this
    // one.
    EXPECT_EQ(call.value(1), QStringLiteral("arg=HTTPS://ok.test/"));
    EXPECT_EQ(Calls().size(), 1);
    const QString log = LogText();
    // Only these four are checked in the log; the others are checked only for not reaching the
    // browser.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-new-window", "ftp://files.test/"})
        EXPECT_TRUE(log.contains(QStringLiteral("OpenBrowser refused: ") + QString::fromUtf8(url))) << url;
}

// Without xdg-open (and no browser named) the user is told, not only the log.
TEST_F(SignOnTest, WhatTheDesktopCannotOpenIsToldToTheUser) {
    // With PATH set to an empty folder and BROWSER removed, no opener can be found.
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    testsupport::EnvVar path("PATH", QFile::encodeName(emptyPath.path()));
    testsupport::EnvVar browser("BROWSER", std::nullopt);
    QStringList told;
    // The notice callback collects the messages so the test can read them.
    SetOpenFailedNotice([&](const QString& text) { told << text; });
    SetUser(4711, QStringLiteral("ABCD-EF01"), QStringLiteral("SESSION9"));
    OpenBrowser(QStringLiteral("http://www.kez.example/help.aspx"), true);
    const QString file = logDir.filePath(QStringLiteral("right.csv"));
    // Returns false because nothing could be started.
    EXPECT_FALSE(OpenDocument(file));
    // A refused link is not the desktop's failure: nothing to tell.
    OpenBrowser(QStringLiteral("javascript:alert(1)"), false);
    // Cleared before the checks so no later call writes into the local list the lambda refers to.
    SetOpenFailedNotice({});
    // Two notices, one for the link and one for the file; the refused javascript link adds none.
    ASSERT_EQ(told.size(), 2);
    // The notice shows the link as signed but masked, so the session never appears in it.
    EXPECT_TRUE(told[0].startsWith(QString::fromUtf8(LinkNotOpenedText) +
                                   QStringLiteral("\nhttp://www.kez.example/help.aspx?action=vemo&uid=4711&ug=***")))
        << told[0].toStdString();
    EXPECT_FALSE(told[0].contains(QStringLiteral("SESSION9")));
    EXPECT_EQ(told[1], QString::fromUtf8(FileNotOpenedText) + QLatin1Char('\n') + file);
    EXPECT_TRUE(LogText().contains(QStringLiteral("OpenDocument: ") + file + QStringLiteral(": "))) << LogText().toStdString();
}

// An opener that starts but cannot open (xdg-open without a browser or a
// program for the file ends with 3 or 4) is told to the user as well.
TEST_F(SignOnTest, AnOpenerThatEndsWithAnErrorIsToldToTheUser) {
    // The fake xdg-open exits with 4 and the fake browser with 3: both start, but both end with an
    // error.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const auto script = [&](const char* name, const char* body) {
        const QString path = bin.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    script("xdg-open", "#!/bin/sh\nexit 4\n");
    const QString browserPath = script("browser", "#!/bin/sh\nexit 3\n");
    // It leaves a mark, so that the case ends only once the shell has read
    // it: a shell that finds its script gone fails, and its failure would
    // land in the next case's log.
    const QString fine = script("fine", "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n");
    // The fake folder comes first so its xdg-open is found; /usr/bin and /bin still supply sh and
    // touch.
    testsupport::EnvVar path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    testsupport::EnvVar browser("BROWSER", QFile::encodeName(browserPath));
    QStringList told;
    SetOpenFailedNotice([&](const QString& text) { told << text; });
    OpenBrowser(QStringLiteral("http://www.kez.example/help.aspx"), false);
    const QString file = logDir.filePath(QStringLiteral("right.csv"));
    // Starting succeeded, so true is returned; the opener's exit code is reported later.
    EXPECT_TRUE(OpenDocument(file));  // started; its failure comes later
    EXPECT_TRUE(testsupport::WaitUntil([&] { return told.size() == 2; }, testsupport::EventWaitMs));
    // A browser that opens the link is no failure.
    {
        // Inside this scope BROWSER names the script that exits 0, and the wait keeps the case
        // open until that script has run.
        testsupport::EnvVar good("BROWSER", QFile::encodeName(fine));
        OpenBrowser(QStringLiteral("http://www.kez.example/ok.aspx"), false);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return QFileInfo::exists(fine + QStringLiteral(".ran")); },
                                           testsupport::EventWaitMs));
    }
    SetOpenFailedNotice({});
    // Still exactly two after the run that succeeded: an exit of 0 gives no notice.
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    // Sign-on was off for this call, so the notice shows the plain link.
    EXPECT_TRUE(told.contains(QString::fromUtf8(LinkNotOpenedText) + QStringLiteral("\nhttp://www.kez.example/help.aspx")));
    EXPECT_TRUE(told.contains(QString::fromUtf8(FileNotOpenedText) + QLatin1Char('\n') + file));
    // The log records the exit code of the browser that failed.
    EXPECT_TRUE(LogText().contains(QStringLiteral("the opener ended with 3"))) << LogText().toStdString();
}

}  // namespace
