#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Format.h"
#include "LargePages.h"

namespace {

TEST(LargeAllocator, BlocksAcrossTheThresholdAreAlignedUsableAndGiveBack) {
    // Below the threshold the ordinary heap; from it on whole large pages, starting on one.
    for (std::size_t bytes : {std::size_t{1}, arc::kLargeBlock - 1, arc::kLargeBlock, arc::kLargePage + 1,
                              3 * arc::kLargePage + 12345}) {
        SCOPED_TRACE(bytes);
        arc::LargeAllocator<unsigned char> alloc;
        unsigned char* p = alloc.allocate(bytes);
        ASSERT_NE(p, nullptr);
        if (bytes >= arc::kLargeBlock) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % arc::kLargePage, 0u);
        }
        // Every byte is there, the first and last page included.
        for (std::size_t i = 0; i < bytes; i += 4096) p[i] = static_cast<unsigned char>(i);
        p[bytes - 1] = 0xA5;
        EXPECT_EQ(p[bytes - 1], 0xA5);
        alloc.deallocate(p, bytes);
    }
    // Many rounds of the largest size: a block not given back in full would show as a leak
    // under the sanitizers, one given back twice as a crash.
    for (int round = 0; round < 64; ++round) {
        arc::LargeAllocator<unsigned char> alloc;
        unsigned char* p = alloc.allocate(3 * arc::kLargePage + 12345);
        p[0] = 1;
        alloc.deallocate(p, 3 * arc::kLargePage + 12345);
    }
    EXPECT_THROW(arc::LargeAllocator<std::uint64_t>().allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
}

TEST(LargeAllocator, AnEntryListGrowsCopiesAndKeepsItsEntries) {
    // A list growing by doubling crosses the threshold and moves its entries between heap and
    // large-page blocks several times.
    arc::EntryList list;
    for (int i = 0; i < 40000; ++i) {
        arc::Entry& e = list.emplace_back();
        e.name = "folder/a name long enough for the heap " + std::to_string(i);
        e.size = static_cast<std::uint64_t>(i);
    }
    arc::EntryList copy = list;
    list.clear();
    list.shrink_to_fit();
    ASSERT_EQ(copy.size(), 40000u);
    for (int i : {0, 1, 9999, 39999}) {
        EXPECT_EQ(copy[static_cast<std::size_t>(i)].name, "folder/a name long enough for the heap " + std::to_string(i));
        EXPECT_EQ(copy[static_cast<std::size_t>(i)].size, static_cast<std::uint64_t>(i));
    }
}

}  // namespace
