#pragma once

namespace Heap {
// Listing 100,000 entries makes a few hundred thousand small blocks, and on a virtual machine
// each fresh 4 KiB page costs several microseconds to fault in. An executable that links this
// gets mimalloc behind malloc, for itself and for the archiver libraries it loads. Without
// mimalloc (sanitizer builds) glibc's malloc serves as before, and these do nothing.
//
// Memory advised into 2 MiB pages faults in a few hundred times less often, but every 2 MiB
// range the heap touches becomes resident whole: the idle window held 48 MiB with them from the
// start against 43 MiB without. Turned on once the window is shown, they cost it nothing while it
// idles, and it lists a million entries 5-10 % faster than in small pages (bench/NOTES.md). So each
// executable chooses when they start. A MIMALLOC_LARGE_OS_PAGES in the environment overrides both.

// From here on: fresh memory comes in large pages. The window calls this once it is shown, so
// what it holds while it idles stays in small ones.
void UseLargePages();

// From before main, so that the heap's first segment is covered too: for the command-line tools,
// which list or extract one archive and end. Calling this is what links the pre-initialiser in.
void UseLargePagesFromTheStart();
}  // namespace Heap
