#include "stock/sync/uDownLoadIC.h"

#include "stock/remote/uEntity.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace stock {

namespace {

using nlohmann::json;

}  // namespace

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
        TCacheRow row;
        row.Model = std::move(item.PModel);
        row.Productor = std::move(item.PProductor);
        row.ProductDate = std::move(item.PProductDate);
        row.Package = std::move(item.PPackage);
        row.Quantity = item.PQuantity < 0 ? QString() : QString::number(item.PQuantity);
        row.Price = std::move(item.PPrice);
        row.Remark = std::move(item.PRemark);
        row.StoreLocation = std::move(item.StoreLocationCode);  // the code, not the name
        row.Dealer = std::move(item.PDealer);
        row.CostPrice = std::move(item.PCostPrice);
        row.Memo = std::move(item.PMemo);
        row.StockVer = item.UxUpdateDate;
        row.GUID = item.GUID.toUpper();
        row.IsRecommended = item.IsRecommended;
        row.IsInStock = item.IsInStock;
        rows->push_back(std::move(row));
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

TSyncResult SynchroniseStock(const TSyncInput& input) {
    if (!input.StockDB || !input.Calls)
        throw TStockRunError("the synchronisation is missing its cache or its session");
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
    });
    return result;
}

bool RunDownLoadIC(const TSyncInput& input, const TRunReport& report) {
    try {
        SynchroniseStock(input);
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
