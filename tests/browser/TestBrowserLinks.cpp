/*
 * Tests the browser's link helpers: parsing vemoopen: links into a host choice and a path, joining
 * them to hosts stored in a user's shared block, and deciding which targets may be signed. It also
 * covers building the sign-on URL with its MD5 key, encoding the go-to target, and the small
 * checks on page titles, the shared block's name and the quit command. Block fills one shared
 * block whose texts keep blanks and lower case and whose server time needs more than 32 bits. That
 * shows where values are trimmed, upper-cased or truncated.
 */
#include "browser/uBrowserLinks.h"

#include "platform/Ansi.h"

#include <QCryptographicHash>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <optional>

using namespace browser;

namespace {

units::TShareUser Block() {
    units::TShareUser user{};
    user.Userid = 10001;
    units::SetShareText(user.VemoWeb, QStringLiteral("Web.Host:8080"));
    units::SetShareText(user.VemoKox, QStringLiteral("kox.host"));
    units::SetShareText(user.VemoMiniWebHost, QStringLiteral("mini.host"));
    // The blanks and lower case are kept in the block; the tests show which outputs trim or
    // upper-case them.
    units::SetShareText(user.UserGUID, QStringLiteral(" ab-cd "));
    units::SetShareText(user.IeRnd, QStringLiteral("r1 "));
    user.ServerTime = 4'294'967'301LL;  // beyond 32 bits
    return user;
}

TEST(BrowserLinks, VemoOpenLinksPickHostAndPath) {
    struct Case {
        QString url;
        std::optional<TLinkHost> host;  // nothing: not a link of the scheme
        QString path;
    };
    // Three blanks and 260 letters: longer than the 255-character cut the parser applies.
    const QString longPath = QStringLiteral("   ") + QString(260, QLatin1Char('a'));
    // The scheme is matched without regard to case and may appear anywhere, as in the query of the
    // http case. kox and miniweb pick their hosts and other words the web host. The path is the
    // text after the first comma, trimmed; without a comma the whole URL is the path. "vemo-open"
    // or an http URL without the scheme is no link.
    const Case cases[] = {
        {QStringLiteral("vemoopen:kox,/Shop/Index.aspx?ID=7"), TLinkHost::VemoKox, QStringLiteral("/Shop/Index.aspx?ID=7")},
        {QStringLiteral("VEMOOPEN:MiniWeb,/A/B"), TLinkHost::VemoMiniWebHost, QStringLiteral("/A/B")},
        {QStringLiteral("VemoOpen:other,/X"), TLinkHost::VemoWeb, QStringLiteral("/X")},
        {QStringLiteral("vemoopen:miniweb,kox,/y"), TLinkHost::VemoKox, QStringLiteral("kox,/y")},
        {QStringLiteral("vemoopen:Path"), TLinkHost::VemoWeb, QStringLiteral("vemoopen:Path")},
        {QStringLiteral("http://h/p?go=vemoopen:x,/z"), TLinkHost::VemoWeb, QStringLiteral("/z")},
        {QStringLiteral("vemoopen:kox,  /p  "), TLinkHost::VemoKox, QStringLiteral("/p")},
        // Cut to 255 before trimming: three blanks and 252 letters remain.
        {QStringLiteral("vemoopen:x,") + longPath, TLinkHost::VemoWeb, QString(252, QLatin1Char('a'))},
        {QStringLiteral("http://h/p,q"), std::nullopt, {}},
        {QStringLiteral("vemo-open:kox,/p"), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const auto link = ParseVemoOpenLink(c.url);
        ASSERT_EQ(link.has_value(), c.host.has_value());
        if (!link)
            continue;
        EXPECT_EQ(link->Host, *c.host);
        EXPECT_EQ(link->Path, c.path);
    }
    const units::TShareUser user = Block();
    EXPECT_EQ(LinkTarget(user, *ParseVemoOpenLink(QStringLiteral("vemoopen:kox,/p"))), QStringLiteral("http://kox.host/p"));
    EXPECT_EQ(LinkTarget(user, *ParseVemoOpenLink(QStringLiteral("vemoopen:/p"))),
              QStringLiteral("http://Web.Host:8080vemoopen:/p"));
}

TEST(BrowserLinks, OnlyTargetsOnTheirOwnHostAreSigned) {
    struct Case {
        QString target;
        QString host;
        bool signable;
    };
    // A target is signable only when it is plain http and its host, with port, equals the stored
    // host without regard to case. Longer hosts, a user part before @, another port, text run onto
    // the host, https, and an empty stored host are refused. The row with a backslash before @ is
    // accepted.
    const Case cases[] = {
        {QStringLiteral("http://kox.host/p?a=1"), QStringLiteral("kox.host"), true},
        {QStringLiteral("http://KOX.host"), QStringLiteral("kox.host"), true},
        {QStringLiteral("http://web.host:8080/x"), QStringLiteral("Web.Host:8080"), true},
        {QStringLiteral("http://kox.host\\@evil.example/"), QStringLiteral("kox.host"), true},
        {QStringLiteral("http://kox.host.evil.example/x"), QStringLiteral("kox.host"), false},
        {QStringLiteral("http://kox.host@evil.example/"), QStringLiteral("kox.host"), false},
        {QStringLiteral("http://kox.host:1/"), QStringLiteral("kox.host"), false},
        {QStringLiteral("http://kox.hostvemoopen:x"), QStringLiteral("kox.host"), false},
        {QStringLiteral("http:///p"), QString(), false},
        {QStringLiteral("https://kox.host/"), QStringLiteral("kox.host"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSignableTarget(c.target, c.host), c.signable) << c.target.toStdString();
}

TEST(BrowserLinks, SignOnUrlUsesTheBlocksServerTimeAndStoredTexts) {
    const units::TShareUser user = Block();
    // The four placeholders take user id, GUID, server time and random text in that order; the %d
    // for the time must take the full 64-bit value.
    const QString tmpl = QStringLiteral("T%d|%s|%d|%s|E");
    const QString target = QStringLiteral("http://kox.host/报价?a=1&b=2#top");
    const QString url = BuildSignOnUrl(user, target, tmpl);

    // The key as the portal computes it: MD5 over the GBK bytes, GUID upper-cased, untrimmed.
    const QByteArray keyText = QStringEncoder("GBK").encode(QStringLiteral("T10001| AB-CD |4294967301|r1 |E"));
    // toHex gives lowercase hex digits, the form the URL carries.
    const QString key = QString::fromLatin1(QCryptographicHash::hash(keyText, QCryptographicHash::Md5).toHex());
    // The URL keeps the GUID and random text as stored, with their blanks. The go-to target
    // escapes only & and #, so the Chinese path and ?a=1 stay raw.
    EXPECT_EQ(url, QStringLiteral("http://Web.Host:8080/common/VemoApi.aspx?action=vemo&uid=10001&ug= ab-cd &rnd=r1 "
                                  "&rtime=4294967301&key=") +
                       key + QStringLiteral("&gourl=http://kox.host/报价?a=1%26b=2%23top"));

    // A template whose placeholders don't fit user id, GUID, time and random text throws rather
    // than formatting.
    EXPECT_THROW(BuildSignOnUrl(user, target, QStringLiteral("%s%s")), std::runtime_error);
}

TEST(BrowserLinks, GoUrlTargetKeepsAllButTheQueryBreakers) {
    // Characters that cannot break the go-to query, such as ?, = and :, pass through unchanged.
    EXPECT_EQ(EncodeGoUrlTarget(QStringLiteral("http://h/p.aspx?id=3")), QStringLiteral("http://h/p.aspx?id=3"));
    // &, #, %, + and whitespace are percent-escaped, each as its byte in uppercase hex.
    EXPECT_EQ(EncodeGoUrlTarget(QStringLiteral("a&b#c%d+e f\tg")), QStringLiteral("a%26b%23c%25d%2Be%20f%09g"));
}

TEST(BrowserLinks, TitlesShareNameAndQuitCommand) {
    const struct {
        const char* title;
        bool taken;
    } titles[] = {{"报价中心", true}, {"about:blank", false}, {"x http://y", false},
                  {"HTTP://y", true}, {"https://y", true},    {"about:blank ", true}};
    for (const auto& t : titles)
        EXPECT_EQ(AcceptPageTitle(QString::fromUtf8(t.title)), t.taken) << t.title;

    const QUrl page(QStringLiteral("http://127.0.0.1:8080/p/untitled.html?a=1"));
    // A title that equals the page URL without its scheme becomes the full URL. Any other title,
    // or one that is already the URL, comes back unchanged.
    EXPECT_EQ(PageTitleText(QStringLiteral("127.0.0.1:8080/p/untitled.html?a=1"), page), page.toString());
    EXPECT_EQ(PageTitleText(page.toString(), page), page.toString());
    EXPECT_EQ(PageTitleText(QString::fromUtf8("报价中心"), page), QString::fromUtf8("报价中心"));
    EXPECT_FALSE(AcceptPageTitle(PageTitleText(QStringLiteral("127.0.0.1:8080/p/untitled.html?a=1"), page)));

    // The shared block name is user id, the GBK bytes of the name, and flag, joined by
    // underscores.
    EXPECT_EQ(BrowserShareName(QStringLiteral("10001"), QString::fromUtf8("张三"), QStringLiteral("1")),
              QByteArray("10001_") + QStringEncoder("GBK").encode(QString::fromUtf8("张三")) + QByteArray("_1"));

    units::TShareUser user{};
    user.KezBid.Handle = 42;
    user.KezKox.Handle = 43;
    // Only the SHARE_CLOSE code on the KezBid handle counts as quit; another code, or the same
    // code on the KezKox handle, does not.
    EXPECT_TRUE(IsQuitCommand(42, units::SHARE_CLOSE, user));
    EXPECT_FALSE(IsQuitCommand(42, units::SHARE_CLOSE + 1, user));
    EXPECT_FALSE(IsQuitCommand(43, units::SHARE_CLOSE, user));
}

}  // namespace
