#pragma once
// One stock row of the module's row lists: the checked rows of a stock list
// and the work lists of the comparison and the upload.
#include <QString>

#include <vector>

namespace stock {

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
    int IsRecommended = 2;
    int IsInstock = 2;
};

using TICRecordList = std::vector<TICRecord>;

}  // namespace stock
