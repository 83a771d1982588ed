/*
 * Holds repeated cell texts once in an open-addressed hash table whose size is a power of two,
 * grown by doubling before it passes half full, with linear probing limited to MaxProbes slots.
 * Take is the entry point: empty texts and a pool that has given up get a fresh copy. A pool that,
 * after TrialTakes takes, has found too few texts already pooled drops its table and does not pool
 * again.
 */
#include "stock/uCellPool.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace stock {

namespace {

constexpr std::size_t kFirstSlots = 1024;

// FNV-1a over the code units: cells are short, and this hash is cheap for them.
std::size_t CellHash(QStringView text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    // Folding the high half into the low half keeps those bits when size_t is 32 bits, and the
    // mask only ever uses the low bits.
    return std::size_t(h ^ (h >> 32));
}

}  // namespace

void TCellPool::Grow() {
    // The first growth makes 1024 slots and each later one doubles, so the size stays a power of
    // two and `& mask` can replace the modulo.
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(std::max(kFirstSlots, FSlots.size() * 2)));
    const std::size_t mask = FSlots.size() - 1;
    FCount = 0;
    for (TSlot& slot : old) {
        if (slot.Text.isNull())
            continue;
        // Reinsertion uses the same bounded probe; an entry whose run is full in the new table is
        // dropped, and FCount counts only the entries placed.
        for (std::size_t probe = 0, i = slot.Hash & mask; probe < MaxProbes; ++probe, i = (i + 1) & mask) {
            if (FSlots[i].Text.isNull()) {
                FSlots[i] = std::move(slot);
                ++FCount;
                break;
            }
        }
    }
}

QString TCellPool::Take(QStringView text) {
    if (text.isEmpty() || !FPooling)
        return text.toString();
    // This is tested only at exactly the 1024th take: 255 hits by then gives up, while 256 keeps
    // the pool for good.
    if (++FTakes == TrialTakes && FHits < TrialTakes / 4) {
        GiveUp();
        return text.toString();
    }
    return Lookup(text);
}

void TCellPool::GiveUp() {
    FPooling = false;
    FSlots = {};  // pooled texts stay alive in the rows that share them
    FCount = 0;
}

QString TCellPool::Lookup(QStringView text) {
    // Growth stops once MaxCells texts are pooled; after that, pooled texts are still found, but
    // new ones no longer join.
    if (FCount < MaxCells && 2 * (FCount + 1) > FSlots.size())
        Grow();
    const std::size_t hash = CellHash(text);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t probe = 0, i = hash & mask; probe < MaxProbes; ++probe, i = (i + 1) & mask) {
        TSlot& slot = FSlots[i];
        if (slot.Text.isNull()) {
            QString cell = text.toString();
            if (FCount < MaxCells) {
                slot.Hash = hash;
                slot.Text = cell;
                ++FCount;
            }
            return cell;
        }
        if (slot.Hash == hash && QStringView(slot.Text) == text) {
            ++FHits;
            return slot.Text;
        }
    }
    return text.toString();  // a crowded run of slots: not pooled
}

}  // namespace stock
