/*
 * Shared helpers of the Kox program: program and user folders rooted at AppPath, a log appended in
 * the ANSI code page, Base64 and URL encoding, and a rounding conversion to Unix seconds. The file
 * also holds the globals for the shared block and the server lists. GetUserPath and
 * SignalReadyEvent read the global AppParams, so the parsed parameters must be stored there before
 * either is called.
 */
#include "shell/app/uKoxUtils.h"

#include "Units/VemoConf.h"
#include "platform/Ansi.h"
#include "platform/NamedEvent.h"
#include "platform/ShellFolders.h"
#include "shell/app/uAppParams.h"
#include "Units/VemoStrings.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace shell {

QString AppPath;
units::TShareUser ShareUserInfo{};
std::unique_ptr<units::TVemoMemory> ShareMemory;
std::unique_ptr<units::TVemoConf> ServerConf;

QString GetAppPath() {
    // The folder is computed once, on the first call, and kept for the life of the process. The
    // trailing "/" is added only when it is missing.
    static const QString path = [] {
        QString folder = platform::ProgramFolder();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    }();
    return path;
}

// Until AppPath is assigned, paths fall back to the program folder, so logging works before
// start-up has set it.
static QString BasePath() { return AppPath.isEmpty() ? GetAppPath() : AppPath; }

QString GetUserPath() {
    // Example: base "/opt/kox/" and user Ann give "/opt/kox/Users/Ann/".
    return BasePath() + QLatin1String(UsersFolder) + AppParams.UserName + QLatin1Char('/');
}

QString GetUserConfigFile() { return GetUserPath() + QLatin1String(UserConfigFileName); }

QString FormatLogLine(const QDateTime& when, const QString& text) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + text +
           QStringLiteral("\r\n");
}

void WriteLog(const QString& text, const QString& fileName) {
    QFile file(BasePath() + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError("cannot open " + file.fileName().toStdString() + ": " +
                          file.errorString().toStdString());
    const QByteArray line = platform::ToAnsi(FormatLogLine(QDateTime::currentDateTime(), text));
    // A short write counts as a failure, and so does a failed flush. Both raise EInOutError, just
    // as a failed open does.
    if (file.write(line) != line.size() || !file.flush())
        throw EInOutError("cannot write " + file.fileName().toStdString() + ": " +
                          file.errorString().toStdString());
}

void LogError(const QString& prefix, const QString& message) {
    try {
        WriteLog(prefix + message);
    } catch (const std::exception& e) {
        // Writing to standard error keeps a broken log from throwing out of the exception handler
        // that called this function.
        std::fprintf(stderr, "%s%s (log unavailable: %s)\n", prefix.toLocal8Bit().constData(),
                     message.toLocal8Bit().constData(), e.what());
    }
}

std::unique_ptr<units::TVemoConf> LoadServerConf(const QString& folder, const units::TVemoSettings& settings) {
    // Each load problem that TVemoConf reports through the callback becomes one log line with an
    // empty prefix.
    return std::make_unique<units::TVemoConf>(folder, settings, [](const QString& line) { LogError({}, line); });
}

QString DecodeBase64Param(const QString& text) {
    // The text becomes ANSI bytes before decoding. AbortOnBase64DecodingErrors turns invalid input
    // into an empty result instead of partial bytes, and the next line throws on that empty
    // result. The decoded bytes are read back as ANSI.
    const auto decoded = QByteArray::fromBase64Encoding(platform::ToAnsi(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error("parameter is not Base64");
    return platform::FromAnsi(*decoded);
}

QString UrlEncode(const QString& text, bool spaceAsPlus) {
    QString out;
    out.reserve(text.size() * 3);
    // Only ASCII letters, digits, "-", "." and "_" pass through unchanged. Every other UTF-16 unit
    // becomes a single escape of at least two upper-case hex digits. A newline gives "%0A", "é"
    // (U+00E9) gives "%E9" and "€" (U+20AC) gives "%20AC".
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_') {
            out += c;
        } else if (u == ' ') {
            out += spaceAsPlus ? QStringLiteral("+") : QStringLiteral("%20");
        } else {
            // One escape per UTF-16 unit, as the platform's pages expect.
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        }
    }
    return out;
}

QString NewGuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::int64_t DateTimeToUnix(const QDateTime& localTime) {
    // The wall-clock reading taken as if it were UTC; halves go to even.
    const std::int64_t ms = localTime.toMSecsSinceEpoch() + std::int64_t(localTime.offsetFromUtc()) * 1000;
    // C++ division truncates toward zero. A negative remainder therefore borrows one second to
    // land in 0..999, which makes q the floor: -1500 ms gives q = -2 and r = 500.
    std::int64_t q = ms / 1000, r = ms % 1000;
    if (r < 0) {
        r += 1000;
        --q;
    }
    // Ties round half to even. r = 500 with q = 3 rounds to 4, and with q = 2 it stays 2. Any r
    // above 500 rounds up.
    if (r > 500 || (r == 500 && (q & 1)))
        ++q;
    return q;
}

int SplitString(const QString& text, QChar delimiter, QStringList& list) {
    list.clear();
    // Text that is empty or only blanks gives an empty list and 0, not one empty item. Otherwise
    // empty items are kept, so "a,,b" gives 3.
    if (units::TrimBlanks(text).isEmpty())
        return 0;
    list = text.split(delimiter, Qt::KeepEmptyParts);
    return int(list.size());
}

int IndexOfPluginCommand(const QString& command) {
    // Matching is case-insensitive for ASCII letters, and the first match gives its position in
    // PluginCommands. An empty command matches the empty second entry and returns 1.
    for (std::size_t i = 0; i < PluginCommands.size(); ++i)
        if (AsciiUpperCase(command) == AsciiUpperCase(QLatin1String(PluginCommands[i])))
            return int(i);
    return -1;
}

bool IsPlainPathComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

void InitShareMemory(const QString& name, units::TVemoMemory::TVemoMemoryMessage handler) {
    try {
        // The block object is created once and reused. A later call replaces the handler and runs
        // Init again on the same object.
        if (!ShareMemory)
            ShareMemory = std::make_unique<units::TVemoMemory>();
        ShareMemory->OnVemoMessage = std::move(handler);
        ShareMemory->Init(platform::ToAnsi(name), int(units::ShareBlockSize), ShareKind);
        // The record is copied byte for byte from the block's view. When Init gives no view,
        // ShareUserInfo keeps whatever it held before.
        if (const units::TShareUser* view = ShareMemory->DataPointer())
            std::memcpy(&ShareUserInfo, view, sizeof ShareUserInfo);
    } catch (const std::exception& e) {
        // Any failure is only logged, and start-up goes on without the block.
        LogError(QStringLiteral("InitShareMemory ERROR: "), QString::fromLocal8Bit(e.what()));
    }
}

void SignalReadyEvent() {
    try {
        bool existed = false;
        // Creates or opens the event named by ReadyEventName and sets it. Whether the event
        // already existed is not used.
        if (auto event = platform::NamedEvent::Create(ReadyEventName(AppParams), &existed))
            event->Set();
    } catch (const std::exception&) {
        // Nobody to tell: the main client simply keeps waiting.
    }
}

}  // namespace shell
