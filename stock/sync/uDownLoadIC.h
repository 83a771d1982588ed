#pragma once
// The online stock synchronisation: brings the local cache up to the state
// of the user's online stock, page by page, and stores the service's
// upload version. The whole run is one transaction of the cache, so a run
// that fails or is killed leaves the cache as it was.
#include "stock/sync/uImportICDBAction.h"
#include "stock/remote/uEntity.h"
#include "stock/remote/uStockCalls.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace stock {

inline constexpr char SyncFailedMessage[] = "库存下载失败!";

struct TSyncInput {
    TImportICDBAction* StockDB = nullptr;
    TStockCalls* Calls = nullptr;
    std::int64_t UserID = 0;       // of the shared block
    std::int32_t PageSize = 2000;  // rows per page, as the speed test chose
    // After each stored row: the rows stored so far and the most the pages
    // can hold (page count x page size), for a progress display.
    std::function<void(std::int64_t stored, std::int64_t expected)> RowStored;
    std::function<bool()> StopRequested;  // polled between pages
};

struct TSyncResult {
    int Pages = 0;             // pages stored
    std::int64_t Rows = 0;     // rows stored
    std::int64_t StoreNs = 0;  // time spent writing rows into the cache
};

// The cache row of a row online or accepted: its texts, its quantity in
// decimal (empty when negative), the GUID in upper case, the kind flags;
// the store-location code goes under StoreLocation.
TCacheRow CacheRowOf(TStockICRow row, QString storeLocationCode, std::int64_t stockVer);

// The rows of one page answer. False when the page holds no rows (no
// "ResultList", or a first element without text); throws TStockRunError for
// an answer without a page (an empty text) or one that is not JSON, and
// "Marshalling error" when the rows cannot be read. *totalCount: the
// page's "TotalCount", -1 without one.
bool ParseStockPage(const QString& result, std::vector<TCacheRow>* rows, std::int32_t* totalPage,
                    std::int64_t* totalCount = nullptr);

// The answer of "GetUploadVersion"; none for an empty or "null" answer.
std::optional<std::int32_t> ReadUploadVersion(TStockCalls& calls);

// Asks "GetUploadVersion" and stores it; false (nothing stored) for an
// empty or "null" answer.
bool UpdateUploadVersion(TStockCalls& calls, TImportICDBAction& db, std::int64_t userId);

// The run; throws on failure after rolling the cache back. A damaged cache
// is set aside first (or when SQLite reports it during the run) and the
// whole stock downloaded into a new one; `log` says so.
TSyncResult SynchroniseStock(const TSyncInput& input, const std::function<void(const QString&)>& log = {});

// The thread's run: SynchroniseStock with the failure path of the form
// (log "库存下载 : " + reason, the message "库存下载失败!"). Returns SyncOK.
bool RunDownLoadIC(const TSyncInput& input, const TRunReport& report);

}  // namespace stock
