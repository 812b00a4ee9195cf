#pragma once
// The bookkeeping of a reader that lists in windows (Reader::Open with a window): how large a
// window is, how many entries the whole listing has, where each window starts in the reader's own
// terms and which window is listed now.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace arc {

template <class Start>
struct WindowPlan {
    std::size_t size = 0;       // entries a window holds; 0: one listing of everything
    std::uint64_t total = 0;    // entries of the whole listing
    std::vector<Start> starts;  // where each window's first entry is
    std::size_t loaded = 0;     // the window listed now

    void Reset(std::size_t windowSize) {
        size = windowSize;
        total = 0;
        starts.clear();
        loaded = SIZE_MAX;
    }
    // During the first walk, for each entry in order.
    void Note(const Start& start) {
        if (size > 0 && total % size == 0) starts.push_back(start);
        ++total;
    }
    std::size_t Count() const { return size == 0 ? 1 : std::max<std::size_t>(starts.size(), 1); }
    // Whether window `k` is to be listed now (it then counts as loaded) and how many entries it
    // holds: 0 past the last one (an archive without entries has one empty window).
    bool Take(std::size_t k, std::size_t& entries) {
        if (size == 0 || k == loaded) return false;
        loaded = k;
        const std::uint64_t first = static_cast<std::uint64_t>(k) * size;
        entries = k < starts.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(size, total - first)) : 0;
        return true;
    }
};

}  // namespace arc
