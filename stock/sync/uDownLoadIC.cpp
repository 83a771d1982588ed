#include "stock/sync/uDownLoadIC.h"

#include "stock/remote/uEntity.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace stock {

namespace {

using nlohmann::json;

}  // namespace

TCacheRow CacheRowOf(TStockICRow row, QString storeLocationCode, std::int64_t stockVer) {
    TCacheRow c;
    c.Model = std::move(row.PModel);
    c.Productor = std::move(row.PProductor);
    c.ProductDate = std::move(row.PProductDate);
    c.Package = std::move(row.PPackage);
    c.Quantity = row.PQuantity < 0 ? QString() : QString::number(row.PQuantity);
    c.Price = std::move(row.PPrice);
    c.Remark = std::move(row.PRemark);
    c.StoreLocation = std::move(storeLocationCode);
    c.Dealer = std::move(row.PDealer);
    c.CostPrice = std::move(row.PCostPrice);
    c.Memo = std::move(row.PMemo);
    c.StockVer = stockVer;
    c.GUID = row.GUID.toUpper();
    c.IsRecommended = row.IsRecommended;
    c.IsInStock = row.IsInStock;
    return c;
}

bool ParseStockPage(const QString& result, std::vector<TCacheRow>* rows, std::int32_t* totalPage,
                    std::int64_t* totalCount) {
    rows->clear();
    const QString trimmed = result.trimmed();
    // An answer without a page is no news that the stock is empty: the
    // page was lost on its way.
    if (trimmed.isEmpty())
        throw TStockRunError("the answer holds no stock page");
    const json page = json::parse(trimmed.toStdString(), nullptr, false);
    if (page.is_discarded() || !page.is_object())
        throw TStockRunError("the stock page is not JSON");
    if (totalCount) {
        const auto count = page.find("TotalCount");
        *totalCount = count != page.end() && count->is_number_integer() ? count->get<std::int64_t>() : -1;
    }
    const auto list = page.find("ResultList");
    if (list == page.end() || !list->is_array() || list->empty())
        return false;
    const json& first = list->front();
    if (first.is_null() || (first.is_string() && first.get_ref<const std::string&>().empty()) ||
        (first.is_object() && first.empty()))
        return false;

    std::unique_ptr<TStockICResultList> entities;
    try {
        entities = TStockICResultList::FromJson(page);
    } catch (const EMarshalError& e) {
        throw TStockRunError(e.what());
    }
    *totalPage = entities->TotalPage;
    rows->reserve(entities->ResultList.size());
    for (TStockICResult& item : entities->ResultList) {
        // The code, not the name, is the row's store location.
        const std::int64_t version = item.UxUpdateDate;
        QString code = std::move(item.StoreLocationCode);
        rows->push_back(CacheRowOf(std::move(item), std::move(code), version));
    }
    return true;
}

std::optional<std::int32_t> ReadUploadVersion(TStockCalls& calls) {
    const TCallAnswer answer = RequireSuccess(calls.GetUploadVersion(), "GetUploadVersion");
    const QString text = answer.Result.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    bool ok = false;
    const std::int32_t version = text.toInt(&ok, 10);
    if (!ok)
        throw TStockRunError("'" + text.toStdString() + "' is not a valid integer value");
    return version;
}

bool UpdateUploadVersion(TStockCalls& calls, TImportICDBAction& db, std::int64_t userId) {
    const std::optional<std::int32_t> version = ReadUploadVersion(calls);
    if (version)
        db.SaveStockVer(*version, userId);
    return version.has_value();
}

namespace {

TSyncResult SynchroniseOnce(const TSyncInput& input) {
    TImportICDBAction& db = *input.StockDB;
    TStockCalls& calls = *input.Calls;
    const std::int32_t pageSize = std::max<std::int32_t>(input.PageSize, 1);
    TSyncResult result;

    db.Transact([&] {
        std::int32_t version = db.ReadStockVer(input.UserID);
        const TCallAnswer& changed =
            RequireSuccess(calls.HasChangedAfterDate(version, pageSize), "HasChangedAfterDate");
        // The pages from version 0 are the whole stock: rows the cache holds
        // beyond them are not online.
        if (changed.Result != QLatin1String("0") || version == 0) {
            db.ClearStock();
            db.ZeroStockVer(input.UserID);
            version = 0;
        }

        std::vector<TCacheRow> rows;
        std::int32_t totalPage = 0;
        std::int64_t totalCount = -1;  // the rows the service says the pages hold; -1 when it does not say
        auto store = [&] {
            const auto started = std::chrono::steady_clock::now();
            for (const TCacheRow& row : rows) {
                db.InsertStock(row);
                ++result.Rows;
                if (input.RowStored)
                    input.RowStored(result.Rows, std::max<std::int64_t>(std::int64_t(totalPage) * pageSize,
                                                                        result.Rows));
            }
            ++result.Pages;
            result.StoreNs += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
        };
        // The version is read before the pages: a change the service makes
        // while they download then shows to the next run as a change,
        // instead of being claimed by a cache that lacks it.
        const std::optional<std::int32_t> uploadVersion = ReadUploadVersion(calls);
        const TCallAnswer& first =
            RequireSuccess(calls.GetStockICInsideResultEx(version, pageSize, 1), "GetStockICInsideResultEx");
        if (ParseStockPage(first.Result, &rows, &totalPage, &totalCount)) {
            store();
            for (std::int32_t page = 2; page <= totalPage; ++page) {
                if (input.StopRequested && input.StopRequested())
                    throw TRunStopped();
                std::int32_t ignored = 0;
                const TCallAnswer& next = RequireSuccess(calls.GetStockICInsideResultEx(version, pageSize, page),
                                                  "GetStockICInsideResultEx");
                // A page without rows inside the page count (a count that
                // overshoots, rows deleted meanwhile) is passed over.
                if (ParseStockPage(next.Result, &rows, &ignored))
                    store();
            }
            // Only once every page has been handled, and only when the rows
            // add up: a version over missing rows would keep the next runs
            // from downloading them, and they would be sent again.
            if (uploadVersion && (totalCount < 0 || totalCount == result.Rows))
                db.SaveStockVer(*uploadVersion, input.UserID);
        }
        // A row whose kind was noted is online again: its kind is its own.
        db.DropPendingKindsOfCachedRows();
    });
    return result;
}

}  // namespace

TSyncResult SynchroniseStock(const TSyncInput& input, const std::function<void(const QString&)>& log) {
    if (!input.StockDB || !input.Calls)
        throw TStockRunError("the synchronisation is missing its cache or its session");
    TImportICDBAction& db = *input.StockDB;
    // A cache that cannot be opened at all fails the run at its first statement.
    db.MendIfDamaged(log);
    try {
        return SynchroniseOnce(input);
    } catch (const TStockDbDamaged& e) {
        // Damage the check did not see: a new cache, downloaded whole, once.
        if (!db.SetAsideDamaged(QString::fromUtf8(e.what()), log))
            throw;
    }
    return SynchroniseOnce(input);
}

bool RunDownLoadIC(const TSyncInput& input, const TRunReport& report) {
    try {
        SynchroniseStock(input, report.Log);
        return true;
    } catch (const TRunStopped&) {
        return false;
    } catch (const std::exception& e) {
        if (report.RestoreForm)
            report.RestoreForm();
        if (report.Log)
            report.Log(QStringLiteral("库存下载 : ") + QString::fromUtf8(e.what()));
        if (report.Message)
            report.Message(QString::fromUtf8(SyncFailedMessage));
        return false;
    }
}

}  // namespace stock
