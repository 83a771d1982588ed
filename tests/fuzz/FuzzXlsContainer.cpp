// Any bytes as an .xls file: the container reader reads them, cuts the
// sheets' declared areas or refuses the file, within the file's own size,
// and gives the text of every cell it read.
#include <cstddef>
#include <cstdint>

#include "stock/lists/uStockFileError.h"
#include "stock/lists/uXlsSheetExtent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const stock::TXlsScan scan = stock::ScanXlsWorkbook(file);
        if (scan.Trimmed && scan.Trimmed->size() != file.size())
            __builtin_trap();  // only the declared areas change, in place
        // Every cell's text, shared strings and formats included.
        scan.Values.ForEach([&](quint32 row, quint16 column) { (void)scan.Values.Text(row, column); }, true);
    } catch (const stock::EStockListError&) {
    }
    return 0;
}
