#include "stock/uCellPool.h"

namespace stock {

QString TCellPool::Take(QStringView text) {
    if (text.isEmpty())
        return text.toString();
    const auto it = FCells.find(text);
    if (it != FCells.end())
        return *it;
    QString cell = text.toString();
    if (FCells.size() < MaxCells && FCells.bucket_size(FCells.bucket(cell)) < MaxBucketCells)
        FCells.insert(cell);
    return cell;
}

}  // namespace stock
