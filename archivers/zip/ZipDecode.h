#pragma once
// Streams one member's data through its method's decoder, never handing the sink more than the
// declared size, and checks size and CRC-32 at the end.
#include <cstdint>
#include <string>

#include "Format.h"
#include "ZipReader.h"
#include "ZipVolumes.h"

namespace zip {

// `dataStart` is where the member's compressed data starts in `files` (after its local header).
int DecodeData(const Volumes& files, std::uint64_t dataStart, const Item& item, arc::Sink& sink, std::string& reason);

}  // namespace zip
