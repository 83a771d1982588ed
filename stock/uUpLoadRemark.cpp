/*
 * Builds an upload's starting log values; the kind code fills both Priority and ImportStatus, and
 * every counter stays zero.
 */
#include "stock/uUpLoadRemark.h"

namespace stock {

TUpLoadRemark TUpLoadRemark::Started(std::int32_t kindCode, const QString& overWrite) {
    TUpLoadRemark r;
    r.Priority = kindCode;
    r.ExcelFile = QLatin1String(UpLoadExcelFile);
    r.OverWrite = overWrite;
    r.Status = UpLoadStatusStarted;
    r.ImportStatus = kindCode;
    return r;
}

}  // namespace stock
