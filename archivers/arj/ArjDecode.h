#pragma once
// Decoding one member part: the method's decoder, the size and the CRC-32 check.
#include <string>
#include <string_view>

#include "ArjHeader.h"
#include "Format.h"

namespace arj {

// Delivers the part's `original` bytes into `out`; kOk only when size and CRC-32 match. A garbled
// part is ungarbled with `password` (not empty) as it is read.
int DecodePart(Source& src, const Member& m, arc::Sink& out, std::string& reason, std::string_view password = {});

const char* MethodName(std::uint8_t method);

class PackedInput;
// Methods 1-3 alone: exactly `outSize` bytes or an error (no CRC check; for fuzzing the tables).
int DecodeHuffman(PackedInput& in, std::uint64_t outSize, arc::Sink& out, std::string& reason);

}  // namespace arj
