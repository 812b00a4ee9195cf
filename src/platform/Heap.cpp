#include "platform/Heap.h"

#ifdef TOVRA_MIMALLOC
#include <mimalloc.h>

namespace {
// mimalloc maps its first segment while the libraries start, before main and before any
// ordinary constructor of ours: only the executable's pre-initialisers run earlier.
void EnableLargePages(int, char**, char**) { mi_option_enable(mi_option_large_os_pages); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const kEnableLargePages)(int, char**, char**) = &EnableLargePages;
}  // namespace
#endif

namespace Heap {
void UseLargePages() {
#ifdef TOVRA_MIMALLOC
    mi_option_enable(mi_option_large_os_pages);
#endif
}
}  // namespace Heap
