#pragma once
// The cell area a .xls sheet declares (its DIMENSIONS record) against the
// cells it holds. The .xls library sets a slot aside for every declared cell,
// so a small file that declares 65,536 x 256 cells costs hundreds of MiB.
#include <QByteArray>
#include <optional>

namespace stock {

// The file (a compound file holding a BIFF5 or BIFF8 workbook) with each
// sheet's declared area cut down to the rows and columns its cell records
// reach; nothing when no sheet declares more. A file whose container cannot
// be read (chains that leave the file or loop, no workbook) throws
// EStockListError: it is no list, whatever the library would make of it.
std::optional<QByteArray> XlsWithCellExtent(const QByteArray& file);

}  // namespace stock
