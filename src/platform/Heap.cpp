#include "platform/Heap.h"

#ifdef TOVRA_MIMALLOC
#include <mimalloc.h>

#include <cstdlib>
#include <cstring>

#ifdef __ELF__
namespace {
// A MIMALLOC_LARGE_OS_PAGES in the environment is the user's choice, and mimalloc reads it.
bool ChosenInEnvironment(char** envp) {
    static const char kName[] = "MIMALLOC_LARGE_OS_PAGES=";
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, kName, sizeof kName - 1) == 0) return true;
    return false;
}

// mimalloc maps its first segment while the libraries start, before main and before any
// ordinary constructor of ours: only the executable's pre-initialisers run earlier.
void EnableLargePages(int, char**, char** envp) {
    if (!ChosenInEnvironment(envp)) mi_option_enable(mi_option_large_os_pages);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kEnableLargePages)(int, char**, char**) = &EnableLargePages;
}  // namespace
#endif
#endif

namespace Heap {
void UseLargePages() {
#if defined(TOVRA_MIMALLOC) && !defined(__ELF__)
    // Where there are no pre-initialisers, from here on.
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);
#endif
}
}  // namespace Heap
