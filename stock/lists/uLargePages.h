#pragma once
// Advice for the large row arrays of the check and the comparison: filled
// one row after another, hundreds of MiB cost many thousands of page faults
// in pages of 4 KiB, and a few hundred in pages of 2 MiB.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace stock {

// For the whole 2 MiB pages inside [start, start + bytes); advice only, so
// a kernel that keeps small pages changes nothing.
inline void AskForLargePages(const void* start, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (from + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (from + bytes) & ~(kLarge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// A vector's reserved room.
template <class Vector>
void AskForLargePages(const Vector& v) {
    AskForLargePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace stock
