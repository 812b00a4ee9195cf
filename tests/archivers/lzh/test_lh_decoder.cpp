// The table-driven -lh4- to -lh7- decoder (shared with ARJ's methods 1 to 3), held against
// lhasa's decoder: on every stream it accepts, it must give lhasa's bytes, and every member that
// lhasa decodes to its stored CRC it must decode too. Hand-made streams pin down the corners
// (tables of one symbol, matches before the first byte, empty blocks) and the errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "LhDiff.h"
#include "LzhFormat.h"
#include "LzhHeader.h"
#include "LzhTestUtil.h"

namespace {

namespace fs = std::filesystem;

struct Member {
    std::string file;
    std::string method;
    std::string packed;
    std::uint64_t size;
    std::uint16_t crc;
    bool hasCrc;
};

// Every -lh4- to -lh7- member of one archive (up to 4 MiB each).
std::vector<Member> MembersOf(const fs::path& path) {
    std::vector<Member> out;
    lzh::LzhReader r;
    std::string reason;
    if (r.Open(path.string(), reason) != arc::kOk) return out;
    const std::string whole = testsupport::ReadFile(path.string());
    for (const auto& h : r.Headers()) {
        arc::LhCoding coding;
        char method[6] = {};
        std::memcpy(method, h.method, 5);
        if (!arc::LhCodingFor(method, coding) || h.size > (4u << 20)) continue;
        if (h.dataOffset > whole.size() || h.packed > whole.size() - h.dataOffset) continue;
        out.push_back(
            {path.filename().string(), method, whole.substr(h.dataOffset, h.packed), h.size, h.crc, h.hasCrc});
    }
    return out;
}

// ... and of every archive under `dir`.
std::vector<Member> MembersUnder(const std::string& dir) {
    std::vector<Member> out;
    if (!fs::is_directory(dir)) return out;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files)
        for (auto& m : MembersOf(path)) out.push_back(std::move(m));
    return out;
}

// The largest member of a fixture.
Member Fixture(const char* file) {
    auto members = MembersOf(fs::path(TOVRA_LZH_DATA) / file);
    EXPECT_FALSE(members.empty()) << file;
    if (members.empty()) return {};
    return *std::max_element(members.begin(), members.end(),
                             [](const Member& a, const Member& b) { return a.size < b.size; });
}

arc::LhCoding CodingOf(const std::string& method) {
    arc::LhCoding c{};
    EXPECT_TRUE(arc::LhCodingFor(method.c_str(), c)) << method;
    return c;
}

std::uint16_t Crc(const std::string& s) {
    return arc::Crc16Update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Checks one stream both ways; true when it is a sound member that decoded to its CRC.
bool AgreeWithLhasa(const Member& m, const std::string& label) {
    const auto ours = lhdiff::Ours(CodingOf(m.method), m.packed, m.size);
    const std::string theirs = lhdiff::Lhasa(m.method.c_str(), m.packed, m.size);
    EXPECT_LE(ours.bytes.size(), m.size) << label;
    if (ours.status == arc::LhStatus::Ok) {
        EXPECT_EQ(ours.bytes.size(), m.size) << label;
        EXPECT_EQ(ours.crc, Crc(ours.bytes)) << label;
        EXPECT_TRUE(ours.bytes == theirs) << label << ": differs from lhasa";
    }
    const bool lhasaSound = theirs.size() == m.size && (!m.hasCrc || Crc(theirs) == m.crc);
    if (lhasaSound) {
        EXPECT_EQ(ours.status, arc::LhStatus::Ok) << label << ": lhasa decodes it, we say " << ours.why;
    }
    return ours.status == arc::LhStatus::Ok && (!m.hasCrc || ours.crc == m.crc);
}

TEST(LhDecoder, AgreesWithLhasaOnFixturesCorpusAndFuzzCorpus) {
    std::size_t sound = 0, total = 0;
    for (const std::string& dir :
         {std::string(TOVRA_LZH_DATA), std::string(TOVRA_CORPUS), std::string(TOVRA_LZH_FUZZ)}) {
        for (const auto& m : MembersUnder(dir)) {
            ++total;
            if (AgreeWithLhasa(m, m.file)) ++sound;
        }
    }
    // The fixtures alone hold a dozen sound members; far fewer means the walk found nothing.
    EXPECT_GE(sound, 12u) << "of " << total;
}

// Long enough to cross the decoder's 256 KiB chunks and scroll its 64 KiB history, with matches
// reaching back the whole window.
TEST(LhDecoder, LongMembersMatchTheirCrc) {
    for (const char* f : {"long_lh6.lzh", "long_lh7.lzh"}) {
        const Member m = Fixture(f);
        EXPECT_GT(m.size, 320u * 1024) << f;
        EXPECT_TRUE(AgreeWithLhasa(m, f)) << f;
    }
}

// Cut short anywhere, the stream is an error (or, cut only in its last padding bits, still the
// whole member); damaged anywhere, whatever we accept is what lhasa makes of it.
TEST(LhDecoder, TruncatedAndDamagedStreams) {
    std::mt19937 rng(20261216);
    for (const char* f : {"long_lh7.lzh", "jlha_h0_lh5.lzh"}) {
        const Member m = Fixture(f);
        ASSERT_TRUE(AgreeWithLhasa(m, f));
        const auto whole = lhdiff::Ours(CodingOf(m.method), m.packed, m.size);
        for (int i = 0; i < 40; ++i) {
            const std::size_t cut = m.packed.size() * static_cast<std::size_t>(i) / 40;
            const auto r = lhdiff::Ours(CodingOf(m.method), m.packed.substr(0, cut), m.size);
            if (r.status == arc::LhStatus::Ok)
                EXPECT_EQ(r.bytes, whole.bytes) << f << " cut at " << cut;
            else
                EXPECT_EQ(r.status, arc::LhStatus::ShortData) << f << " cut at " << cut << ": " << r.why;
        }
        for (int i = 0; i < 150; ++i) {
            Member bad = m;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < flips; ++k)
                bad.packed[rng() % bad.packed.size()] ^= static_cast<char>(1u << (rng() % 8));
            AgreeWithLhasa(bad, std::string(f) + " damaged #" + std::to_string(i));
        }
    }
}

