/*
 * Builds signed sign-on values for web pages and opens URLs in the user's browser. MakeSignOn
 * takes the user id, GUID and random text from the shared user block, adds the current Unix time,
 * and has SignOnKey hash them through the configured template. FormatSignedQuery and FormatGoUrl
 * place those values in query strings. MapNavigateUrl picks, by host, the go URL, appended login
 * values, the local error page or the URL unchanged. OpenBrowser checks the scheme before starting
 * the default browser and logs URLs with ug, rnd and key masked.
 */
#include "shell/uSignOn.h"

#include "Units/VemoStrings.h"

#include "Units/MD5Ex.h"
#include "Units/VemoGlobal.h"
#include "platform/Ansi.h"
#include "platform/Process.h"
#include "shell/uConfig.h"
#include "shell/uKoxUtils.h"
#include "shell/uURI.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <initializer_list>
#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace shell {

using units::TrimBlanks;

namespace {

constexpr char OutsideSchemeTarsk[] = "tarsk://";
constexpr char MaskedValue[] = "***";


// The implicit constructors let a brace list mix numbers and texts. IsText tells FormatText which
// conversion the argument may fill.
struct FormatArg {
    FormatArg(std::int64_t v) : IsText(false), Number(v) {}
    FormatArg(const QString& v) : IsText(true), Text(v) {}
    bool IsText;
    std::int64_t Number = 0;
    QString Text;
};

// The "%d" and "%s" of the platform's format texts, taken in order; the
// template is a setting, so it is never handed to printf.
QString FormatText(const QString& format, std::initializer_list<FormatArg> args) {
    const auto bad = [&format] {
        return std::runtime_error("Format '" + format.toStdString() + "' invalid or incompatible with argument");
    };
    QString out;
    auto arg = args.begin();
    // Example: "uid=%d&ug=%s" with {7, "AB"} gives "uid=7&ug=AB", and "%%" gives "%". It throws on
    // a trailing "%", a conversion other than d or s, a type mismatch or too few arguments. Extra
    // arguments are ignored.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i];
            continue;
        }
        if (++i >= format.size())
            throw bad();
        // Conversions are matched case-insensitively, so "%D" works like "%d".
        const QChar conversion = format[i].toLower();
        if (conversion == QLatin1Char('%')) {
            out += conversion;
            continue;
        }
        if (arg == args.end())
            throw bad();
        if (conversion == QLatin1Char('d') && !arg->IsText)
            out += QString::number(arg->Number);
        else if (conversion == QLatin1Char('s') && arg->IsText)
            out += arg->Text;
        else
            throw bad();
        ++arg;
    }
    return out;
}

bool EndsWithNoCase(const QString& text, const QString& suffix) {
    return text.size() >= suffix.size() && AsciiSameText(text.right(suffix.size()), suffix);
}

// The host itself or a host under it; an empty setting matches nothing.
bool IsHostOrUnder(const QString& host, const QString& domain) {
    const QString d = TrimBlanks(domain);
    if (d.isEmpty())
        return false;
    // Example with domain "example.com": "example.com" and "a.example.com" match, but
    // "badexample.com" does not, because the suffix includes the dot.
    return AsciiSameText(host, d) || EndsWithNoCase(host, QLatin1Char('.') + d);
}

bool HasControlCharacters(const QString& text) {
    // Characters below 0x20 and DEL count.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

}  // namespace

QString SignOnKey(std::int32_t uid, const QString& ug, std::int64_t rtime, const QString& rnd,
                  const QString& signTemplate) {
    // The GUID is upper-cased first. The template's conversions must take uid, ug, time and rnd in
    // that order, e.g. "%d%s%d%s". The key is the lower-case hex MD5 of the ANSI bytes.
    const QString text = FormatText(signTemplate, {std::int64_t(uid), AsciiUpperCase(ug), rtime, rnd});
    return QString::fromLatin1(units::Md5DigestToHex(units::Md5String(platform::ToAnsi(text)))).toLower();
}

TSignOn MakeSignOn(const units::TShareUser& user, const QDateTime& now, const QString& signTemplate) {
    TSignOn s;
    s.Uid = user.Userid;
    // Both share texts are trimmed, and the trimmed values are the ones hashed and sent.
    s.Ug = TrimBlanks(units::ShareText(user.UserGUID));
    s.Rnd = TrimBlanks(units::ShareText(user.IeRnd));
    s.RTime = DateTimeToUnix(now);
    s.Key = SignOnKey(s.Uid, s.Ug, s.RTime, s.Rnd, signTemplate);
    return s;
}

QString FormatSignedQuery(const TSignOn& s) {
    // The five signed values come first, then the user id parameter is appended.
    return FormatText(QLatin1String(SignedQueryFormat), {std::int64_t(s.Uid), s.Ug, s.Rnd, s.RTime, s.Key}) +
           QLatin1String(UserIdParam) + QString::number(s.Uid);
}

QString FormatGoUrl(const QString& vemoWebHost, const TSignOn& s, const QString& target) {
    // Always uses http; the host is trimmed and the target is URL-encoded.
    return QStringLiteral("http://") + TrimBlanks(vemoWebHost) +
           FormatText(QLatin1String(units::VemoApiPath), {std::int64_t(s.Uid), s.Ug, s.Rnd, s.RTime, s.Key}) +
           QLatin1String(GoUrlParam) + UrlEncode(target, true);
}

