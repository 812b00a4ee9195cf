#pragma once
// A listing of 100,000 entries fills 20 MB of fresh memory, and a fault for each of its 4 KiB
// pages cost as much as the rest of the listing: large pages, where the system grants them on
// request, need a few hundred times fewer faults. Only advice; nothing depends on it.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace arc {

inline void AskForLargePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = 2u << 20;
    if (!data || bytes < 2 * kLarge) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace arc
