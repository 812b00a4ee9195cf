// Damaged cabinets by the thousand: deterministic mutations of small valid cabinets (every
// method, reserve areas, sets, a stub), each opened and fully decoded. Nothing may crash, hang,
// write past an entry's size or report success for data that does not fit. Run under ASan and
// UBSan in CI.
#include <gtest/gtest.h>

#include <random>

#include "CabTestUtil.h"

using namespace cabtest;

namespace {

// Refuses anything beyond the entry's declared size, and records that it was asked to.
class Bounded : public arc::Sink {
public:
    explicit Bounded(std::uint64_t limit) : limit_(limit) {}
    bool Write(const std::uint8_t*, std::size_t size) override {
        if (size > limit_ - written) {
            overrun = true;
            return false;
        }
        written += size;
        return true;
    }
    std::uint64_t written = 0;
    bool overrun = false;

private:
    std::uint64_t limit_;
};

std::string Mutate(const std::string& seed, std::mt19937& rng) {
    std::string m = seed;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    switch (rng() % 5) {
        case 0: {  // a few bytes flipped
            int n = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < n; ++i) m[pick(m.size())] ^= static_cast<char>(1 + rng() % 255);
            break;
        }
        case 1: {  // a header-sized field set to an extreme, where the headers are
            std::size_t at = pick(std::min<std::size_t>(m.size(), 120));
            const char fill = (rng() & 1) ? '\xFF' : '\0';
            for (std::size_t i = at; i < std::min(m.size(), at + 2 + 2 * (rng() % 2)); ++i) m[i] = fill;
            break;
        }
        case 2:  // cut short
            m.resize(pick(m.size()));
            break;
        case 3: {  // a stretch repeated in place
            std::size_t at = pick(m.size());
            std::size_t len = 1 + pick(std::min<std::size_t>(64, m.size() - at));
            m.insert(at, m.substr(at, len));
            break;
        }
        default: {  // one byte set to a random value
            m[pick(m.size())] = static_cast<char>(rng());
            break;
        }
    }
    return m;
}

TEST(CabMutation, DamagedCabinetsFailCleanly) {
    const std::string seeds[] = {
        Fixture("mszip.cab"),
        Fixture("mszip_mixed.cab"),
        Fixture("attribs.cab"),
        Fixture("set_c.cab"),
        Fixture("embedded.cab"),
        Corpus("libarchive/test_read_format_cab_3.cab"),
        Corpus("libarchive/test_read_format_cab_lzx_e8.cab"),
        Corpus("libmspack/mszip_lzx_qtm.cab"),
        Corpus("libmspack/normal_2files_2folders.cab"),
        Corpus("libmspack/reserve_HFD.cab"),
    };
    testsupport::TempDir dir;
    // A neighbour for the set part, so joins are tried too.
    testsupport::WriteFile(dir / "set_b.cab", testsupport::ReadFile(Fixture("set_b.cab")));
    const std::string path = dir / "set_c.cab";  // the name set_b.cab gives its successor
    std::mt19937 rng(20261215);
    int opened = 0, decodedFiles = 0;
    for (const std::string& seedPath : seeds) {
        const std::string seed = testsupport::ReadFile(seedPath);
        ASSERT_FALSE(seed.empty()) << seedPath;
        for (int round = 0; round < 150; ++round) {
            const std::string mutant = Mutate(seed, rng);
            testsupport::WriteFile(path, mutant);
            Opened o = Open(path);
            ASSERT_GE(o.rc, arc::kOk);
            ASSERT_LE(o.rc, arc::kErrInternal);
            if (o.rc != arc::kOk) {
                EXPECT_FALSE(o.reason.empty());
                continue;
            }
            ++opened;
            const auto& entries = o.reader->Entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                ASSERT_FALSE(entries[i].name.empty());
                Bounded sink(entries[i].size);
                std::string why;
                int rc = o.reader->Decode(i, sink, why);
                ASSERT_FALSE(sink.overrun) << seedPath << " round " << round;
                if (rc == arc::kOk) {
                    ASSERT_EQ(sink.written, entries[i].size) << seedPath << " round " << round;
                    ++decodedFiles;
                } else {
                    ASSERT_FALSE(why.empty());
                    ASSERT_LE(rc, arc::kErrInternal);
                }
            }
        }
    }
    // The mutations must leave enough cabinets readable to reach the decoders.
    EXPECT_GT(opened, 300);
    EXPECT_GT(decodedFiles, 300);
}

}  // namespace
