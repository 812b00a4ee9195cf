#include "ZipBzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "Format.h"
#include "Reasons.h"

namespace zip {
namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359ull;
constexpr std::uint64_t kEndMagic = 0x177245385090ull;
constexpr std::uint64_t kMask48 = (1ull << 48) - 1;
// A block holds at most 900 kB before its Burrows-Wheeler step, and even random data packs into
// hardly more: no magic number within this many bytes of a block's start is a reason to doubt.
constexpr std::size_t kMaxBlockBytes = 1100 * 1024;
// One block decodes to at most 900 kB run-length expanded (runs of 4 to 255 written as 5 bytes);
// more than this is damage, which the single-threaded decoding reports with its reason.
constexpr std::size_t kMaxBlockOutput = 48u << 20;

// For each value of the first whole byte of a magic number, the bit offsets (0 to 7, in its
// first byte) at which one of the two magic numbers would give that byte: a scan looks at one
// byte a position and tests the few offsets it names.
struct ShiftTable {
    std::array<std::uint8_t, 256> shifts{};
    ShiftTable() {
        for (unsigned s = 0; s < 8; ++s)
            for (std::uint64_t magic : {kBlockMagic, kEndMagic}) shifts[((magic << (16 - s)) >> 48) & 0xFF] |= 1u << s;
    }
};
const ShiftTable kShifts;

std::uint64_t LoadBe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// `count` bits (at most 57) starting at bit `at` (most significant first), from bytes known to hold them.
std::uint64_t Bits(const std::vector<std::uint8_t>& b, std::uint64_t at, unsigned count) {
    std::uint64_t v = 0;
    const std::size_t first = static_cast<std::size_t>(at / 8);
    for (std::size_t i = 0; i < 8 && first + i < b.size(); ++i) v |= std::uint64_t{b[first + i]} << (56 - 8 * i);
    return (v << (at % 8)) >> (64 - count);
}

class BitWriter {
public:
    void Put(std::uint64_t value, unsigned count) {  // count <= 32
        acc_ = (acc_ << count) | (value & ((1ull << count) - 1));
        n_ += count;
        while (n_ >= 8) {
            n_ -= 8;
            out.push_back(static_cast<std::uint8_t>(acc_ >> n_));
        }
    }
    void Pad() {
        if (n_) Put(0, 8 - n_);
    }
    std::vector<std::uint8_t> out;

private:
    std::uint64_t acc_ = 0;
    unsigned n_ = 0;
};

struct Block {
    std::uint64_t start = 0, end = 0;  // bit positions in the window: its magic, the next one's
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> stream;  // the block as a stream of its own
    std::vector<std::uint8_t> data;    // decoded
    bool ok = false;
};

// Decodes one block's stream into b.data; ok only when libbz2 reaches the end with both CRCs
// right. A block that decodes to more than `kHeldOutput` (long runs: zeros in a shared library)
// is left `big`, for the dispatching thread to decode again straight into the output.
constexpr std::size_t kHeldOutput = 4u << 20;

struct BlockRun {
    Block& b;
    Bzip2Io* direct = nullptr;  // straight into the output instead of b.data
    int rc = arc::kOk;
    std::string* reason = nullptr;
    std::uint64_t put = 0;
    bool big = false;
};

void DecodeBlock(BlockRun& run) {
    Block& b = run.b;
    try {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return;
        std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
        b.data.resize(run.direct ? 256u << 10 : 1u << 20);
        s.next_in = reinterpret_cast<char*>(b.stream.data());
        s.avail_in = static_cast<unsigned>(b.stream.size());
        std::size_t used = 0, total = 0;
        int r = BZ_OK;
        while (r == BZ_OK) {
            if (used == b.data.size()) {
                if (run.direct) {
                    if ((run.rc = run.direct->Put(b.data.data(), used, *run.reason)) != arc::kOk) return;
                    run.put += used;
                    used = 0;
                } else if (b.data.size() >= kHeldOutput) {
                    run.big = true;
                    return;
                } else {
                    b.data.resize(b.data.size() * 2);
                }
            }
            s.next_out = reinterpret_cast<char*>(b.data.data() + used);
            s.avail_out = static_cast<unsigned>(b.data.size() - used);
            const unsigned before = s.avail_in;
            r = BZ2_bzDecompress(&s);
            const std::size_t produced = b.data.size() - used - s.avail_out;
            used += produced;
            total += produced;
            if (total > kMaxBlockOutput) return;
            if (r == BZ_OK && produced == 0 && before == s.avail_in) break;
        }
        b.data.resize(used);
        b.ok = r == BZ_STREAM_END;
        if (b.ok && run.direct && used) {
            if ((run.rc = run.direct->Put(b.data.data(), used, *run.reason)) != arc::kOk) return;
            run.put += used;
            b.data.clear();
        }
    } catch (const std::exception&) {
        b.ok = false;
    }
}

class Splitter {
public:
    Splitter(Bzip2Io& io, unsigned (*threads)()) : io_(io), threads_(threads) {}

