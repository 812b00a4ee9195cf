#pragma once
// A look at a 7z archive's headers before libarchive reads them, for what libarchive 3.6 does not
// bound: the memory its decoders ask for (an LZMA or LZMA2 dictionary, a PPMd model, read from the
// coders' properties) and the arrays it allocates from counts in the header (files, folders,
// streams), which a header of a few hundred bytes can make gigabytes.
#include <cstdint>
#include <string>
#include <vector>

namespace sevenzip {

// kOk, or kErrUnsupported when a decoder would need more than `memoryLimit` bytes, or kErrFormat when
// a count in the headers cannot be (more items than the header has bytes); with a reason. Headers
// that cannot be looked at (encrypted, or packed by another method than LZMA or LZMA2) pass: what
// libarchive makes of them stands.
// The archive starts `archiveStart` bytes into the first volume (after a self-extracting program).
int ScreenHeaders(const std::vector<std::string>& volumes, std::uint64_t archiveStart, std::uint64_t memoryLimit,
                  std::string& reason);

}  // namespace sevenzip
