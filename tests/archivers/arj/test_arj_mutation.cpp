// Damaged copies of every fixture, thousands of them with a fixed seed: random bit flips, bytes,
// cuts and, because header CRCs stop most of those early, changes inside a header whose CRC is
// then made right again, so hostile lengths, methods and sizes reach the parser and decoders.
// Whatever the damage: no crash, no read or write outside a buffer (the sanitizer build runs this
// too), never more output than the stated size, and a success only with a matching CRC-32.
#include <gtest/gtest.h>

#include <random>

#include "ArjDecode.h"
#include "ArjHeader.h"
#include "ArjReader.h"
#include "ArjTestUtil.h"
#include "Sinks.h"

using arjtest::Data;

namespace {

const char* const kFixtures[] = {"m0.arj",      "m1.arj",  "m2.arj",        "m3.arj",  "m4.arj",  "jp.arj",
                                 "garbled.arj", "dos.arj", "traversal.arj", "vol.arj", "vol.a01", "vol.a02"};

class LimitSink : public arc::Sink {
public:
    explicit LimitSink(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t*, std::size_t size) override {
        total += size;
        return total <= limit_;
    }
    std::uint64_t total = 0;

private:
    std::uint64_t limit_;
};

void SetLe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks a (damaged) volume and decodes every member it lists.
void Exercise(const std::string& bytes) {
    arj::MemorySource src(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    arj::VolumeInfo info;
    std::string why;
    arj::WalkVolume(src, info, why);
    for (const arj::Member& m : info.members) {
        if (m.header.fileType == arj::kTypeFolder) continue;
        LimitSink sink(m.header.original);
        int rc = arj::DecodePart(src, m, sink, why);
        ASSERT_LE(sink.total, m.header.original);
        if (rc == arc::kOk) {
            ASSERT_EQ(sink.total, m.header.original);
        }
    }
}

}  // namespace

TEST(ArjMutation, RandomDamage) {
    std::mt19937 rng(20261215);
    for (const char* f : kFixtures) {
        SCOPED_TRACE(f);
        const std::string original = testsupport::ReadFile(Data(f));
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 150; ++round) {
            std::string b = original;
            switch (rng() % 4) {
                case 0:  // a few flipped bits
                    for (int k = 1 + rng() % 4; k > 0; --k) b[rng() % b.size()] ^= static_cast<char>(1u << (rng() % 8));
                    break;
                case 1:  // a run of random bytes
                    for (std::size_t at = rng() % b.size(), n = 1 + rng() % 16; n > 0 && at < b.size(); --n, ++at)
                        b[at] = static_cast<char>(rng());
                    break;
                case 2:  // cut short
                    b.resize(rng() % b.size());
                    break;
                default:  // a chunk repeated
                {
                    std::size_t at = rng() % b.size();
                    b.insert(at, b.substr(at, 1 + rng() % 64));
                } break;
            }
            Exercise(b);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(ArjMutation, HostileFieldsBehindAValidHeaderCrc) {
    std::mt19937 rng(6);
    for (const char* f : kFixtures) {
        SCOPED_TRACE(f);
        const std::string original = testsupport::ReadFile(Data(f));
        arj::MemorySource src(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
        arj::VolumeInfo info;
        std::string why;
        ASSERT_EQ(arj::WalkVolume(src, info, why), arc::kOk) << why;
        std::vector<std::uint64_t> headers{info.mainOffset};
        for (const auto& m : info.members) headers.push_back(m.headerOffset);
        for (int round = 0; round < 200; ++round) {
            std::string b = original;
            std::size_t at = headers[rng() % headers.size()];
            std::size_t size = static_cast<std::uint8_t>(b[at + 2]) | (static_cast<std::uint8_t>(b[at + 3]) << 8);
            // Interesting spots: the fixed fields (sizes, method, type, flags) or anywhere.
            static const int kSpots[] = {0, 4, 5, 6, 12, 13, 15, 16, 17, 19, 20, 30, 33};
            std::size_t field = rng() % 2 ? kSpots[rng() % 13] : rng() % size;
            if (field >= size) field = rng() % size;
            switch (rng() % 3) {
                case 0:
                    b[at + 4 + field] = static_cast<char>(rng());
                    break;
                case 1:
                    b[at + 4 + field] = static_cast<char>(0xFF);
                    break;
                default:
                    b[at + 4 + field] = 0;
                    break;
            }
            std::uint32_t crc = arj::Crc32(0, b.data() + at + 4, size);
            SetLe32(b, at + 4 + size, crc);
            Exercise(b);
            if (HasFatalFailure()) return;
        }
    }
}

// The reader over damaged volume sets: a damaged middle volume or a cut first one.
TEST(ArjMutation, DamagedVolumeSets) {
    std::mt19937 rng(7);
    const char* const names[] = {"vol.arj", "vol.a01", "vol.a02"};
    for (int round = 0; round < 60; ++round) {
        testsupport::TempDir dir;
        for (const char* n : names) {
            std::string b = testsupport::ReadFile(Data(n));
            if (n == names[round % 3]) {
                if (rng() % 2) {
                    b.resize(rng() % b.size());
                } else {
                    for (int k = 0; k < 3; ++k) b[rng() % b.size()] ^= static_cast<char>(1u << (rng() % 8));
                }
            }
            testsupport::WriteFile(dir / n, b);
        }
        arj::ArjReader r;
        std::string why;
        if (r.Open(dir / "vol.arj", why) != arc::kOk) continue;
        for (std::size_t i = 0; i < r.Entries().size(); ++i) {
            LimitSink sink(r.Entries()[i].size);
            int rc = r.Decode(i, sink, why);
            ASSERT_LE(sink.total, r.Entries()[i].size);
            if (rc == arc::kOk) {
                ASSERT_EQ(sink.total, r.Entries()[i].size);
            }
        }
    }
}
