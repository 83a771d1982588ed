#pragma once
// A whole upload run without the form: the speed test, the quotas, the
// check beside the synchronisation, the comparison and the block upload,
// each step as the form's threads do it. Used by kox-stock.
#include "stock/remote/uEntity.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace stock {

struct TUploadJob {
    QString FileName;
    int StockKind = 3;
    int UploadMode = 0;      // 0 to 5, as the form's options set it
    QString ProgramFolder;   // "ZARN.dat" and "code.dat"
    QString UserFolder;      // the stock cache
    QString ImportICFolder;  // result files
    QString WebHost;         // the speed test's host
    std::int64_t UserID = 0; // of the shared block
    std::int32_t ParentUser = 1;
};

struct TUploadOutcome {
    bool OK = false;
    int PageSize = 0;
    int CountNum = 0;        // rows checked
    int RightCount = 0;
    int ErrorCount = 0;
    int DumpCount = 0;
    TUpLoadRemark Remark;    // AppendRow and UpdateRow: added and updated
};

// Opens the session first. Messages go through SendImportMessage, log
// lines to WriteICError.
TUploadOutcome RunUploadJob(const TUploadJob& job);

}  // namespace stock
