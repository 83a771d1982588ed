#pragma once
// The stock upload's error log "ic_error.txt" in the module's folder.
#include <QString>

namespace stock {

inline constexpr const char* ICErrorFileName = "ic_error.txt";

// The folder of the result files and the log, with a trailing separator;
// set by the upload form. While it is empty, lines are dropped.
void SetImportICFolder(const QString& folder);

// Appends "yyyy-MM-dd HH:mm:ss text" + CR LF in the ANSI code page, whole
// lines only, from any thread. Never throws; a failure to write is ignored.
// May be called while the session lock is held, never the other way round.
void WriteICError(const QString& text) noexcept;

}  // namespace stock
