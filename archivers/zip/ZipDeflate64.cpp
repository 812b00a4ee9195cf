// Deflate64 ("enhanced deflate", method 9): deflate with a 64 KiB window, length code 285 taking
// 16 extra bits, and distance codes 30 and 31. zlib does not decode it, so this is a small
// inflater of our own, pulling bits from the member's data and pushing whole windows out.
#include <cstdint>
#include <memory>
#include <string>

#include "Reasons.h"
#include "ZipStreams.h"

namespace zip {
namespace {

class BitInput {
public:
    explicit BitInput(MemberStreams& in) : in_(in) {}
    // False at the end of the data (or on a read error, then `readError`).
    bool Need(int k) {
        while (count_ < k) {
            if (n_ == 0) {
                if (!in_.Next(p_, n_)) {
                    readError = true;
                    return false;
                }
                if (n_ == 0) return false;
            }
            bits_ |= static_cast<std::uint64_t>(*p_++) << count_;
            --n_;
            count_ += 8;
        }
        return true;
    }
    std::uint32_t Take(int k) {
        const std::uint32_t v = static_cast<std::uint32_t>(bits_ & ((1ULL << k) - 1));
        bits_ >>= k;
        count_ -= k;
        return v;
    }
    void AlignToByte() { Take(count_ % 8); }
    bool readError = false;

private:
    MemberStreams& in_;
    const unsigned char* p_ = nullptr;
    std::size_t n_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

struct Huffman {
    std::uint16_t count[16];
    std::uint16_t symbol[288];
};

// Canonical code from code lengths. 0 complete, > 0 incomplete, < 0 over-subscribed.
int BuildHuffman(Huffman& h, const std::uint8_t* length, int n) {
    std::fill(std::begin(h.count), std::end(h.count), 0);
    for (int s = 0; s < n; ++s) h.count[length[s]]++;
    if (h.count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    std::uint16_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s) {
        if (length[s] != 0) h.symbol[offs[length[s]]++] = static_cast<std::uint16_t>(s);
    }
    return left;
}

// A symbol, or -1 at the end of the data or for a code that is not in the table.
int DecodeSymbol(BitInput& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        if (!in.Need(1)) return -1;
        code |= static_cast<int>(in.Take(1));
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

class Inflate64 {
public:
    Inflate64(MemberStreams& io, std::string& reason)
        : bits_(io), out_(io), declared_(io.Declared()), reason_(reason), window_(new unsigned char[kWindow]) {}

    int Run() {
        for (;;) {
            if (!bits_.Need(3)) return End();
            const std::uint32_t last = bits_.Take(1);
            const std::uint32_t type = bits_.Take(2);
            int rc;
            if (type == 0)
                rc = Stored();
            else if (type == 1)
                rc = Fixed();
            else if (type == 2)
                rc = Dynamic();
            else
                rc = Damaged("invalid block type");
            if (rc != arc::kOk) return rc;
            if (last) return Flush();
        }
    }

private:
    static constexpr std::size_t kWindow = 65536;

    int End() {
        reason_ = arc::Reason(bits_.readError ? arc::Why::ReadError : arc::Why::CompressedEndsEarly);
        return bits_.readError ? arc::kErrOpen : arc::kErrData;
    }
    int Damaged(const char* what) {
        reason_ = arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), std::string("Deflate64: ") + what);
        return arc::kErrData;
    }
    // The window is flushed whenever it fills; the running total is checked at every byte, so a
    // long run of copies stops as soon as it passes the declared size.
    int Emit(unsigned char b) {
        window_[pos_++ & (kWindow - 1)] = b;
        if (pos_ > declared_) {
            reason_ = arc::Reason(arc::Why::DataLonger);
            return arc::kErrData;
        }
        if ((pos_ & (kWindow - 1)) == 0) return Flush();
        return arc::kOk;
    }
    int Flush() {
        const std::size_t n = static_cast<std::size_t>(pos_ - flushed_);
        const std::size_t start = static_cast<std::size_t>(flushed_ & (kWindow - 1));
        flushed_ = pos_;
        return out_.Put(window_.get() + start, n, reason_);
    }

    int Stored() {
        bits_.AlignToByte();
        if (!bits_.Need(32)) return End();
        const std::uint32_t len = bits_.Take(16), nlen = bits_.Take(16);
        if (len != (~nlen & 0xFFFF)) return Damaged("stored block length");
        for (std::uint32_t k = 0; k < len; ++k) {
            if (!bits_.Need(8)) return End();
            if (int rc = Emit(static_cast<unsigned char>(bits_.Take(8)))) return rc;
        }
        return arc::kOk;
    }

