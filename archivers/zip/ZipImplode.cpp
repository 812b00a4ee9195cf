// Implode (method 6) is LZ77 over a 4 or 8 KiB window (flag bit 1) whose lengths and distances,
// and with flag bit 2 also the literals, are coded with Shannon-Fano trees stored at the start:
// the literal tree (256 codes) if there is one, then the length tree and the distance tree (64
// each). A tree is stored as a byte count less one, then bytes of (codes - 1) << 4 | (bits - 1)
// for runs of codes of the same length. The codes count up from the longest, so with its bits
// inverted a code is the canonical one of deflate; they are sent first bit first.
//
// Then, until the declared size is out: a 1 bit and a literal (coded, or 8 plain bits), or a 0
// bit and a match: the low 6 (4 KiB) or 7 (8 KiB) bits of the distance plain, its high 6 bits
// coded, then the length coded (63 takes 8 more plain bits) plus 2, or 3 with a literal tree.
// A match reaching before the start copies zeros.
#include <array>
#include <memory>

#include "ZipOldMethods.h"

namespace zip {
namespace {

constexpr int kMaxBits = 16;

struct Tree {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 256> symbol{};
};

bool ReadTree(OldFunnel& f, int n, Tree& t, const char* which) {
    std::array<std::uint8_t, 256> length{};
    std::uint32_t bytes = 0;
    if (!f.Bits(8, bytes)) return false;
    int filled = 0;
    for (std::uint32_t k = 0; k <= bytes; ++k) {
        std::uint32_t b = 0;
        if (!f.Bits(8, b)) return false;
        const int run = static_cast<int>(b >> 4) + 1;
        if (filled + run > n) return f.Fail((std::string(which) + " tree has too many codes").c_str());
        for (int r = 0; r < run; ++r) length[filled++] = static_cast<std::uint8_t>((b & 15) + 1);
    }
    if (filled != n) return f.Fail((std::string(which) + " tree has too few codes").c_str());
    for (int s = 0; s < n; ++s) t.count[length[s]]++;
    // Every code has a length, so the tree must be complete: no bit string may lead nowhere.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = 2 * left - t.count[len];
        if (left < 0) return f.Fail((std::string(which) + " tree is over-subscribed").c_str());
    }
    if (left != 0) return f.Fail((std::string(which) + " tree is incomplete").c_str());
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = static_cast<std::uint16_t>(offset[len] + t.count[len]);
    for (int s = 0; s < n; ++s) t.symbol[offset[length[s]]++] = static_cast<std::uint16_t>(s);
    return true;
}

// A complete tree always yields a symbol within 16 bits.
bool Decode(OldFunnel& f, const Tree& t, std::uint32_t& value) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        std::uint32_t bit = 0;
        if (!f.Bits(1, bit)) return false;
        code |= static_cast<int>(bit ^ 1);
        const int count = t.count[len];
        if (code - first < count) {
            value = t.symbol[index + code - first];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return f.Fail("code not in its tree");
}

bool Run(OldFunnel& f, std::uint16_t flags) {
    const bool literalTree = (flags & 0x04) != 0;
    const int lowBits = (flags & 0x02) ? 7 : 6;
    const std::uint32_t minLength = literalTree ? 3 : 2;
    auto literals = std::make_unique<Tree>(), lengths = std::make_unique<Tree>(), distances = std::make_unique<Tree>();
    if (literalTree && !ReadTree(f, 256, *literals, "literal")) return false;
    if (!ReadTree(f, 64, *lengths, "length") || !ReadTree(f, 64, *distances, "distance")) return false;
    while (!f.Done()) {
        std::uint32_t isLiteral = 0;
        if (!f.Bits(1, isLiteral)) return false;
        if (isLiteral) {
            std::uint32_t b = 0;
            if (!(literalTree ? Decode(f, *literals, b) : f.Bits(8, b)) || !f.Byte(static_cast<unsigned char>(b)))
                return false;
            continue;
        }
        std::uint32_t low = 0, high = 0, length = 0, extra = 0;
        if (!f.Bits(lowBits, low) || !Decode(f, *distances, high) || !Decode(f, *lengths, length)) return false;
        if (length == 63 && !f.Bits(8, extra)) return false;
        // The last match may run past the declared size; the rest of it is not wanted.
        const std::uint64_t want = std::min<std::uint64_t>(length + extra + minLength, f.Left());
        if (!f.Copy(((high << lowBits) | low) + 1, static_cast<std::uint32_t>(want))) return false;
    }
    return true;
}

}  // namespace

int Explode(MemberStreams& io, std::uint64_t size, std::uint16_t flags, std::string& reason) {
    auto f = std::make_unique<OldFunnel>(io, size, "Implode");
    if (size != 0) Run(*f, flags);
    return f->Finish(reason);
}

}  // namespace zip
