#pragma once

namespace Heap {
// Listing 100,000 entries makes a few hundred thousand small blocks, and on a virtual machine
// each fresh 4 KiB page costs several microseconds to fault in. An executable that links this
// gets mimalloc behind malloc, for itself and for the archiver libraries it loads, with its
// memory advised into 2 MiB pages: the entry lists and the window's rows then fault in a few
// hundred times less often. Without mimalloc (sanitizer builds) glibc's malloc serves as before.
//
// The advice is set before any library starts, so that it covers the heap's first segment too;
// calling this from main keeps the setting linked in and says where it comes from. A
// MIMALLOC_LARGE_OS_PAGES in the environment overrides it either way.
void UseLargePages();
}  // namespace Heap
