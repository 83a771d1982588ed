#pragma once
// Hashing of texts for the standard containers of the comparison and the upload.
#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "stock/lists/uLargePages.h"

namespace stock {

// The standard library's hash of a text (the check's duplicate keys): it
// measured several times cheaper than Qt's seeded one here.
inline std::size_t TextHash(QStringView text) noexcept {
    return std::hash<std::u16string_view>()(std::u16string_view(text.utf16(), std::size_t(text.size())));
}

// Row indices by a hash of their key: open addressing in one small array,
// one probe run a lookup and no allocation a row. `equal(index)` tells
// whether the row at index has the key looked up. At most two slots in
// three are used: the slots are spread over the whole array, and each of
// its pages costs a fault the first time it is touched, which costs more
// than the longer probe runs.
class TKeyIndex {
public:
    static constexpr std::uint32_t None = std::uint32_t(-1);
    void Reserve(std::size_t rows) {
        std::size_t size = std::max<std::size_t>(64, FSize);
        while (Full(rows, size))
            size *= 2;
        if (size > FSize)
            Rehash(size);
    }
    template <class Equal>
    std::uint32_t Find(std::size_t hash, Equal&& equal) const {
        if (FSize == 0)
            return None;
        const std::size_t mask = FSize - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t i = Spread(tag) & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.IndexPlusOne == 0)
                return None;
            if (slot.Tag == tag && equal(slot.IndexPlusOne - 1))
                return slot.IndexPlusOne - 1;
        }
    }
    // The row found for `hash`; or, when there is none, stores `index` and gives None.
    template <class Equal>
    std::uint32_t FindOrAdd(std::size_t hash, std::uint32_t index, Equal&& equal) {
        if (Full(FCount + 1, FSize))
            Grow();
        const std::size_t mask = FSize - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t i = Spread(tag) & mask;; i = (i + 1) & mask) {
            TSlot& slot = FSlots[i];
            if (slot.IndexPlusOne == 0) {
                slot = {tag, index + 1};
                ++FCount;
                return None;
            }
            if (slot.Tag == tag && equal(slot.IndexPlusOne - 1))
                return slot.IndexPlusOne - 1;
        }
    }
    // Starts loading the slot for `hash`: rows are looked up one after
    // another, and a lookup is mostly the wait for its slot.
    void Prefetch(std::size_t hash) const {
        if (FSize != 0)
            __builtin_prefetch(&FSlots[Spread(Tag(hash)) & (FSize - 1)]);
    }
    void Clear() {
        FSlots.reset();
        FSize = 0;
        FCount = 0;
    }

private:
    struct TSlot {
        std::uint32_t Tag;
        std::uint32_t IndexPlusOne;  // 0: a free slot
    };
    static bool Full(std::size_t rows, std::size_t size) { return 3 * rows > 2 * size; }
    static std::uint32_t Tag(std::size_t h) { return std::uint32_t(std::uint64_t(h) >> 32) ^ std::uint32_t(h); }
    // The first slot for a tag, from all of its bits, whatever hash a caller gives.
    static std::size_t Spread(std::uint32_t tag) { return std::size_t((std::uint64_t(tag) * 0x9E3779B97F4A7C15ull) >> 20); }
    using TSlots = std::unique_ptr<TSlot[], TRoomFree>;

    void Grow() { Rehash(std::max<std::size_t>(64, FSize * 2)); }
    // The slots come zeroed from the system: a table reserved for a list's
    // lines costs only the pages its rows reach (a list of blank or
    // rejected lines reaches none); a large one is in large pages.
    void Rehash(std::size_t size) {
        const std::size_t bytes = size * sizeof(TSlot);
        TSlots table(static_cast<TSlot*>(AllocateRoom(bytes, true)), TRoomFree{bytes});
        const std::size_t mask = size - 1;
        for (std::size_t k = 0; k < FSize; ++k) {
            const TSlot& slot = FSlots[k];
            if (slot.IndexPlusOne == 0)
                continue;
            std::size_t i = Spread(slot.Tag) & mask;
            while (table[i].IndexPlusOne != 0)
                i = (i + 1) & mask;
            table[i] = slot;
        }
        FSlots = std::move(table);
        FSize = size;
    }

    TSlots FSlots;
    std::size_t FSize = 0;
    std::size_t FCount = 0;
};

struct QStringHash {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

}  // namespace stock
