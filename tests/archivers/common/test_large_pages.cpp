#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Format.h"
#include "LargePages.h"

namespace {

TEST(LargeAllocator, BlocksAcrossTheThresholdAreAlignedUsableAndGiveBack) {
    // Below the threshold the ordinary heap; from it on whole large pages, starting on one.
    for (std::size_t bytes :
         {std::size_t{1}, arc::kLargeBlock - 1, arc::kLargeBlock, arc::kLargePage + 1, 3 * arc::kLargePage + 12345}) {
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
        EXPECT_EQ(copy[static_cast<std::size_t>(i)].name,
                  "folder/a name long enough for the heap " + std::to_string(i));
        EXPECT_EQ(copy[static_cast<std::size_t>(i)].size, static_cast<std::uint64_t>(i));
    }
}

TEST(LargeAllocator, AGivenBackBlockServesTheNextOfItsSizeOnly) {
    // The next listing of the same archive asks for the same sizes: it gets the pages the last
    // one faulted in. Another size never gets a block of the wrong length.
    arc::LargeAllocator<unsigned char> alloc;
    const std::size_t bytes = 2 * arc::kLargePage + 100;
    unsigned char* first = alloc.allocate(bytes);
    first[bytes - 1] = 7;
    alloc.deallocate(first, bytes);
    unsigned char* again = alloc.allocate(bytes - 50);  // the same whole large pages
    EXPECT_EQ(again, first);
    unsigned char* other = alloc.allocate(4 * arc::kLargePage);
    EXPECT_NE(other, first);
    for (std::size_t i = 0; i < 4 * arc::kLargePage; i += 4096) other[i] = 1;
    alloc.deallocate(other, 4 * arc::kLargePage);
    alloc.deallocate(again, bytes - 50);
    // More than is ever kept, given back and taken again: every block whole, none lost.
    std::vector<unsigned char*> blocks;
    const std::size_t big = arc::kLargeKept / 3 + 1;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(alloc.allocate(big));
        blocks.back()[big - 1] = static_cast<unsigned char>(i);
    }
    for (unsigned char* p : blocks) alloc.deallocate(p, big);
    for (unsigned char*& p : blocks) {
        p = alloc.allocate(big);
        p[0] = 1;
        p[big - 1] = 2;
    }
    for (unsigned char* p : blocks) alloc.deallocate(p, big);
}

}  // namespace
