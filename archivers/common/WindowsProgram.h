#pragma once
// Where a Windows (or MS-DOS) program at the start of a file ends. A self-extracting archive is
// such a program with the archive after it: in the bytes the loader never maps (the overlay), or,
// for an MS-DOS program, after the pages its header counts. A reader that does not find its
// archive at the file's first byte looks there as well as in a window at the start, so a stub of
// any size is skipped without scanning the whole file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace arc {

// Reads exactly `n` bytes at `offset` into `buf`; false when they are not all there.
using ReadAtFn = std::function<bool(std::uint64_t offset, void* buf, std::size_t n)>;

// The offset right after the program in a file of `size` bytes that starts with an MS-DOS header
// ("MZ"): for a PE program the end of its furthest section's stored data (at least the end of
// its headers), else the end of the MS-DOS image. Nothing for a file that does not start so, or
// whose headers do not hold together (cut short, a section or image claiming bytes past the end
// of the file, more sections than a loader takes). At most a few kilobytes are read.
std::optional<std::uint64_t> ProgramEnd(const ReadAtFn& read, std::uint64_t size);

// Whether the file starts with an MS-DOS header's signature.
bool StartsLikeProgram(const ReadAtFn& read);

}  // namespace arc
