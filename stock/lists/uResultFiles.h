#pragma once
// The check's result files: comma-separated lines in the ANSI code page.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <string>

#include "stock/lists/uStockFileError.h"

namespace stock {

inline constexpr char RightFileName[] = "right.csv";
inline constexpr char ErrorFileName[] = "error.csv";
inline constexpr char DumpFileName[] = "dump.csv";

// Builds one line into a buffer: fields separated by commas, a field
// holding a comma, a quote or a line break quoted with its quotes doubled.
class TCsvLine {
public:
    explicit TCsvLine(std::u16string& out) : FOut(out) {}
    void Field(QStringView text);
    void Fields(const QStringList& fields);
    void End() { FOut.append(u"\r\n"); }

private:
    std::u16string& FOut;
    bool FFirst = true;
};

// Writes the header and `rows` lines (each written by `row`) to a new file
// beside `path` and renames it into place, so that a failure leaves the old
// file, or none, never half a file. `row` is called from several threads
// at once, for different rows. Throws EResultFileError.
void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<void(std::size_t, TCsvLine&)>& row);

// Removes a result file of an earlier run, which this run does not write:
// it would read as this run's. Throws EResultFileError when it stays.
void RemoveResultFile(const QString& path);
// The three result files of an earlier run, after a run that has none;
// one that cannot go is left.
void RemoveEarlierResults(const QString& folder) noexcept;

}  // namespace stock
