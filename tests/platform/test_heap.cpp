// The heap of an executable that links tovra_heap and asks for large pages from the start:
// mimalloc behind malloc and new, in large pages from before main. gtest's main calls nothing of
// ours first, so the first test sees what the pre-initialiser alone did.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Heap.h"

TEST(Heap, LargePagesAreOnBeforeMain) { EXPECT_TRUE(mi_option_is_enabled(mi_option_large_os_pages)); }

TEST(Heap, MallocAndNewComeFromMimalloc) {
    Heap::UseLargePagesFromTheStart();  // what links the pre-initialiser in
    std::unique_ptr<void, decltype(&std::free)> block(std::malloc(100), &std::free);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(mi_is_in_heap_region(block.get()));
    const std::string text(1000, 'x');  // past the string's own buffer
    EXPECT_TRUE(mi_is_in_heap_region(text.data()));
}
