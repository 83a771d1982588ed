#pragma once
// Cell texts that repeat down a stock list (makers, dates, packages, places)
// held once: each row's cells share the pooled string instead of a copy.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <unordered_set>

#include "stock/uStockHash.h"

namespace stock {

class TCellPool {
public:
    // Bounded, so that a column of unique texts does not keep them all twice.
    static constexpr std::size_t MaxCells = 1 << 16;
    // Cells that share a bucket, at most: texts built to collide cannot make
    // each lookup walk a long chain.
    static constexpr std::size_t MaxBucketCells = 8;

    // A string equal to `text`: the pooled one, or a new one that joins the
    // pool while it has room.
    QString Take(QStringView text);

private:
    // Texts built to collide are held off by the bucket cap.
    struct THash {
        using is_transparent = void;
        std::size_t operator()(QStringView s) const noexcept { return TextHash(s); }
    };
    struct TEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    std::unordered_set<QString, THash, TEqual> FCells;
};

}  // namespace stock
