#pragma once
// The static-Huffman LZ coding shared by LHA's -lh4- to -lh7- and ARJ's methods 1 to 3: blocks
// of codes, each block opening with its three code tables. Decoded here rather than through
// lhasa because lhasa moves every byte through its ring buffer one call at a time, which made
// these methods four times slower than the other tools users have; this decoder looks codes up
// in tables and copies matches in bulk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Format.h"

namespace arc {

// Packed bytes on demand: fills up to `n` bytes, 0 at the end of the packed data or on a read
// error (the caller tells the two apart).
class PackedSource {
public:
    virtual ~PackedSource() = default;
    virtual std::size_t Read(std::uint8_t* buf, std::size_t n) = 0;
};

struct LhCoding {
    int offsetCodes;  // number of offset codes: 14 (-lh4-, -lh5-), 16 (-lh6-), 17 (-lh7-, ARJ)
    int offsetBits;   // width of the offset table's count field: 4 or 5
};

// The coding of an LHA method name ("-lh5-"), or false for any other method.
bool LhCodingFor(const char* method, LhCoding& coding);
// ARJ's methods 1 to 3.
constexpr LhCoding kArjCoding{17, 5};

enum class LhStatus {
    Ok,           // exactly `size` bytes delivered
    DataError,    // the packed data is damaged (`why` says how)
    ShortData,    // the packed data ended before `size` bytes were decoded
    SinkRefused,  // the sink refused a write
};

// Decodes exactly `size` bytes into `out`, in chunks. With `crc16` set, keeps the CRC-16 (LHA's,
// polynomial 0xA001, starting at 0) of what was delivered. Never reads the packed data past what
// `in` gives, never allocates per call beyond a per-thread buffer, and ends on any stream.
LhStatus DecodeLh(const LhCoding& coding, PackedSource& in, std::uint64_t size, Sink& out, std::uint16_t* crc16,
                  std::string& why);

// LHA's CRC-16, eight bytes a step.
std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace arc
