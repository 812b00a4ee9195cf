// Shrink (method 1) is LZW with codes of 9 to 13 bits, least significant bit first. Codes 0 to
// 255 are the bytes; 256 escapes: 256 then 1 widens the codes by one bit, 256 then 2 frees every
// entry that is no other entry's prefix (a "partial clear"). After every code but the first, an
// entry is made: the previous code's string plus the first byte of this one, at the lowest free
// code above the last one given (from 257 again after a clear).
//
// A code that is free when read is taken for the entry about to be made (the previous string plus
// its own first byte: the KwKwK case). The same stands for a free code met on the way up a chain,
// which happens when a clear freed the parent of an entry made just after it: the writers of the
// format made that entry anyway, and the widely used readers decode it this way.
#include <array>
#include <memory>

#include "ZipOldMethods.h"

namespace zip {
namespace {

constexpr int kCodes = 8192;          // 13 bits
constexpr std::uint16_t kRoot = 256;  // the parent of the byte codes; never an entry
constexpr std::uint16_t kFree = 0xFFFF;
constexpr int kFirstWidth = 9, kLastWidth = 13;

class Table {
public:
    Table() {
        for (int c = 0; c < kCodes; ++c) {
            parent_[c] = c < 256 ? kRoot : kFree;
            value_[c] = static_cast<unsigned char>(c);
        }
    }

    // The string of `code` into `out` (last byte first); `prevFirst` is the first byte of the
    // previous string. False when the chain does not end (only a damaged stream makes one).
    bool Spell(std::uint16_t code, std::uint16_t prev, unsigned char prevFirst, std::size_t& n) {
        n = 0;
        while (code != kRoot) {
            if (n == stack_.size()) return false;
            if (parent_[code] == kFree) {
                stack_[n++] = prevFirst;
                code = prev;
            } else {
                stack_[n++] = value_[code];
                code = parent_[code];
            }
        }
        return true;
    }
    unsigned char At(std::size_t k) const { return stack_[k]; }

    void Add(std::uint16_t prev, unsigned char first) {
        std::uint32_t c = last_ + 1;
        while (c < kCodes && parent_[c] != kFree) ++c;
        // A full table takes no more entries; its writer should have cleared it first.
        if (c == kCodes) return;
        last_ = static_cast<std::uint16_t>(c);
        parent_[c] = prev;
        value_[c] = first;
    }

    // Frees the leaves among the codes given since the last clear (the range the common readers
    // look at; codes above it are free already when the writer clears a full table).
    void PartialClear() {
        std::array<bool, kCodes> hasChild{};
        for (int c = kRoot + 1; c <= last_; ++c) {
            if (parent_[c] != kFree && parent_[c] > kRoot) hasChild[parent_[c]] = true;
        }
        for (int c = kRoot + 1; c <= last_; ++c) {
            if (!hasChild[c]) parent_[c] = kFree;
        }
        last_ = kRoot;
    }

private:
    std::array<std::uint16_t, kCodes> parent_;
    std::array<unsigned char, kCodes> value_;
    std::array<unsigned char, kCodes + 1> stack_;  // the longest chain visits every code once
    std::uint16_t last_ = kRoot;
};

bool Run(OldFunnel& f, Table& t) {
    int width = kFirstWidth;
    std::uint32_t code = 0;
    if (!f.Bits(width, code)) return false;
    if (code >= 256) return f.Fail("the first code is not a byte");
    std::uint16_t prev = static_cast<std::uint16_t>(code);
    unsigned char prevFirst = static_cast<unsigned char>(code);
    if (!f.Byte(prevFirst)) return false;
    while (!f.Done()) {
        if (!f.Bits(width, code)) return false;
        if (code == kRoot) {
            std::uint32_t what = 0;
            if (!f.Bits(width, what)) return false;
            if (what == 1) {
                if (width == kLastWidth) return f.Fail("codes wider than 13 bits");
                ++width;
            } else if (what == 2) {
                t.PartialClear();
            } else {
                return f.Fail("unknown escape code");
            }
            continue;
        }
        std::size_t n = 0;
        if (!t.Spell(static_cast<std::uint16_t>(code), prev, prevFirst, n)) return f.Fail("code chain without end");
        const unsigned char first = t.At(n - 1);
        while (n > 0) {
            if (!f.Byte(t.At(--n))) return false;
        }
        t.Add(prev, first);
        prev = static_cast<std::uint16_t>(code);
        prevFirst = first;
    }
    return true;
}

}  // namespace

int Unshrink(MemberStreams& io, std::uint64_t size, std::string& reason) {
    auto f = std::make_unique<OldFunnel>(io, size, "Shrink");
    if (size != 0) {
        auto table = std::make_unique<Table>();
        Run(*f, *table);
    }
    return f->Finish(reason);
}

}  // namespace zip