QString UrlParamSeparator(const QString& URL) {
    // Example: "a?b=1" gives "a?b=1&", and "a" gives "a?".
    return URL + (URL.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'));
}

QString BuildSignedQuery() {
    // Each call takes the current time, so the key changes as the time does.
    return FormatSignedQuery(MakeSignOn(ShareUserInfo, QDateTime::currentDateTime(), units::VemoSettings().SignTemplate));
}

QString AppendLoginParams(const QString& URL) { return UrlParamSeparator(URL) + BuildSignedQuery(); }

QString BuildGoUrl(const QString& target) {
    const TSignOn s = MakeSignOn(ShareUserInfo, QDateTime::currentDateTime(), units::VemoSettings().SignTemplate);
    return FormatGoUrl(units::ShareText(ShareUserInfo.VemoWeb), s, target);
}

QString MapNavigateUrl(const QString& URL) {
    // Without a config the URL is returned unchanged.
    if (!Config)
        return URL;
    const TURI u = TURI::Parse(URL);
    const auto& settings = units::VemoSettings();
    // Host tests on a label boundary: "evil" + the business host is not it.
    if (IsHostOrUnder(u.Host, settings.BusinessWebHost))
        return BuildGoUrl(URL);
    const QString domain = TrimBlanks(settings.SiteDomain);
    // Unlike the business host, the site domain itself does not match; only hosts under it do.
    if (!domain.isEmpty() && EndsWithNoCase(u.Host, QLatin1Char('.') + domain))
        return AppendLoginParams(URL);
    // The error-page protocol and host are compared case-sensitively.
    if (u.Protocol == QLatin1String(ErrorPageProtocol) && u.Host == QLatin1String(ErrorPageHost))
        return QLatin1String(LocalErrorPageUrl);
    return URL;
}

bool IsOutsideBrowserUrl(const QString& url) {
    if (HasControlCharacters(url))
        return false;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // A missing colon or one at the start means no scheme, so the URL is refused.
    if (colon <= 0)
        return false;
    const QString scheme = url.left(colon);
    if (AsciiSameText(scheme, QStringLiteral("http")) || AsciiSameText(scheme, QStringLiteral("https")))
        return url.mid(colon).startsWith(QLatin1String("://"));
    return AsciiStartsText(url, QLatin1String(OutsideSchemeTarsk));
}

QString GetDefaultBrowser() {
    QString command = platform::DefaultBrowserCommand();
    // A command that starts with a quoted path yields that path.
    if (command.contains(QLatin1Char('"'))) {
        // Example: "\"/usr/bin/b\" %u" gives "/usr/bin/b".
        command.remove(0, 1);
        const qsizetype q = command.indexOf(QLatin1Char('"'));
        if (q >= 0)
            command.truncate(q);
    }
    return command;
}

void OpenBrowser(const QString& URL, bool signOn) {
    const QString u = signOn ? AppendLoginParams(URL) : URL;
    // The URL is masked before it is logged, and it is logged both when opened and when refused.
    const QString logged = MaskSignOnValues(u);
    LogError(QLatin1String(OpenBrowserLogPrefix), logged);
    if (!IsOutsideBrowserUrl(u)) {
        LogError(QLatin1String(OpenBrowserRefusedPrefix), logged);
        return;
    }
    const QString exe = GetDefaultBrowser();
    QString error;
    bool started = false;
    // An empty command or one that is not a regular file falls back to platform::OpenUrl.
    if (!exe.isEmpty() && QFileInfo(exe).isFile()) {
        const pid_t pid = platform::StartProgram(exe, {u}, &error);
        started = pid > 0;
        // Nobody asks for a browser's exit; reap it so it leaves no zombie.
        if (started)
            std::thread([pid] {
                // Retries the wait when a signal interrupts it.
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
    } else
        started = platform::OpenUrl(u, &error);
    // Nobody is told when the browser does not start; the log keeps it.
    if (!started)
        LogError(QLatin1String(OpenBrowserLogPrefix), MaskSignOnValues(error));
}

bool IsLoginUrl(const QString& URL) {
    if (!Config)
        return false;
    const TURI u = TURI::Parse(URL);
    const TURI login = TURI::Parse(Config->GetLoginURL());
    // An empty protocol or host in the URL matches any. Port, path and document must match,
    // compared case-insensitively.
    return (u.Protocol.isEmpty() || AsciiSameText(u.Protocol, login.Protocol)) &&
           (u.Host.isEmpty() || AsciiSameText(u.Host, login.Host)) && AsciiSameText(u.Port, login.Port) &&
           AsciiSameText(u.Path, login.Path) && AsciiSameText(u.Document, login.Document);
}

QString NologinUrl() {
    if (!Config)
        return {};
    // Empty without a config; otherwise the trimmed setting.
    return TrimBlanks(Config->GetNologinURL());
}

QString MaskSignOnValues(const QString& text) {
    // ug, rnd and key after "?" or "&", plain or as UrlEncode writes them.
    static const QRegularExpression signedValue(
        QStringLiteral("((?:[?&]|%26|%3F)(?:ug|rnd|key)(?:=|%3D))((?:(?!%26)[^&#\\s])*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(signedValue, QStringLiteral("\\1") + QLatin1String(MaskedValue));
    return out;
}

}  // namespace shell
