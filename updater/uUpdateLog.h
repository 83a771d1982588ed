#pragma once
// "Update.log": one line per call, shared by every installation of the user.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace updater {

inline constexpr const char* UpdateLogFileName = "Update.log";

// Process id, one blank, "yyyy-MM-dd hh:mm:ss", two blanks, the text,
// CR LF; in the ANSI code page.
QByteArray FormatLogLine(qint64 pid, const QDateTime& time, const QString& text);

// Appends one line for this process at the local time to folder +
// "Update.log" (folder ends with "/"; empty: the current folder). Creates
// the file when missing; never follows a link in the file's place; every
// error is swallowed so that logging never stops the updater.
void AppendUpdateLog(const QString& folder, const QString& text);

}  // namespace updater
