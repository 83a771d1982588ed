#pragma once
// Utilities of the Kox program: the log, its folders, parameter decoding,
// URL encoding, text splitting, the shared block and the start-up event.
#include "Units/VemoMemory.h"
#include "Units/VemoStrings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace units {
class TVemoConf;
struct TVemoSettings;
}  // namespace units

namespace shell {

inline constexpr const char* KoxLogFile = "KOX.log";
inline constexpr const char* UsersFolder = "Users/";
inline constexpr const char* UserConfigFileName = "KOXUser.cfg";
inline constexpr const char* ShareKind = "VemoKOX";
inline constexpr const char* XmlEncodingName = "UTF-8";
inline constexpr std::array<const char*, 2> PluginCommands = {"ICImportCommand", ""};

// Raised when the log cannot be opened or written.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Folder of the running program with a trailing separator; every relative
// file of Kox lives under it. Set at start-up.
extern QString AppPath;
extern units::TShareUser ShareUserInfo;
extern std::unique_ptr<units::TVemoMemory> ShareMemory;
// The server lists of Kox, created by the start-up window.
extern std::unique_ptr<units::TVemoConf> ServerConf;

QString GetAppPath();
QString GetUserPath();
QString GetUserConfigFile();

// Appends "yyyy-MM-dd hh:nn:ss text" + CR LF in the ANSI code page to
// AppPath + fileName. Throws EInOutError.
void WriteLog(const QString& text, const QString& fileName = QLatin1String(KoxLogFile));
// For exception handlers: WriteLog(prefix + message); when the log itself
// fails, the line goes to standard error instead of escaping the handler.
void LogError(const QString& prefix, const QString& message);
QString FormatLogLine(const QDateTime& when, const QString& text);
// The server lists of that folder; what fails to load goes to Kox's log.
std::unique_ptr<units::TVemoConf> LoadServerConf(const QString& folder, const units::TVemoSettings& settings);

// Throws std::runtime_error when the text is not Base64.
QString DecodeBase64Param(const QString& text);
QString UrlEncode(const QString& text, bool spaceAsPlus);
QString NewGuidString();
std::int64_t DateTimeToUnix(const QDateTime& localTime);
int SplitString(const QString& text, QChar delimiter, QStringList& list);
int IndexOfPluginCommand(const QString& command);

// Case rules of the platform: ASCII letters only, never locale-dependent.
using units::AsciiUpperCase;
using units::AsciiSameText;
using units::AsciiStartsText;

// True when the name can stand as one plain path component: not empty, not
// "." or "..", no separator, no NUL.
bool IsPlainPathComponent(const QString& name);

// Attaches the shared block under that name, writes Kox's slot and copies
// the record into ShareUserInfo. Never throws: a failure is logged.
void InitShareMemory(const QString& name, units::TVemoMemory::TVemoMemoryMessage handler);
void SignalReadyEvent();

}  // namespace shell
