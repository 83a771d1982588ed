/*
 * Builds sign-on links and opens links and files outside the program. MakeSignOn takes one clock
 * reading for both the key and the query. The Build and Append functions read ShareUserInfo, the
 * clock and the settings at the time of each call. MapNavigateUrl chooses, by the URL's host and
 * protocol, between the portal's redirect URL, an appended signed query and the local error page.
 * OpenBrowser and OpenDocument start the desktop opener detached, then poll its exit code for a
 * minute and report a failure through the log and the notice set by SetOpenFailedNotice.
 */
#include "shell/web/uSignOn.h"

#include "Units/VemoStrings.h"

#include "Units/VemoGlobal.h"
#include "shell/config/uConfig.h"
#include "shell/app/uKoxUtils.h"
#include "shell/web/uURI.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace shell {

using units::TrimBlanks;

namespace {

// This is the poll interval; with 300 ticks the watch lasts 300 x 200 ms = 60 s.
constexpr int OpenerWatchMs = 200;
constexpr int OpenerWatchTicks = 300;  // a minute

// Case-insensitive suffix test; a suffix longer than the text never matches.
bool EndsWithNoCase(const QString& text, const QString& suffix) {
    return text.size() >= suffix.size() && AsciiSameText(text.right(suffix.size()), suffix);
}

// The host itself or a host under it; an empty setting matches nothing.
bool IsHostOrUnder(const QString& host, const QString& domain) {
    const QString d = TrimBlanks(domain);
    if (d.isEmpty())
        return false;
    // With the domain example.com, the hosts a.example.com and Example.COM match, but
    // badexample.com does not, because the suffix carries a leading dot.
    return AsciiSameText(host, d) || EndsWithNoCase(host, QLatin1Char('.') + d);
}

TOpenFailedNotice& OpenFailedNotice() {
    // A function-local static, so the notice exists for the first caller; it stays empty until
    // SetOpenFailedNotice.
    static TOpenFailedNotice notice;
    return notice;
}

void TellOpenFailed(const QString& text) {
    // While no notice is set, failures are only logged.
    if (const TOpenFailedNotice& notice = OpenFailedNotice())
        notice(text);
}

// The opener started (xdg-open above all) can still fail: without a browser
// or a program for the file it ends with an error. Its end is looked for on
// this thread for a while; a browser that stays open is simply let be.
void WatchOpener(const platform::TDetachedExit& exit, const QString& prefix, const QString& what, const QString& text) {
    // Without an application there is no event loop to drive the timer, so nothing is watched.
    if (!QCoreApplication::instance())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    // The tick counter is shared by every copy of the lambda. The exit code is read with an atomic
    // load on each tick.
    auto left = std::make_shared<int>(OpenerWatchTicks);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, exit, left, prefix, what, text] {
        const int code = exit->load();
        // Polling continues while the opener runs and ticks remain. After the last tick the watch
        // stops even if the opener still runs. An exit code of 0 counts as success.
        if (code == platform::DetachedRunning && --*left > 0)
            return;
        timer->deleteLater();
        if (code == platform::DetachedRunning || code == 0)
            return;
        LogError(prefix, what + QStringLiteral(": the opener ended with %1").arg(code));
        TellOpenFailed(text);
    });
    timer->start(OpenerWatchMs);
}

}  // namespace

TSignOn MakeSignOn(const units::TShareUser& user, const QDateTime& now, const QString& signTemplate) {
    TSignOn s;
    s.Uid = user.Userid;
    s.Ug = TrimBlanks(units::ShareText(user.UserGUID));
    s.Rnd = TrimBlanks(units::ShareText(user.IeRnd));
    s.RTime = DateTimeToUnix(now);
    // The user id, the trimmed GUID, the random text and the Unix time of now feed SignOnKey. The
    // same RTime goes into the query, so the key matches it.
    s.Key = SignOnKey(s.Uid, s.Ug, s.RTime, s.Rnd, signTemplate);
    return s;
}

QString FormatSignedQuery(const TSignOn& s) {
    // The user id appears twice: as uid in the formatted query and again in the UserID parameter
    // appended after it.
    return units::FormatPlatformText(QLatin1String(SignedQueryFormat), {std::int64_t(s.Uid), s.Ug, s.Rnd, s.RTime, s.Key}) +
           QLatin1String(UserIdParam) + QString::number(s.Uid);
}

QString FormatGoUrl(const QString& vemoWebHost, const TSignOn& s, const QString& target) {
    // The target is URL-encoded into the go parameter, so its own query survives inside the
    // redirect URL.
    return QStringLiteral("http://") + TrimBlanks(vemoWebHost) +
           units::FormatPlatformText(QLatin1String(units::VemoApiPath), {std::int64_t(s.Uid), s.Ug, s.Rnd, s.RTime, s.Key}) +
           QLatin1String(units::GoUrlParam) + UrlEncode(target, true);
}

