#include "platform/Heap.h"

#ifdef TOVRA_MIMALLOC
#include <mimalloc.h>

#include <cstdlib>
#endif

namespace Heap {
void UseLargePages() {
#ifdef TOVRA_MIMALLOC
    // A MIMALLOC_LARGE_OS_PAGES in the environment is the user's choice, and mimalloc reads it.
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);
#endif
}
}  // namespace Heap
