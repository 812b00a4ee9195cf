#pragma once
// bzip2 on several threads: a stream's blocks are independent (each starts at a 48-bit magic
// number at any bit offset, holds at most 900 kB before its run-length step and carries its own
// CRC), so they are found by their magic numbers and decoded at the same time, each by libbz2 as
// a stream of its own: its bits shifted to a byte boundary, behind a stream header and before an
// end marker whose combined CRC is the block's own. libbz2 then checks each block's CRC, and the
// stream's combined CRC is checked here against its end marker.
//
// The magic number may also occur inside a block's data. A block cut there fails its decoding or
// its CRC, and so does one starting there; then, and on anything else unexpected, the caller
// decodes the member again on one thread, skipping the bytes already delivered (every one of
// them from a block whose CRC held, and the member's CRC-32 is checked over all of them).
#include <cstddef>
#include <cstdint>
#include <string>

namespace zip {

class Bzip2Io {
public:
    virtual ~Bzip2Io() = default;
    // The next piece of the packed stream (empty at its end); false on a read error.
    virtual bool Next(const unsigned char*& p, std::size_t& n) = 0;
    // Hands decoded bytes on, in order: kOk or an error with its reason.
    virtual int Put(const unsigned char* p, std::size_t n, std::string& reason) = 0;
};

enum class Bzip2Outcome {
    Done,      // the whole stream was decoded and checked (rc kOk), or Put or a read failed (rc)
    Fallback,  // decode it again on one thread; `delivered` bytes were handed on already
};

// Decodes one bzip2 stream, as many blocks at a time as `threads` says (asked again before each
// group of blocks, so that a member left alone takes the CPUs the others leave).
Bzip2Outcome DecodeBzip2Blocks(Bzip2Io& io, unsigned (*threads)(), std::uint64_t& delivered, int& rc,
                               std::string& reason);

}  // namespace zip
