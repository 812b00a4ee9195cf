#pragma once
// A listing of 100,000 entries fills 20 MB of fresh memory, and here a fault for each of its
// 4 KiB pages costs about 12 µs: more than the rest of the listing. Large pages, where the system
// grants them on request, need 512 times fewer faults. They only come whole and aligned, so the
// lists that grow that large get their memory from LargeAllocator, aligned to a large page.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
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

// The large blocks given back last, kept for the next listing: in a window that lists one archive
// after another, fresh pages (each one zeroed, and on a virtual machine faulted in by the host as
// well) cost as much as the listing itself, and more right after another program freed a lot of
// memory. At most kLargeKept bytes are kept; a block is reused only at its own size.
constexpr std::size_t kLargeKept = std::size_t{64} << 20;

class LargeCache {
public:
    // Built in static storage and never destroyed: a reader left open in a static session may
    // give its blocks back after every ordinary static is gone. It holds no heap memory of its
    // own, so nothing of it outlives an unloaded library; the blocks go with the process.
    static LargeCache& Instance() {
        alignas(LargeCache) static unsigned char storage[sizeof(LargeCache)];
        static LargeCache* const cache = new (storage) LargeCache;
        return *cache;
    }
    void* Take(std::size_t size) {
        std::lock_guard<std::mutex> lock(m_);
        for (std::size_t i = count_; i-- > 0;) {
            if (blocks_[i].size != size) continue;
            void* p = blocks_[i].p;
            kept_ -= size;
            Drop(i);
            return p;
        }
        return nullptr;
    }
    bool Keep(void* p, std::size_t size) noexcept {
        std::lock_guard<std::mutex> lock(m_);
        if (size > kLargeKept) return false;
        // The oldest go first.
        while ((kept_ + size > kLargeKept || count_ == kSlots) && count_ > 0) {
            munmap(blocks_[0].p, blocks_[0].size);
            kept_ -= blocks_[0].size;
            Drop(0);
        }
        blocks_[count_++] = {p, size};
        kept_ += size;
        return true;
    }

private:
    LargeCache() = default;
    void Drop(std::size_t i) {
        for (; i + 1 < count_; ++i) blocks_[i] = blocks_[i + 1];
        --count_;
    }
    struct Block {
        void* p;
        std::size_t size;
    };
    static constexpr std::size_t kSlots = 32;
    std::mutex m_;
    Block blocks_[kSlots] = {};
    std::size_t count_ = 0;
    std::size_t kept_ = 0;
};

inline void* AllocateLarge(std::size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    const std::size_t size = LargeSize(bytes);
    if (size < bytes) throw std::bad_alloc();
    if (void* kept = LargeCache::Instance().Take(size)) return kept;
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
    const std::size_t size = LargeSize(bytes);
    if (!LargeCache::Instance().Keep(p, size)) munmap(p, size);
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
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace arc
