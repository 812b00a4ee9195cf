#pragma once
// A listing of 100,000 entries fills 20 MB of fresh memory, and here a fault for each of its
// 4 KiB pages costs about 12 µs: more than the rest of the listing. Large pages, where the system
// grants them on request, need 512 times fewer faults. They only come whole and aligned, so the
// lists that grow that large get their memory from LargeAllocator, aligned to a large page.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace arc {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Blocks of at least this size come straight from the system, aligned to a large page and
// rounded up to whole ones (at most half a large page more than asked: one fault instead of
// 256); smaller ones from the ordinary heap.
constexpr std::size_t kLargeBlock = kLargePage / 2;

// The whole large pages a block of `bytes` (at least kLargeBlock) occupies.
constexpr std::size_t LargeSize(std::size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

inline void* AllocateLarge(std::size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    const std::size_t size = LargeSize(bytes);
    if (size < bytes) throw std::bad_alloc();
    // One large page more than needed, so that an aligned start lies inside; the rest goes back.
    void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > at) munmap(raw, aligned - at);
    const std::uintptr_t tail = aligned + size, end = at + size + kLargePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

inline void FreeLarge(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kLargeBlock) {
        ::operator delete(p);
        return;
    }
    munmap(p, LargeSize(bytes));
}

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace arc
