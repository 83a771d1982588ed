#pragma once
// The check's result files: comma-separated lines in the ANSI code page.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "stock/uStockFileError.h"

namespace stock {

inline constexpr char RightFileName[] = "right.csv";
inline constexpr char ErrorFileName[] = "error.csv";
inline constexpr char DumpFileName[] = "dump.csv";

// One line with its CRLF; a field holding a comma, a quote or a line break
// is quoted, its quotes doubled.
QString CsvLine(const QStringList& fields);

// Writes the header and `rows` lines (from `row`) to a new file beside
// `path` and renames it into place, so that a failure leaves the old file,
// or none, never half a file. Throws EResultFileError.
void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<QStringList(std::size_t)>& row);

}  // namespace stock