// Builds a stream bit by bit, first bit at the top of each byte.
class Bits {
public:
    Bits& Put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ % 8 == 0) s_ += '\0';
            if ((value >> i) & 1) s_.back() = static_cast<char>(s_.back() | (0x80 >> (used_ % 8)));
            ++used_;
        }
        return *this;
    }
    // A block whose three tables each hold one symbol (no bits per code).
    Bits& ConstantBlock(std::uint32_t codes, std::uint32_t code, std::uint32_t offset, int offsetBits) {
        return Put(codes, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(code, 9).Put(0, offsetBits).Put(offset, offsetBits);
    }
    const std::string& Str() const { return s_; }

private:
    std::string s_;
    int used_ = 0;
};

TEST(LhDecoder, HandMadeStreams) {
    struct Case {
        const char* name;
        const char* method;
        std::string packed;
        std::uint64_t size;
        arc::LhStatus status;
        std::string bytes;  // expected on Ok
    };
    const std::vector<Case> cases = {
        {"one literal symbol", "-lh5-", Bits().ConstantBlock(5, 'A', 0, 4).Str(), 5, arc::LhStatus::Ok, "AAAAA"},
        {"matches before the first byte read spaces", "-lh7-", Bits().ConstantBlock(2, 256, 0, 5).Str(), 6,
         arc::LhStatus::Ok, "      "},
        {"an empty block is skipped", "-lh6-", Bits().ConstantBlock(0, 'B', 0, 5).ConstantBlock(3, 'A', 0, 5).Str(), 3,
         arc::LhStatus::Ok, "AAA"},
        {"the output stops at the size mid-match", "-lh5-", Bits().ConstantBlock(4, 300, 0, 4).Str(), 7,
         arc::LhStatus::Ok, "       "},
        {"code symbol out of range", "-lh5-", Bits().ConstantBlock(5, 511, 0, 4).Str(), 5, arc::LhStatus::DataError,
         ""},
        {"offset symbol out of range", "-lh5-", Bits().ConstantBlock(5, 256, 14, 4).Str(), 5, arc::LhStatus::DataError,
         ""},
        {"over-full length table", "-lh5-", Bits().Put(9, 16).Put(3, 5).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 2).Str(),
         5, arc::LhStatus::DataError, ""},
        {"incomplete length table (one code of two bits)", "-lh5-",
         Bits().Put(9, 16).Put(1, 5).Put(2, 3).Put(0, 9).Put(65, 9).Put(0, 4).Put(0, 4).Str(), 5,
         arc::LhStatus::DataError, ""},
        {"no data at all", "-lh5-", "", 10, arc::LhStatus::ShortData, ""},
        {"the blocks end before the size", "-lh5-", Bits().ConstantBlock(2, 'A', 0, 4).Str(), 5,
         arc::LhStatus::ShortData, ""},
    };
    for (const auto& c : cases) {
        const auto r = lhdiff::Ours(CodingOf(c.method), c.packed, c.size);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.why;
        if (c.status == arc::LhStatus::Ok) {
            EXPECT_EQ(r.bytes, c.bytes) << c.name;
            EXPECT_EQ(lhdiff::Lhasa(c.method, c.packed, c.size), c.bytes) << c.name << " (lhasa)";
        } else if (c.status == arc::LhStatus::DataError) {
            EXPECT_FALSE(r.why.empty()) << c.name;
        }
    }
}

