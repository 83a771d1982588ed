#pragma once
#include "platform/Process.h"
// The signing of sign-on links and the outside browser, shared by the
// programs that sign: the platform's "%d"/"%s" formats, the key, the masking
// of signed values in log lines, and starting the default browser.
#include <QString>
#include <cstdint>
#include <initializer_list>

namespace units {

// One argument of a platform format text: a number for "%d", a text for "%s".
struct TFormatArg {
    TFormatArg(std::int64_t v) : IsText(false), Number(v) {}
    TFormatArg(const QString& v) : IsText(true), Text(v) {}
    bool IsText;
    std::int64_t Number = 0;
    QString Text;
};

// The "%d" and "%s" of the platform's format texts, taken in order, "%%" a
// percent sign; formats may be settings, so they never reach printf. Throws
// std::runtime_error when the format does not take the arguments.
QString FormatPlatformText(const QString& format, std::initializer_list<TFormatArg> args);

// The sign-on key: MD5 of the template formatted with uid, upper-cased ug,
// rtime and rnd, in the ANSI code page, as lower-case hexadecimal. Throws
// std::runtime_error when the template does not take those four values.
QString SignOnKey(std::int32_t uid, const QString& ug, std::int64_t rtime, const QString& rnd,
                  const QString& signTemplate);

// What may go to the outside browser: http, https and "tarsk://" links
// without control characters.
bool IsOutsideBrowserUrl(const QString& url);
// The text with the GUID, session value and key of signed links masked,
// also where a link is itself encoded inside another one. For every log
// line that can hold a link.
QString MaskSignOnValues(const QString& text);

// The default browser's program: the quoted path at the start of the
// browser command, else the whole command.
QString GetDefaultBrowser();
// Starts the default browser's program with the URL as its one argument
// when that program exists, else hands the URL to the desktop's opener.
// False (and *error) when nothing started; `exit` as for platform::StartDetached.
bool StartOutsideBrowser(const QString& url, QString* error, platform::TDetachedExit exit = nullptr);

}  // namespace units
