#pragma once
// Large pages for the large row arrays of the check and the comparison:
// filled one row after another, hundreds of MiB cost many thousands of
// page faults in pages of 4 KiB, and a few hundred in pages of 2 MiB. A
// page the process touches for the first time costs a fault, on some
// virtual machines more than filling it; a page of 2 MiB costs one.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace stock {

inline constexpr std::size_t LargePageBytes = std::size_t(2) << 20;
// Room from which on an array is given whole large pages: the last one is
// partly unused, which a smaller array would waste too much of.
inline constexpr std::size_t LargeRoomBytes = LargePageBytes / 4;

// For the whole 2 MiB pages inside [start, start + bytes); advice only, so
// a kernel that keeps small pages changes nothing.
inline void AskForLargePages(const void* start, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = LargePageBytes;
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

// `bytes` rounded up to whole large pages.
inline std::size_t LargePagesFor(std::size_t bytes) { return (bytes + LargePageBytes - 1) & ~(LargePageBytes - 1); }

// Zeroed room of LargePagesFor(bytes), on a large page's boundary, asked
// for in large pages; throws std::bad_alloc. An allocator's room lies
// anywhere: only the large pages wholly inside it could be large pages.
inline void* AllocateLargePages(std::size_t bytes) {
    const std::size_t size = LargePagesFor(bytes);
    const std::size_t mapped = size + LargePageBytes;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + LargePageBytes - 1) & ~(LargePageBytes - 1);
    // What lies before and after the aligned room goes back at once.
    if (start > at)
        munmap(raw, start - at);
    if (at + mapped > start + size)
        munmap(reinterpret_cast<void*>(start + size), at + mapped - (start + size));
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

inline void FreeLargePages(void* room, std::size_t bytes) noexcept { munmap(room, LargePagesFor(bytes)); }

// The room AllocateRoom gives for `bytes`: whole large pages from
// LargeRoomBytes on, else as asked.
inline std::size_t RoomFor(std::size_t bytes) { return bytes < LargeRoomBytes ? bytes : LargePagesFor(bytes); }

// RoomFor(bytes) of room: in large pages (zeroed) from LargeRoomBytes on,
// else from the heap, zeroed when asked; throws std::bad_alloc.
inline void* AllocateRoom(std::size_t bytes, bool zeroed = false) {
    if (bytes >= LargeRoomBytes)
        return AllocateLargePages(bytes);
    void* room = zeroed ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!room)
        throw std::bad_alloc();
    return room;
}

// Room of AllocateRoom(bytes) back.
inline void FreeRoom(void* room, std::size_t bytes) noexcept {
    if (bytes >= LargeRoomBytes)
        FreeLargePages(room, bytes);
    else
        std::free(room);
}

// A unique_ptr's deleter of room from AllocateRoom(Bytes).
struct TRoomFree {
    std::size_t Bytes = 0;
    void operator()(void* room) const noexcept {
        if (room)
            FreeRoom(room, Bytes);
    }
};

// A vector's allocator that gives room of LargeRoomBytes or more in large pages.
template <class T>
struct TLargePageAllocator {
    using value_type = T;
    TLargePageAllocator() = default;
    template <class U>
    TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateRoom(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeRoom(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TLargePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace stock
