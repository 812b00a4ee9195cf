// Large pages from before main (Heap::UseLargePagesFromTheStart), in an object of its own so that
// only the executables that ask for it get the pre-initialiser.
#include "platform/Heap.h"

#ifdef TOVRA_MIMALLOC
#include <mimalloc.h>

#include <cstring>

#ifdef __ELF__
namespace {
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
void UseLargePagesFromTheStart() {
#if !defined(__ELF__)
    // Where there are no pre-initialisers, from here on.
    UseLargePages();
#endif
}
}  // namespace Heap
