// Reduce (methods 2 to 5, compression factor 1 to 4) works in two stages. The stored stream first
// holds, for each byte value from 255 down to 0, a 6-bit count (at most 32) and that many 8-bit
// "followers": the bytes likely to come after it. Then each byte is either a 1 bit and 8 plain
// bits, or a 0 bit and the index of one of the previous byte's followers (as few bits as index
// the set, at least one); a byte with no followers is always 8 plain bits. The previous byte
// starts as 0.
//
// Those bytes then go through the expander: 144 (DLE) then 0 is a literal 144; 144 then V starts
// a match whose length is V's low 8 - factor bits (all ones: plus the next byte) plus 3, and
// whose distance is V's high `factor` bits times 256 plus the next byte plus 1. A match reaching
// before the start copies zeros.
#include <array>
#include <bit>
#include <memory>

#include "ZipOldMethods.h"

namespace zip {
namespace {

constexpr unsigned char kDle = 144;

struct Followers {
    std::array<std::array<unsigned char, 32>, 256> set{};
    std::array<std::uint8_t, 256> size{};
};

bool ReadFollowers(OldFunnel& f, Followers& s) {
    for (int x = 255; x >= 0; --x) {
        std::uint32_t n = 0;
        if (!f.Bits(6, n)) return false;
        if (n > 32) return f.Fail("follower set of more than 32 bytes");
        s.size[x] = static_cast<std::uint8_t>(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t b = 0;
            if (!f.Bits(8, b)) return false;
            s.set[x][k] = static_cast<unsigned char>(b);
        }
    }
    return true;
}

// The next byte of the first stage, after `last`.
bool NextByte(OldFunnel& f, const Followers& s, unsigned char last, unsigned char& out) {
    const unsigned n = s.size[last];
    std::uint32_t v = 0;
    if (n != 0) {
        if (!f.Bits(1, v)) return false;
        if (v == 0) {
            const int width = n <= 2 ? 1 : std::bit_width(n - 1);
            if (!f.Bits(width, v)) return false;
            if (v >= n) return f.Fail("follower index beyond its set");
            out = s.set[last][v];
            return true;
        }
    }
    if (!f.Bits(8, v)) return false;
    out = static_cast<unsigned char>(v);
    return true;
}

bool Run(OldFunnel& f, int factor) {
    auto s = std::make_unique<Followers>();
    if (!ReadFollowers(f, *s)) return false;
    const std::uint32_t lengthMask = 0xFFu >> factor;
    unsigned char last = 0, c = 0;
    enum { kPlain, kAfterDle, kMoreLength, kDistance } state = kPlain;
    std::uint32_t v = 0, length = 0;
    while (!f.Done()) {
        if (!NextByte(f, *s, last, c)) return false;
        last = c;
        switch (state) {
            case kPlain:
                if (c != kDle) {
                    if (!f.Byte(c)) return false;
                } else {
                    state = kAfterDle;
                }
                break;
            case kAfterDle:
                if (c == 0) {
                    if (!f.Byte(kDle)) return false;
                    state = kPlain;
                } else {
                    v = c;
                    length = v & lengthMask;
                    state = length == lengthMask ? kMoreLength : kDistance;
                }
                break;
            case kMoreLength:
                length += c;
                state = kDistance;
                break;
            case kDistance: {
                const std::uint32_t distance = ((v >> (8 - factor)) << 8) + c + 1;
                // The last match may run past the declared size; the rest of it is not wanted.
                const std::uint64_t want = std::min<std::uint64_t>(length + 3, f.Left());
                if (!f.Copy(distance, static_cast<std::uint32_t>(want))) return false;
                state = kPlain;
                break;
            }
        }
    }
    return true;
}

}  // namespace

int Unreduce(MemberStreams& io, std::uint64_t size, int factor, std::string& reason) {
    auto f = std::make_unique<OldFunnel>(io, size, "Reduce");
    if (factor < 1 || factor > 4) {
        reason =
            arc::WithDetail(arc::Reason(arc::Why::MethodUnsupportedPlain), "Reduce factor " + std::to_string(factor));
        return arc::kErrUnsupported;
    }
    if (size != 0) Run(*f, factor);
    return f->Finish(reason);
}

}  // namespace zip
