#pragma once
// Cell texts that repeat down a stock list (makers, dates, packages, places)
// held once: each row's cells share the pooled string instead of a copy.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <vector>

namespace stock {

class TCellPool {
public:
    // Bounded, so that a column of unique texts does not keep them all twice.
    static constexpr std::size_t MaxCells = 1 << 16;
    // Slots a lookup looks at, at most: texts built to share slots cannot
    // make lookups slow, they only go unpooled.
    static constexpr std::size_t MaxProbes = 8;

    // A string equal to `text`: the pooled one, or a new one that joins the
    // pool while it has room.
    QString Take(QStringView text);

private:
    struct TSlot {
        std::size_t Hash = 0;
        QString Text;  // null: a free slot
    };
    void Grow();

    // Open addressing, at most half full.
    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
};

}  // namespace stock
