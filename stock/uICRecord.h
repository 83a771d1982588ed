#pragma once
// One stock row as the module's row lists hold it.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace stock {

// Kind flags of a row that is neither advantage nor in-stock stock.
inline constexpr std::int32_t NotFlagged = 2;

struct TICRecord {
    QString Model;
    QString Productor;
    QString ProductDate;
    QString Package;
    QString Quantity;
    QString Price;
    QString Remark;
    QString StoreLocation;
    QString Dealer;
    QString Costprice;
    QString Memo;
    QString Guid;
    std::int32_t IsRecommended = NotFlagged;
    std::int32_t IsInstock = NotFlagged;
};

using TICRecordList = std::vector<std::unique_ptr<TICRecord>>;

// Releases every record, last to first, and empties the list.
inline void DisposeRecordList(TICRecordList& list) {
    while (!list.empty())
        list.pop_back();
}

}  // namespace stock