class Refusing : public arc::Sink {
public:
    bool Write(const std::uint8_t*, std::size_t) override { return false; }
};

TEST(LhDecoder, ARefusingSinkStopsTheDecode) {
    const std::string packed = Bits().ConstantBlock(5, 'A', 0, 4).Str();
    lhdiff::StringSource in(packed);
    Refusing out;
    std::string why;
    EXPECT_EQ(arc::DecodeLh(CodingOf("-lh5-"), in, 5, out, nullptr, why), arc::LhStatus::SinkRefused);
}

// A level-0 archive of one member named "big.txt".
std::string OneMemberArchive(const std::string& method, const std::string& packed, std::uint32_t size,
                             std::uint16_t crc) {
    std::string h;
    auto put = [&h](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::string name = "big.txt";
    h += method;
    put(static_cast<std::uint32_t>(packed.size()), 4);
    put(size, 4);
    put(0x5A2C6000, 4);  // a DOS time in 2025
    put(0x20, 1);        // attribute
    put(0, 1);           // level 0
    put(static_cast<std::uint32_t>(name.size()), 1);
    h += name;
    put(crc, 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + packed + '\0';
}

// Members of several megabytes are written (and their CRC run) on a second thread while this one
// decodes: the outcome must be the one writing on one thread gives.
TEST(LhDecoder, LargeMembersThroughTheWritingThread) {
    // 65,535 matches of 256 spaces: 16 MiB from a dozen bytes.
    const std::string packed = Bits().ConstantBlock(65535, 509, 0, 4).Str();
    const std::uint32_t size = 6u << 20;
    const std::string spaces(size, ' ');
    const std::uint16_t crc = Crc(spaces);
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint16_t crc;
        int rc;
        const char* reason;
    };
    const Case cases[] = {
        {"sound", size, crc, arc::kOk, ""},
        {"wrong CRC", size, static_cast<std::uint16_t>(crc ^ 1), arc::kErrData, "big.txt: CRC が一致しません"},
        {"stream ends first", 20u << 20, crc, arc::kErrData, "big.txt: 圧縮データが途中で終わっています"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir t;
        const std::string archive = t.Path() + "/big.lzh";
        {
            std::ofstream f(archive, std::ios::binary);
            f << OneMemberArchive("-lh5-", packed, c.size, c.crc);
        }
        std::string out;
        const int rc =
            lzhtest::TheLib().Command("x " + lzhtest::Quote(archive) + " " + lzhtest::Quote(t.Path() + "/o/"), &out);
        EXPECT_EQ(rc, c.rc) << c.name << ": " << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.name << ": " << out;
        const auto files = testsupport::Tree(t.Path() + "/o");
        if (c.rc == arc::kOk) {
            EXPECT_EQ(files, std::vector<std::string>{"big.txt"}) << c.name;
            EXPECT_TRUE(testsupport::ReadFile(t.Path() + "/o/big.txt") == spaces) << c.name;
        } else {
            EXPECT_TRUE(files.empty()) << c.name << ": " << files.size() << " files left";
        }
    }
}

TEST(LhDecoder, Crc16MatchesTheBytewiseDefinition) {
    std::string s;
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) s += static_cast<char>(rng());
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 1000u}) {
        std::uint16_t slow = 0;
        for (std::size_t i = 0; i < len; ++i) {
            slow ^= static_cast<std::uint8_t>(s[i]);
            for (int k = 0; k < 8; ++k)
                slow = (slow & 1) ? static_cast<std::uint16_t>((slow >> 1) ^ 0xA001) : slow >> 1;
        }
        EXPECT_EQ(arc::Crc16Update(0, reinterpret_cast<const std::uint8_t*>(s.data()), len), slow) << len;
    }
}

}  // namespace
