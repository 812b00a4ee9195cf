// Damaged copies of every fixture, made deterministically: bytes flipped, overwritten with
// boundary values, runs zeroed, the file cut short. Listing and decoding each copy must end
// in a result, never a crash, a hang or runaway memory (the sanitizer build runs this too).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "Commands.h"
#include "LzhFormat.h"
#include "Sinks.h"
#include "support/Files.h"

namespace {

// Decodes at most this much per entry: a forged size cannot make the test run for minutes.
class CappedSink : public arc::Sink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        total += size;
        return total < (4u << 20);
    }
    std::size_t total = 0;
};

void Exercise(const std::string& bytes) {
    int fd = memfd_create("lzh-mutant", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lzh::LzhReader r;
    std::string reason;
    if (r.OpenFd(fd, reason) == arc::kOk) {
        for (std::size_t i = 0; i < r.Entries().size(); ++i) {
            const arc::Entry& e = r.Entries()[i];
            EXPECT_FALSE(e.name.empty());
            TEntryInfo info;
            arc::FillEntryInfo(e, info);
            if (e.type != arc::EntryType::File) continue;
            CappedSink sink;
            r.Decode(i, sink, reason);
            EXPECT_LE(sink.total, e.size);
        }
    }
    close(fd);
}

// Damaged names, folders and links still never put anything outside the destination.
void ExtractStaysInside(const std::string& bytes) {
    testsupport::TempDir t;
    std::string archive = t.Path() + "/m.lzh";
    testsupport::WriteFile(archive, bytes);
    std::string line = "x -d1 \"" + archive + "\" \"" + t.Path() + "/dest/\" ";
    char out[512];
    arc::RunCommand(lzh::kFormat, line.c_str(), out, sizeof out);
    for (const std::string& p : testsupport::Tree(t.Path())) EXPECT_TRUE(p == "m.lzh" || p.rfind("dest", 0) == 0) << p;
}

TEST(LzhMutation, FixturesSurviveDamage) {
    std::vector<std::string> files = {"jlha_h0_lh5.lzh", "jlha_h1_lh6.lzh", "jlha_h2_lh7.lzh", "level3.lzh",
                                      "unicode.lzh",     "symlinks.lzh",    "trail5c.lzh",     "sfx.lzh"};
    std::vector<std::string> corpus = {"lhasa/lha_amiga_122__lh4.lzh", "lhasa/lha_amiga_122__lh1.lzh",
                                       "lhasa/unlha32__h2_lhx.lzh", "lhasa/lharc_atari_313a__lz5.lzh",
                                       "libarchive/test_fuzz.lzh"};
    std::vector<std::string> seeds;
    for (const auto& f : files) seeds.push_back(testsupport::ReadFile(std::string(TOVRA_LZH_DATA) + "/" + f));
    for (const auto& f : corpus) {
        std::string s = testsupport::ReadFile(std::string(TOVRA_CORPUS) + "/lzh/" + f);
        if (!s.empty()) seeds.push_back(s);
    }
    std::mt19937 rng(20240601);
    const std::uint8_t special[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x5C, '-', 0x22};
    int rounds = 0;
    for (const std::string& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        // Header bytes matter most: damage the first 64 bytes and the rest alike.
        for (int round = 0; round < 150; ++round) {
            std::string m = seed;
            int kind = static_cast<int>(rng() % 4);
            int edits = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < edits; ++k) {
                std::size_t pos = (rng() % 2) ? rng() % std::min<std::size_t>(64, m.size()) : rng() % m.size();
                if (kind == 0)
                    m[pos] = static_cast<char>(m[pos] ^ (1u << (rng() % 8)));
                else if (kind == 1)
                    m[pos] = static_cast<char>(special[rng() % sizeof special]);
                else if (kind == 2)
                    for (std::size_t j = pos; j < std::min(m.size(), pos + 8); ++j) m[j] = 0;
                else
                    m.resize(std::max<std::size_t>(1, pos));
            }
            Exercise(m);
            if (round % 10 == 0) ExtractStaysInside(m);
            ++rounds;
        }
    }
    EXPECT_GT(rounds, 1000);
}

}  // namespace
