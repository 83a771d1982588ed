/*
 * Judges and builds the browser's link, title and caller-check values without widgets. A platform
 * link is parsed into a host choice and a path; LinkTarget joins them with the host read from the
 * user's shared block; IsSignableTarget checks that target against the host; BuildSignOnUrl wraps
 * it, encoded, into the signed portal URL. Titles pass through PageTitleText before
 * AcceptPageTitle tests them.
 */
#include "browser/uBrowserLinks.h"

#include "Units/VemoGlobal.h"
#include "Units/VemoSignOn.h"
#include "Units/VemoStrings.h"
#include "platform/Ansi.h"


namespace browser {

std::optional<TVemoOpenLink> ParseVemoOpenLink(const QString& url) {
    // The lower-cased copy serves only the scheme and prefix tests; the path below is cut from the
    // original URL, so its letter case is kept.
    const QString lower = url.toLower();
    if (!lower.contains(QLatin1String(VemoOpenScheme)))
        return std::nullopt;
    TVemoOpenLink link;
    // The kox prefix is tested first, so a URL holding both prefixes goes to VemoKox; with
    // neither, the host stays VemoWeb.
    if (lower.contains(QLatin1String(KoxLinkPrefix)))
        link.Host = TLinkHost::VemoKox;
    else if (lower.contains(QLatin1String(MiniWebLinkPrefix)))
        link.Host = TLinkHost::VemoMiniWebHost;
    // The first comma of the whole URL: "vemoopen:kox,/a/b" gives the path "/a/b".
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    QString path = comma < 0 ? url : url.mid(comma + 1);
    path.truncate(MaxLinkPathLength);
    link.Path = units::TrimBlanks(path);
    return link;
}

QString LinkHostText(const units::TShareUser& user, TLinkHost host) {
    switch (host) {
    case TLinkHost::VemoKox: return units::ShareText(user.VemoKox);
    case TLinkHost::VemoMiniWebHost: return units::ShareText(user.VemoMiniWebHost);
    // VemoWeb leaves the switch and shares the fallback below with any value outside the
    // enumeration.
    case TLinkHost::VemoWeb: break;
    }
    return units::ShareText(user.VemoWeb);
}

QString LinkTarget(const units::TShareUser& user, const TVemoOpenLink& link) {
    return QStringLiteral("http://") + LinkHostText(user, link.Host) + link.Path;
}

bool IsSignableTarget(const QString& target, const QString& host) {
    static const QLatin1String http("http://");
    if (host.isEmpty() || !target.startsWith(http))
        return false;
    // The authority runs to the first character that browsers end it with.
    qsizetype end = http.size();
    while (end < target.size() && !QStringLiteral("/?#\\").contains(target[end]))
        ++end;
    return target.mid(http.size(), end - http.size()).compare(host, Qt::CaseInsensitive) == 0;
}

QString EncodeGoUrlTarget(const QString& target) {
    QString out;
    out.reserve(target.size());
    for (const QChar c : target) {
        const char16_t u = c.unicode();
        // A space becomes "%20" and "&" becomes "%26"; codes below 0x10 are padded, so a tab
        // becomes "%09". Characters above 0x7F pass unchanged.
        if (u <= 0x20 || u == 0x7F || u == '%' || u == '&' || u == '#' || u == '+') {
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            continue;
        }
        out += c;
    }
    return out;
}

QString BuildSignOnUrl(const units::TShareUser& user, const QString& target, const QString& signTemplate) {
    const std::int64_t uid = user.Userid;
    const QString ug = units::ShareText(user.UserGUID);
    const QString rnd = units::ShareText(user.IeRnd);
    const std::int64_t serverTime = user.ServerTime;
    const QString key = units::SignOnKey(user.Userid, ug, serverTime, rnd, signTemplate);
    return QStringLiteral("http://") + units::ShareText(user.VemoWeb) +
           units::FormatPlatformText(QLatin1String(units::VemoApiPath), {uid, ug, rnd, serverTime, key}) +
           QLatin1String(units::GoUrlParam) + EncodeGoUrlTarget(target);
}

bool AcceptPageTitle(const QString& title) {
    // Both tests are case-sensitive, so "About:Blank" is accepted.
    return title != QLatin1String(units::AboutBlank) && !title.contains(QLatin1String("http://"));
}

QString PageTitleText(const QString& engineTitle, const QUrl& pageUrl) {
    const QString full = pageUrl.toString();
    const QString withoutScheme = pageUrl.toString(QUrl::RemoveScheme);
    if (!pageUrl.isEmpty() && (engineTitle == full || QStringLiteral("//") + engineTitle == withoutScheme))
        return full;
    return engineTitle;
}

QByteArray BrowserShareName(const QString& userId, const QString& userName, const QString& flag) {
    return platform::ToAnsi(userId + QLatin1Char('_') + userName + QLatin1Char('_') + flag);
}

bool IsQuitCommand(std::int64_t wParam, std::int64_t lParam, const units::TShareUser& user) {
    // The stored handle is widened to 64 bits before the comparison.
    return lParam == units::SHARE_CLOSE && wParam == std::int64_t(user.KezBid.Handle);
}

}  // namespace browser