    int Fixed() {
        std::uint8_t len[288 + 32];
        int s = 0;
        for (; s < 144; ++s) len[s] = 8;
        for (; s < 256; ++s) len[s] = 9;
        for (; s < 280; ++s) len[s] = 7;
        for (; s < 288; ++s) len[s] = 8;
        for (int d = 0; d < 32; ++d) len[288 + d] = 5;
        Huffman lit, dist;
        BuildHuffman(lit, len, 288);
        BuildHuffman(dist, len + 288, 32);
        return Codes(lit, dist);
    }

    int Dynamic() {
        static const std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        if (!bits_.Need(14)) return End();
        const int nlen = static_cast<int>(bits_.Take(5)) + 257;
        const int ndist = static_cast<int>(bits_.Take(5)) + 1;
        const int ncode = static_cast<int>(bits_.Take(4)) + 4;
        if (nlen > 286) return Damaged("too many length codes");
        std::uint8_t lengths[320] = {};
        for (int k = 0; k < ncode; ++k) {
            if (!bits_.Need(3)) return End();
            lengths[order[k]] = static_cast<std::uint8_t>(bits_.Take(3));
        }
        Huffman lencode;
        if (BuildHuffman(lencode, lengths, 19) != 0) return Damaged("code lengths code");
        int index = 0;
        while (index < nlen + ndist) {
            int sym = DecodeSymbol(bits_, lencode);
            if (sym < 0) return bits_.readError ? End() : Damaged("code lengths");
            if (sym < 16) {
                lengths[index++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t value = 0;
            int repeat;
            if (sym == 16) {
                if (index == 0) return Damaged("repeat with no first length");
                value = lengths[index - 1];
                if (!bits_.Need(2)) return End();
                repeat = 3 + static_cast<int>(bits_.Take(2));
            } else if (sym == 17) {
                if (!bits_.Need(3)) return End();
                repeat = 3 + static_cast<int>(bits_.Take(3));
            } else {
                if (!bits_.Need(7)) return End();
                repeat = 11 + static_cast<int>(bits_.Take(7));
            }
            if (index + repeat > nlen + ndist) return Damaged("too many lengths");
            while (repeat--) lengths[index++] = value;
        }
        if (lengths[256] == 0) return Damaged("no end-of-block code");
        Huffman lit, dist;
        int err = BuildHuffman(lit, lengths, nlen);
        if (err < 0 || (err > 0 && nlen - lit.count[0] != 1)) return Damaged("literal/length code");
        err = BuildHuffman(dist, lengths + nlen, ndist);
        if (err < 0 || (err > 0 && ndist - dist.count[0] != 1)) return Damaged("distance code");
        return Codes(lit, dist);
    }

    int Codes(const Huffman& lit, const Huffman& dist) {
        static const std::uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
        static const std::uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
        static const std::uint16_t dbase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
        static const std::uint8_t dext[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                              7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
        for (;;) {
            int sym = DecodeSymbol(bits_, lit);
            if (sym < 0) return bits_.readError || !bits_.Need(1) ? End() : Damaged("literal/length");
            if (sym < 256) {
                if (int rc = Emit(static_cast<unsigned char>(sym))) return rc;
                continue;
            }
            if (sym == 256) return arc::kOk;
            sym -= 257;
            if (sym >= 29) return Damaged("invalid length code");
            if (!bits_.Need(lext[sym])) return End();
            std::uint32_t len = lbase[sym] + bits_.Take(lext[sym]);
            int dsym = DecodeSymbol(bits_, dist);
            if (dsym < 0) return bits_.readError || !bits_.Need(1) ? End() : Damaged("distance");
            if (!bits_.Need(dext[dsym])) return End();
            const std::uint32_t d = dbase[dsym] + bits_.Take(dext[dsym]);
            if (d > pos_) return Damaged("distance too far back");
            while (len--) {
                if (int rc = Emit(window_[(pos_ - d) & (kWindow - 1)])) return rc;
            }
        }
    }

    BitInput bits_;
    MemberStreams& out_;
    const std::uint64_t declared_;  // asked once: Emit checks it at every byte
    std::string& reason_;
    std::unique_ptr<unsigned char[]> window_;
    std::uint64_t pos_ = 0, flushed_ = 0;  // bytes decoded, bytes handed on
};

}  // namespace

int Deflate64(MemberStreams& io, std::string& reason) { return Inflate64(io, reason).Run(); }

}  // namespace zip
