#pragma once
// The check's result files: comma-separated lines in the ANSI code page.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <span>
#include <string>

#include "platform/Ansi.h"
#include "stock/lists/uStockFileError.h"

namespace stock {

inline constexpr char RightFileName[] = "right.csv";
inline constexpr char ErrorFileName[] = "error.csv";
inline constexpr char DumpFileName[] = "dump.csv";

// Builds one line into a buffer: fields separated by commas, a field
// holding a comma, a quote or a line break quoted with its quotes doubled.
// Either as text, or straight as the bytes of the ANSI code page where its
// tables give them (Failed() once a field needs the converter).
class TCsvLine {
public:
    explicit TCsvLine(std::u16string& out) : FOut(&out) {}
    TCsvLine(QByteArray& out, const platform::TAnsiAppender& ansi) : FBytes(&out), FAnsi(&ansi) {}
    void Field(QStringView text) { Fields(std::span(&text, 1)); }
    void Fields(std::span<const QStringView> fields);
    void Fields(const QStringList& fields);
    void End();
    bool Failed() const { return FFailed; }

private:
    std::u16string* FOut = nullptr;
    QByteArray* FBytes = nullptr;
    const platform::TAnsiAppender* FAnsi = nullptr;
    bool FFirst = true;
    bool FFailed = false;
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
