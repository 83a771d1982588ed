// Any bytes as an .xls file: the container reader reads them, cuts the
// sheets' declared areas or refuses the file, within the file's own size.
#include <cstddef>
#include <cstdint>

#include "stock/lists/uStockFileError.h"
#include "stock/lists/uXlsSheetExtent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const std::optional<QByteArray> cut = stock::XlsWithCellExtent(file);
        if (cut && cut->size() != file.size())
            __builtin_trap();  // only the declared areas change, in place
    } catch (const stock::EStockListError&) {
    }
    return 0;
}
