#pragma once
// ARJ method 4 ("fastest"): LZ77 without Huffman coding.
#include <cstdint>
#include <string>

#include "Format.h"
#include "Input.h"

namespace arj {

// Decodes exactly `outSize` bytes into `out`. An arc result code; the reason names what broke.
// Never delivers more than `outSize` bytes, whatever the input holds.
int DecodeMethod4(PackedInput& in, std::uint64_t outSize, arc::Sink& out, std::string& reason);

}  // namespace arj
