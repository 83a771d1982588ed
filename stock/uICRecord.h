#pragma once
// One stock row as the module's row lists hold it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace stock {

inline constexpr int ICColumnCount = 11;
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

    // The 11 texts in column order.
    QString& Text(int column);
    const QString& Text(int column) const;
    QStringList Texts() const;
};

using TICRecordList = std::vector<std::unique_ptr<TICRecord>>;

// Releases every record, last to first, and empties the list.
void DisposeRecordList(TICRecordList& list);

}  // namespace stock
