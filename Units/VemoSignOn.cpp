/*
 * Builds and guards sign-on links. A small formatter takes "%d" and "%s" in order from typed
 * arguments, and SignOnKey passes its output through the ANSI conversion and MD5. The mask
 * rewrites signed values in logged text, and the URL check limits what reaches the browser.
 * StartOutsideBrowser runs the default browser's program directly when its path is a file, and
 * otherwise falls back to the platform's opener.
 */
#include "Units/VemoSignOn.h"

#include <utility>

#include "Units/MD5Ex.h"
#include "Units/VemoStrings.h"
#include "platform/Ansi.h"
#include "platform/Process.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace units {

namespace {

constexpr char OutsideSchemeTarsk[] = "tarsk://";
constexpr char MaskedValue[] = "***";

bool HasControlCharacters(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

}  // namespace

QString FormatPlatformText(const QString& format, std::initializer_list<TFormatArg> args) {
    const auto bad = [&format] {
        return std::runtime_error("Format '" + format.toStdString() + "' invalid or incompatible with argument");
    };
    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i];
            continue;
        }
        // A lone "%" at the very end throws instead of being copied.
        if (++i >= format.size())
            throw bad();
        // Conversions match without case, so "%D" works like "%d"; "%%" emits one percent sign and
        // uses no argument.
        const QChar conversion = format[i].toLower();
        if (conversion == QLatin1Char('%')) {
            out += conversion;
            continue;
        }
        if (arg == args.end())
            throw bad();
        // The argument's kind must match its conversion, and any other letter throws; arguments
        // left over after the format ends are not an error.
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

QString SignOnKey(std::int32_t uid, const QString& ug, std::int64_t rtime, const QString& rnd,
                  const QString& signTemplate) {
    // uid widens to int64 to pick the number constructor; the order uid, ug, rtime, rnd must match
    // the order of the template's conversions.
    const QString text = FormatPlatformText(signTemplate, {std::int64_t(uid), AsciiUpperCase(ug), rtime, rnd});
    return QString::fromLatin1(Md5DigestToHex(Md5String(platform::ToAnsi(text)))).toLower();
}

bool IsOutsideBrowserUrl(const QString& url) {
    if (HasControlCharacters(url))
        return false;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // A colon at 0 means an empty scheme and -1 means no colon; both are refused.
    if (colon <= 0)
        return false;
    const QString scheme = url.left(colon);
    if (AsciiSameText(scheme, QStringLiteral("http")) || AsciiSameText(scheme, QStringLiteral("https")))
        return url.mid(colon).startsWith(QLatin1String("://"));
    // Any other scheme passes only with the tarsk prefix, compared without ASCII case.
    return AsciiStartsText(url, QLatin1String(OutsideSchemeTarsk));
}

QString MaskSignOnValues(const QString& text) {
    // ug, rnd and key after "?" or "&", plain or as UrlEncode writes them.
    static const QRegularExpression signedValue(
        QStringLiteral("((?:[?&]|%26|%3F)(?:ug|rnd|key)(?:=|%3D))((?:(?!%26)[^&#\\s])*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // Group 1 (the separator and the name with its "=") is kept; the value, up to the next "&",
    // "#", white space or encoded "&", becomes the mask.
    out.replace(signedValue, QStringLiteral("\\1") + QLatin1String(MaskedValue));
    return out;
}

QString GetDefaultBrowser() {
    QString command = platform::DefaultBrowserCommand();
    // A command that starts with a quoted path yields that path.
    if (command.contains(QLatin1Char('"'))) {
        // Drops the first character, taken as the opening quote, then cuts at the next quote, so
        // "\"/opt/b\" %u" gives /opt/b; without a closing quote the rest stays.
        command.remove(0, 1);
        const qsizetype q = command.indexOf(QLatin1Char('"'));
        if (q >= 0)
            command.truncate(q);
    }
    return command;
}

bool StartOutsideBrowser(const QString& url, QString* error, platform::TDetachedExit exit) {
    const QString exe = GetDefaultBrowser();
    // An empty command, or one that is not a file path (such as a bare command name), falls back
    // to the desktop's opener.
    if (exe.isEmpty() || !QFileInfo(exe).isFile())
        return platform::OpenUrl(url, error, std::move(exit));
    return platform::StartDetached({{exe, url}}, error, std::move(exit));
}

}  // namespace units
