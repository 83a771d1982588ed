#pragma once
// Sign-on links to the platform's pages and the outside browser: the signed
// query built from the user record, the portal's redirect URL, the rewrite
// of URLs that pages open in new windows, and the tests on the configured
// login URLs.
#include "Units/VemoMemory.h"
#include "Units/VemoSignOn.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace shell {

inline constexpr char SignedQueryFormat[] = "action=vemo&uid=%d&ug=%s&rnd=%s&rtime=%d&key=%s";
inline constexpr char UserIdParam[] = "&UserID=";
inline constexpr char OpenBrowserLogPrefix[] = "OpenBrowser: ";
inline constexpr char OpenBrowserRefusedPrefix[] = "OpenBrowser refused: ";
// The embedded browser's own error pages become the local error page.
inline constexpr char ErrorPageProtocol[] = "res";
inline constexpr char ErrorPageHost[] = "ieframe.dll";
inline constexpr char LocalErrorPageUrl[] = "res://KoxR.dll/Error.htm";

// The values of one signed link; one rtime serves the key and the query.
struct TSignOn {
    std::int32_t Uid = 0;
    QString Ug;   // as stored, trimmed
    QString Rnd;  // trimmed
    std::int64_t RTime = 0;
    QString Key;  // 32 lower-case hexadecimal digits
};

using units::SignOnKey;
TSignOn MakeSignOn(const units::TShareUser& user, const QDateTime& now, const QString& signTemplate);
QString FormatSignedQuery(const TSignOn& s);
QString FormatGoUrl(const QString& vemoWebHost, const TSignOn& s, const QString& target);

// The operations of the program: values from ShareUserInfo, the clock and
// the settings at the time of the call.
QString UrlParamSeparator(const QString& URL);
QString BuildSignedQuery();
QString AppendLoginParams(const QString& URL);
QString BuildGoUrl(const QString& target);
QString MapNavigateUrl(const QString& URL);
// Logs the URL (masked), then opens it in the default browser as one
// argument. Schemes other than http, https and "tarsk://" are refused with
// a log line.
void OpenBrowser(const QString& URL, bool signOn);
// Opens a local file with the desktop's program for it; false, with a log
// line and the notice, when that program cannot be started.
bool OpenDocument(const QString& path);

// The user is told, besides the log, when the desktop cannot open a link or
// a file; the program sets how (Kox: its message box).
inline constexpr char LinkNotOpenedText[] = "无法打开链接，请确认系统已安装浏览器和 xdg-utils：";
inline constexpr char FileNotOpenedText[] = "无法打开文件，请确认系统已安装可以打开它的程序和 xdg-utils：";
inline constexpr char OpenDocumentLogPrefix[] = "OpenDocument: ";
using TOpenFailedNotice = std::function<void(const QString& text)>;
void SetOpenFailedNotice(TOpenFailedNotice notice);
using units::GetDefaultBrowser;
bool IsLoginUrl(const QString& URL);
QString NologinUrl();

using units::IsOutsideBrowserUrl;
using units::MaskSignOnValues;

}  // namespace shell