    Bzip2Outcome Run(std::uint64_t& delivered, int& rc, std::string& reason) {
        delivered = 0;
        rc = arc::kOk;
        if (!Want(4, rc, reason)) return Ended(rc);
        if (buf_[0] != 'B' || buf_[1] != 'Z' || buf_[2] != 'h' || buf_[3] < '1' || buf_[3] > '9')
            return Bzip2Outcome::Fallback;
        level_ = buf_[3];
        std::uint64_t cur = 32;
        bool isEnd = false;
        std::uint64_t at = 0;
        if (!Find(cur, at, isEnd, rc, reason)) return Ended(rc);
        if (at != cur || isEnd) return Bzip2Outcome::Fallback;  // an empty stream, or bytes before the first block
        std::uint32_t combined = 0;
        std::vector<Block> batch;
        std::size_t group = std::max(threads_(), 1u);
        for (;;) {
            if (!Want(static_cast<std::size_t>((cur + 80 + 7) / 8), rc, reason)) return Ended(rc);
            Block b;
            b.start = cur;
            b.crc = static_cast<std::uint32_t>(Bits(buf_, cur + 48, 32));
            if (!Find(cur + 48, at, isEnd, rc, reason)) return Ended(rc);
            b.end = at;
            batch.push_back(std::move(b));
            std::uint32_t streamCrc = 0;
            if (isEnd) {
                if (!Want(static_cast<std::size_t>((at + 80 + 7) / 8), rc, reason)) return Ended(rc);
                streamCrc = static_cast<std::uint32_t>(Bits(buf_, at + 48, 32));
            }
            if (batch.size() >= group || isEnd) {
                std::vector<BlockRun> runs;
                runs.reserve(batch.size());
                for (Block& b : batch) runs.push_back({b});
                DecodeBatch(runs);
                for (BlockRun& run : runs) {
                    Block& done = run.b;
                    if (run.big) {
                        // Decoded again here, straight into the output, in its turn.
                        done.data = {};
                        run.direct = &io_;
                        run.reason = &reason;
                        DecodeBlock(run);
                        delivered += run.put;
                        if ((rc = run.rc) != arc::kOk) return Bzip2Outcome::Done;
                    }
                    if (!done.ok) return Bzip2Outcome::Fallback;
                    combined = ((combined << 1) | (combined >> 31)) ^ done.crc;
                    if ((rc = io_.Put(done.data.data(), done.data.size(), reason)) != arc::kOk)
                        return Bzip2Outcome::Done;
                    delivered += done.data.size();
                    std::vector<std::uint8_t>().swap(done.data);
                    std::vector<std::uint8_t>().swap(done.stream);
                }
                batch.clear();
                group = std::max(threads_(), 1u);
                if (isEnd) return combined == streamCrc ? Bzip2Outcome::Done : Bzip2Outcome::Fallback;
                Drop(at);
                at -= dropped_;
                dropped_ = 0;
            }
            cur = at;
        }
    }

private:
    // A read error ends the member with its reason; a stream that ends early is the single
    // thread's to report.
    static Bzip2Outcome Ended(int rc) { return rc != arc::kOk ? Bzip2Outcome::Done : Bzip2Outcome::Fallback; }

