#pragma once
// The block upload: sends the work lists of the comparison to the service in
// blocks, keeps the local cache in step with what each block's answer
// accepted, and ends with the upload's file log.
#include "stock/sync/uCompareIC.h"
#include "stock/remote/uEntity.h"
#include "stock/sync/uImportICDBAction.h"
#include "stock/remote/uStockCalls.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stock {

inline constexpr char UploadFailedMessage[] = "库存上传服务器失败!";
inline constexpr char UploadProgressText[] = "文件处理中(库存上传),请稍候......";
inline constexpr char CompareProgressText[] = "文件处理中(库存比对),请稍候......";

// What the form shows of an upload: the count line while it runs, the
// caption with the bar's percentage, and the result at the end.
QString UpdatedCountText(std::int32_t appendedAndUpdated);
QString UploadCaption(std::int64_t done, std::int64_t total);
QString UploadResultText(std::int32_t appended, std::int32_t updated);

struct TUploadInput {
    TImportICDBAction* StockDB = nullptr;
    TStockCalls* Calls = nullptr;
    std::int64_t UserID = 0;       // of the shared block
    std::int32_t PageSize = 2000;  // rows per block
    std::int32_t ParentUser = 1;
    bool DeleteAll = false;        // rbDeleteAll checked
    // The chosen kind and upload option: kind notes belong to the runs of one.
    int StockKind = skAll;
    int UploadMode = umUpdate;
    bool ReplacesStock = false;    // rbDeleteOther or rbDeleteAll: the list is the whole stock of its kind
    // The comparison's work: its lists emptied at the end of the run, its
    // quotas as the comparison raised them.
    TCompareResult* Work = nullptr;
    // The rows the work lists send; emptied at the end of the run.
    TICRecordList* AcceptedRows = nullptr;
    TUpLoadRemark* Remark = nullptr;
    std::function<std::int64_t()> UnixTime;  // seconds of the local clock; LocalUnixTime unless a test sets it
    // After each block: rows done of the total, and rows added plus updated so far.
    std::function<void(std::int64_t done, std::int64_t total, std::int32_t counted)> Progress;
    // At the end of the run, failed or not: the bar is set full (the caption is not).
    std::function<void()> Finished;
    // Polled between blocks; a stopped run sends no further block and no file log.
    std::function<bool()> StopRequested;
};

// The block text of the service's upload list: the rows to add or edit, or
// the GUIDs of the rows to delete, with the file log's totals as they stand.
// `send` indexes `rows`.
QString BlockText(const TICRecordList& rows, std::span<const TSendRow> send, std::span<const TDeleteRow> deletes,
                  const TUpLoadRemark& remark, std::int32_t fileLogId, std::int32_t parentUser, std::int64_t userId);

// Whole seconds since 1970 of the local clock.
std::int64_t LocalUnixTime();

// The run; true when it succeeded. A failure sends the file log marked
// failed, logs "库存上传 : " + reason and shows "库存上传服务器失败!".
bool RunUpLoadIC(const TUploadInput& input, const TRunReport& report);

}  // namespace stock
