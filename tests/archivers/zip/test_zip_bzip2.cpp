// bzip2 blocks decoded at the same time must give exactly the stream's bytes, or hand the member
// back to the single thread; never other bytes.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Format.h"
#include "ZipBzip2.h"

namespace {

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data, int level) {
    std::vector<std::uint8_t> out(data.size() + data.size() / 50 + 1024);
    unsigned size = static_cast<unsigned>(out.size());
    static char none = 0;  // libbz2 refuses a null source even for no bytes
    EXPECT_EQ(
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                 data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned>(data.size()), level, 0, 0),
        BZ_OK);
    out.resize(size);
    return out;
}

// Text-like bytes with runs, several blocks' worth at level 1 (100 kB blocks).
std::vector<std::uint8_t> Data(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> d;
    while (d.size() < size) {
        const unsigned kind = rng() % 8;
        const std::size_t n = 1 + rng() % 300;
        for (std::size_t i = 0; i < n && d.size() < size; ++i)
            d.push_back(kind == 0 ? 0 : static_cast<std::uint8_t>(kind < 4 ? 'a' + rng() % 26 : rng()));
    }
    return d;
}

struct Io final : zip::Bzip2Io {
    explicit Io(const std::vector<std::uint8_t>& packed, std::size_t piece = 65536) : packed(packed), piece(piece) {}
    bool Next(const unsigned char*& p, std::size_t& n) override {
        n = std::min(piece, packed.size() - at);
        p = packed.data() + at;
        at += n;
        return true;
    }
    int Put(const unsigned char* p, std::size_t n, std::string&) override {
        out.insert(out.end(), p, p + n);
        return arc::kOk;
    }
    const std::vector<std::uint8_t>& packed;
    std::size_t piece, at = 0;
    std::vector<std::uint8_t> out;
};

unsigned g_threads = 2;
unsigned Threads() { return g_threads; }

TEST(Bzip2Blocks, ManyBlocksDecodeToTheStreamsBytes) {
    // Level 1 (many blocks), level 9 (a few); pieces that cut magic numbers; one thread, several;
    // and a long run of zeros, which a block holds as far more than it may keep in memory.
    std::vector<std::uint8_t> zeros(6u << 20, 0);
    const std::vector<std::uint8_t> inputs[] = {Data(1'300'000, 1), Data(2'000'000, 2), zeros};
    for (const auto& input : inputs) {
        for (int level : {1, 9}) {
            const auto packed = Compress(input, level);
            for (unsigned threads : {1u, 2u, 4u}) {
                for (std::size_t piece : {std::size_t{7}, std::size_t{65536}}) {
                    if (piece == 7 && input.size() > 2'000'000) continue;
                    g_threads = threads;
                    Io io(packed, piece);
                    std::uint64_t delivered = 0;
                    int rc = -1;
                    std::string reason;
                    EXPECT_EQ(zip::DecodeBzip2Blocks(io, &Threads, delivered, rc, reason), zip::Bzip2Outcome::Done)
                        << level << " " << threads;
                    EXPECT_EQ(rc, arc::kOk) << reason;
                    EXPECT_EQ(delivered, input.size());
                    EXPECT_TRUE(io.out == input) << level << " " << threads << " " << piece;
                }
            }
        }
    }
}

TEST(Bzip2Blocks, DamageNeverGivesOtherBytes) {
    // A byte changed anywhere (a block's data, its CRC, a magic number, the end marker): either
    // the single thread is asked to take over, with only correct bytes handed on so far, or the
    // stream is refused; never a stream that decodes to different bytes.
    const auto input = Data(700'000, 3);
    const auto good = Compress(input, 1);
    std::mt19937 rng(4);
    std::vector<std::size_t> spots = {4, 5, 9, good.size() - 9, good.size() - 3, good.size() - 1};
    for (int i = 0; i < 40; ++i) spots.push_back(10 + rng() % (good.size() - 20));
    for (std::size_t spot : spots) {
        auto bad = good;
        bad[spot] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        g_threads = 2;
        Io io(bad);
        std::uint64_t delivered = 0;
        int rc = -1;
        std::string reason;
        const auto outcome = zip::DecodeBzip2Blocks(io, &Threads, delivered, rc, reason);
        ASSERT_EQ(delivered, io.out.size());
        ASSERT_LE(io.out.size(), input.size());
        EXPECT_TRUE(std::equal(io.out.begin(), io.out.end(), input.begin())) << "at " << spot;
        if (outcome == zip::Bzip2Outcome::Done) {
            EXPECT_TRUE(rc != arc::kOk || io.out == input) << "at " << spot;
        }
    }
}

TEST(Bzip2Blocks, NotBzip2IsHandedBack) {
    const std::vector<std::uint8_t> junk(5000, 'B');
    const auto empty = Compress({}, 9);
    for (const auto* packed : {&junk, &empty}) {
        Io io(*packed);
        std::uint64_t delivered = 1;
        int rc = -1;
        std::string reason;
        EXPECT_EQ(zip::DecodeBzip2Blocks(io, &Threads, delivered, rc, reason), zip::Bzip2Outcome::Fallback);
        EXPECT_EQ(delivered, 0u);
    }
}

}  // namespace