    // At least `bytes` in the window; false at the stream's end (rc kOk) or on a read error.
    bool Want(std::size_t bytes, int& rc, std::string& reason) {
        while (buf_.size() < bytes) {
            if (ended_) return false;
            if (!Fill(rc, reason)) return false;
        }
        return true;
    }
    bool Fill(int& rc, std::string& reason) {
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        if (!io_.Next(p, n)) {
            reason = arc::Reason(arc::Why::ReadError);
            rc = arc::kErrOpen;
            return false;
        }
        if (n == 0) ended_ = true;
        buf_.insert(buf_.end(), p, p + n);
        return true;
    }

    // The next magic number at or after bit `from`, reading on as needed.
    bool Find(std::uint64_t from, std::uint64_t& at, bool& isEnd, int& rc, std::string& reason) {
        std::size_t i = static_cast<std::size_t>(from / 8);
        const std::size_t limit = i + kMaxBlockBytes;
        for (;;) {
            while (i + 8 <= buf_.size()) {
                if (const unsigned shifts = kShifts.shifts[buf_[i + 1]]) {
                    const std::uint64_t w = LoadBe64(buf_.data() + i);
                    for (unsigned s = 0; s < 8; ++s) {
                        if (!(shifts & (1u << s)) || 8 * i + s < from) continue;
                        const std::uint64_t x = (w >> (16 - s)) & kMask48;
                        if (x == kBlockMagic || x == kEndMagic) {
                            at = 8 * i + s;
                            isEnd = x == kEndMagic;
                            return true;
                        }
                    }
                }
                if (++i > limit) return false;
            }
            if (ended_ || !Fill(rc, reason)) return false;
        }
    }

    // Forgets the window's bytes before bit `bit`, which no block still to decode needs.
    void Drop(std::uint64_t bit) {
        const std::size_t bytes = static_cast<std::size_t>(bit / 8);
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(bytes));
        dropped_ = 8 * static_cast<std::uint64_t>(bytes);
    }

    void MakeStream(Block& b) const {
        BitWriter w;
        w.out.reserve(static_cast<std::size_t>((b.end - b.start) / 8 + 20));
        for (const char c : {'B', 'Z', 'h'}) w.Put(static_cast<std::uint8_t>(c), 8);
        w.Put(level_, 8);
        std::uint64_t at = b.start;
        while (b.end - at >= 32) {
            w.Put(Bits(buf_, at, 32), 32);
            at += 32;
        }
        if (b.end > at) w.Put(Bits(buf_, at, static_cast<unsigned>(b.end - at)), static_cast<unsigned>(b.end - at));
        w.Put(kEndMagic >> 24, 24);
        w.Put(kEndMagic & 0xFFFFFF, 24);
        w.Put(b.crc, 32);  // the combined CRC of a stream of one block is that block's CRC
        w.Pad();
        b.stream = std::move(w.out);
    }

    void DecodeBatch(std::vector<BlockRun>& runs) {
        for (BlockRun& run : runs) MakeStream(run.b);
        std::vector<std::thread> helpers;
        for (std::size_t k = 1; k < runs.size(); ++k) {
            try {
                helpers.emplace_back(DecodeBlock, std::ref(runs[k]));
            } catch (const std::system_error&) {
                break;
            }
        }
        DecodeBlock(runs[0]);
        for (std::thread& t : helpers) t.join();
        for (std::size_t k = helpers.size() + 1; k < runs.size(); ++k) DecodeBlock(runs[k]);
    }

    Bzip2Io& io_;
    unsigned (*const threads_)();
    std::vector<std::uint8_t> buf_;
    std::uint64_t dropped_ = 0;
    std::uint8_t level_ = '9';
    bool ended_ = false;
};

}  // namespace

Bzip2Outcome DecodeBzip2Blocks(Bzip2Io& io, unsigned (*threads)(), std::uint64_t& delivered, int& rc,
                               std::string& reason) {
    Splitter s(io, threads);
    return s.Run(delivered, rc, reason);
}

}  // namespace zip
