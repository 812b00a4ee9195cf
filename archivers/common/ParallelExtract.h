#pragma once
// The extract command's scheduler: decodes and writes the wanted entries of an archive on several
// threads, with the same files, results and reasons as one thread extracting them in archive order.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Format.h"
#include "SafeWriter.h"

namespace arc {

class Progress;

// Told of each entry done with: kOk when it was written, else its result code and reason.
using EntryReport = std::function<void(std::size_t index, int rc, const std::string& reason)>;

// Extracts every entry whose `wanted` flag is set through `writer`, in archive order within
// each batch of files extracted at once, and reports them in that order. With `progress` (also
// given to the writer), this thread reports while the others extract, and after a cancel no
// new entry starts: entries not started or dropped are not reported.
void ExtractWanted(Reader& reader, Extractor& writer, const std::vector<bool>& wanted, Progress* progress,
                   const EntryReport& report);

}  // namespace arc
