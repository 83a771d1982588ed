#pragma once
// Cell texts that repeat down a stock list (makers, dates, packages, places)
// held once: each row's cells share the pooled string instead of a copy.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <vector>

namespace stock {

// One column's pool. A column whose texts rarely repeat (models) stops
// pooling after a trial: its lookups would cost more than they save, and
// its texts would fill the pool.
class TCellPool {
public:
    // Bounded, so that a column of unique texts does not keep them all twice.
    static constexpr std::size_t MaxCells = 1 << 13;
    // Slots a lookup looks at, at most: texts built to share slots cannot
    // make lookups slow, they only go unpooled.
    static constexpr std::size_t MaxProbes = 8;
    // Takes after which a pool that found fewer than a quarter of them
    // pooled gives up.
    static constexpr std::size_t TrialTakes = 1024;

    // A string equal to `text`: the pooled one, or a new one that joins the
    // pool while it has room.
    QString Take(QStringView text);
    // False once the pool has given up on its column.
    bool Pooling() const { return FPooling; }

private:
    struct TSlot {
        std::size_t Hash = 0;
        QString Text;  // null: a free slot
    };
    void Grow();
    void GiveUp();
    QString Lookup(QStringView text);

    // Open addressing, at most half full.
    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
    std::size_t FTakes = 0;
    std::size_t FHits = 0;
    bool FPooling = true;
};

}  // namespace stock
