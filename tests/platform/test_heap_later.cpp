// The window's heap: mimalloc in small pages until Heap::UseLargePages is called, so that what it
// holds while it idles is not rounded up to 2 MiB ranges.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <cstdlib>

#include "platform/Heap.h"

TEST(HeapLater, LargePagesStartWhenAskedFor) {
    if (std::getenv("MIMALLOC_LARGE_OS_PAGES")) GTEST_SKIP() << "MIMALLOC_LARGE_OS_PAGES decides here";
    EXPECT_FALSE(mi_option_is_enabled(mi_option_large_os_pages));
    Heap::UseLargePages();
    EXPECT_TRUE(mi_option_is_enabled(mi_option_large_os_pages));
}