QString UrlParamSeparator(const QString& URL) {
    // Returns the URL followed by its separator: a.htm becomes a.htm? and a.htm?x=1 becomes
    // a.htm?x=1&.
    return URL + (URL.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'));
}

QString BuildSignedQuery() {
    return FormatSignedQuery(MakeSignOn(ShareUserInfo, QDateTime::currentDateTime(), units::VemoSettings().SignTemplate));
}

QString AppendLoginParams(const QString& URL) { return UrlParamSeparator(URL) + BuildSignedQuery(); }

QString BuildGoUrl(const QString& target) {
    const TSignOn s = MakeSignOn(ShareUserInfo, QDateTime::currentDateTime(), units::VemoSettings().SignTemplate);
    return FormatGoUrl(units::ShareText(ShareUserInfo.VemoWeb), s, target);
}

QString MapNavigateUrl(const QString& URL) {
    // Without a configuration, every URL passes unchanged.
    if (!Config)
        return URL;
    const TURI u = TURI::Parse(URL);
    const auto& settings = units::VemoSettings();
    // Host tests on a label boundary: "evil" + the business host is not it.
    if (IsHostOrUnder(u.Host, settings.BusinessWebHost))
        return BuildGoUrl(URL);
    const QString domain = TrimBlanks(settings.SiteDomain);
    // The site domain needs a subdomain in front of it; the bare domain falls through to the later
    // tests.
    if (!domain.isEmpty() && EndsWithNoCase(u.Host, QLatin1Char('.') + domain))
        return AppendLoginParams(URL);
    // Protocol and host must match exactly, with case counted.
    if (u.Protocol == QLatin1String(ErrorPageProtocol) && u.Host == QLatin1String(ErrorPageHost))
        return QLatin1String(LocalErrorPageUrl);
    return URL;
}

void OpenBrowser(const QString& URL, bool signOn) {
    // The masked URL is logged before the scheme check, so a refused URL appears in two log lines.
    // Only a successful start is watched; a failed start is reported at once, with its error text
    // masked.
    const QString u = signOn ? AppendLoginParams(URL) : URL;
    const QString logged = MaskSignOnValues(u);
    LogError(QLatin1String(OpenBrowserLogPrefix), logged);
    if (!IsOutsideBrowserUrl(u)) {
        LogError(QLatin1String(OpenBrowserRefusedPrefix), logged);
        return;
    }
    QString error;
    // The notice is built from the masked URL, so the user is not shown the sign-on values either.
    const QString text = QString::fromUtf8(LinkNotOpenedText) + QLatin1Char('\n') + logged;
    auto exit = std::make_shared<std::atomic<int>>(platform::DetachedRunning);
    if (units::StartOutsideBrowser(u, &error, exit)) {
        WatchOpener(exit, QLatin1String(OpenBrowserLogPrefix), logged, text);
        return;
    }
    LogError(QLatin1String(OpenBrowserLogPrefix), MaskSignOnValues(error));
    TellOpenFailed(text);
}

bool OpenDocument(const QString& path) {
    QString error;
    const QString text = QString::fromUtf8(FileNotOpenedText) + QLatin1Char('\n') + path;
    auto exit = std::make_shared<std::atomic<int>>(platform::DetachedRunning);
    // An absolute path: never read as an option of xdg-open.
    if (platform::OpenWithSchemeHandler(QFileInfo(path).absoluteFilePath(), &error, exit)) {
        WatchOpener(exit, QLatin1String(OpenDocumentLogPrefix), path, text);
        return true;
    }
    LogError(QLatin1String(OpenDocumentLogPrefix), path + QStringLiteral(": ") + error);
    TellOpenFailed(text);
    return false;
}

void SetOpenFailedNotice(TOpenFailedNotice notice) { OpenFailedNotice() = std::move(notice); }

bool IsLoginUrl(const QString& URL) {
    // Without a configuration, nothing is a login URL.
    if (!Config)
        return false;
    const TURI u = TURI::Parse(URL);
    const TURI login = TURI::Parse(Config->GetLoginURL());
    return (u.Protocol.isEmpty() || AsciiSameText(u.Protocol, login.Protocol)) &&
           (u.Host.isEmpty() || AsciiSameText(u.Host, login.Host)) && AsciiSameText(u.Port, login.Port) &&
           AsciiSameText(u.Path, login.Path) && AsciiSameText(u.Document, login.Document);
}

QString NologinUrl() {
    if (!Config)
        return {};
    // Returns the configured no-login URL, trimmed.
    return TrimBlanks(Config->GetNologinURL());
}

}  // namespace shell
