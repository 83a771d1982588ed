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

// Builds one line into a buffer: fields separated by commas, a field
// holding a comma, a quote or a line break quoted with its quotes doubled.
class TCsvLine {
public:
    explicit TCsvLine(QString& out) : FOut(out) {}
    void Field(const QString& text);
    void Fields(const QStringList& fields);
    void End() { FOut.append(QStringLiteral("\r\n")); }

private:
    QString& FOut;
    bool FFirst = true;
};

// One line with its CRLF.
QString CsvLine(const QStringList& fields);

// Writes the header and `rows` lines (each written by `row`) to a new file
// beside `path` and renames it into place, so that a failure leaves the old
// file, or none, never half a file. Throws EResultFileError.
void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<void(std::size_t, TCsvLine&)>& row);

}  // namespace stock
