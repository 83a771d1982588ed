#pragma once
// Reads a stock list (.csv, .xls, .xlsx) into rows of cell texts, each
// cell as a spreadsheet shows it; the first row is the header line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "stock/uStockFileError.h"

namespace stock {

using TStockGrid = std::vector<QStringList>;

// By the file's extension, in any letter case; another kind of file, or one
// that cannot be read, throws EStockListError.
TStockGrid ReadStockList(const QString& path);

// CSV text: UTF-8 with a BOM, UTF-16 with a BOM, UTF-8 without one when it
// decodes cleanly, else the ANSI code page (what office suites save as CSV).
QString DecodeCsvText(const QByteArray& bytes);
// Comma-separated, fields quoted with '"' may hold commas, quotes ("") and
// line breaks; CRLF, LF and CR end a line.
TStockGrid ParseCsv(const QString& text);

TStockGrid ReadCsvFile(const QString& path);
TStockGrid ReadXlsFile(const QString& path);
TStockGrid ReadXlsxFile(const QString& path);

}  // namespace stock
