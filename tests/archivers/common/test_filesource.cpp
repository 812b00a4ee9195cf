// The shared byte source every reader walks its headers through: checked little-endian reads
// that turn any read past the bytes into a clean failure, a window that never answers with
// bytes the file does not hold, and the shared MS-DOS stamp from Unix time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Cp932.h"
#include "FileSource.h"
#include "LocalTime.h"
#include "support/Files.h"

namespace {

TEST(Bytes, ReadsLittleEndianInsideAndMarksEveryReadPastTheEnd) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const arc::Bytes b(data, sizeof data);
    EXPECT_EQ(b.U8(8), 0x09);
    EXPECT_EQ(b.Le16(0), 0x0201);
    EXPECT_EQ(b.Le32(5), 0x09080706u);
    EXPECT_EQ(b.Le64(1), 0x0908070605040302ull);
    EXPECT_FALSE(b.Overrun());

    struct Case {
        const char* label;
        std::uint64_t (*read)(const arc::Bytes&);
    };
    const Case cases[] = {
        {"U8 at the end", [](const arc::Bytes& v) -> std::uint64_t { return v.U8(9); }},
        {"Le16 across the end", [](const arc::Bytes& v) -> std::uint64_t { return v.Le16(8); }},
        {"Le32 across the end", [](const arc::Bytes& v) -> std::uint64_t { return v.Le32(6); }},
        {"Le64 across the end", [](const arc::Bytes& v) -> std::uint64_t { return v.Le64(2); }},
        {"offset near SIZE_MAX", [](const arc::Bytes& v) -> std::uint64_t { return v.Le32(SIZE_MAX - 1); }},
        {"Sub past the end", [](const arc::Bytes& v) -> std::uint64_t { return v.Sub(4, 6).size(); }},
        {"Sub whose length wraps", [](const arc::Bytes& v) -> std::uint64_t { return v.Sub(1, SIZE_MAX).size(); }},
    };
    for (const Case& c : cases) {
        const arc::Bytes v(data, sizeof data);
        EXPECT_EQ(c.read(v), 0u) << c.label;
        EXPECT_TRUE(v.Overrun()) << c.label;
    }
    const arc::Bytes sub = b.Sub(7, 2);
    EXPECT_EQ(sub.Le16(0), 0x0908);
    EXPECT_EQ(sub.Le16(1), 0);  // the sub-view ends where it was cut, not where the bytes do
    EXPECT_TRUE(sub.Overrun());
    EXPECT_FALSE(b.Overrun());
}

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_.resize(200000);
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        path_ = dir_ / "file.bin";
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }
    testsupport::TempDir dir_;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
};

TEST_F(FileSourceTest, ReadAheadGivesTheFilesBytesWhereverTheWindowLies) {
    arc::FileSource src;
    ASSERT_TRUE(src.Open(path_));
    ASSERT_EQ(src.Size(), bytes_.size());
    // Forwards, backwards, across the window's end, larger than the window, with small fills.
    const struct {
        std::uint64_t offset;
        std::size_t n, fill;
    } reads[] = {{0, 24, arc::FileSource::kWindow},
                 {10, 100, 4096},
                 {4090, 100, 4096},
                 {70000, 16, 4096},
                 {65530, 12, 65536},
                 {1000, 100000, 65536},
                 {199990, 10, 65536},
                 {199999, 1, 4096},
                 {5, 0, 4096},
                 {123456, 65536, 1}};
    for (const auto& r : reads) {
        const std::optional<arc::Bytes> b = src.ReadAhead(r.offset, r.n, r.fill);
        ASSERT_TRUE(b) << r.offset << "+" << r.n;
        ASSERT_EQ(b->size(), r.n);
        EXPECT_TRUE(std::equal(b->data(), b->data() + r.n, bytes_.begin() + static_cast<std::ptrdiff_t>(r.offset)))
            << r.offset << "+" << r.n;
        EXPECT_TRUE(src.Holds(r.offset, r.n));
    }
}

TEST_F(FileSourceTest, NothingPastTheEndOfTheFile) {
    arc::FileSource src;
    ASSERT_TRUE(src.Open(path_));
    const std::uint64_t size = bytes_.size();
    const struct {
        std::uint64_t offset;
        std::size_t n;
    } reads[] = {{size - 3, 4}, {size, 1}, {size + 1, 0}, {UINT64_MAX - 2, 4}, {0, SIZE_MAX}};
    for (const auto& r : reads) EXPECT_FALSE(src.ReadAhead(r.offset, r.n)) << r.offset << "+" << r.n;
    std::uint8_t out[4];
    EXPECT_FALSE(src.Read(size - 3, out, 4));
    EXPECT_FALSE(src.Read(UINT64_MAX - 2, out, 4));
    // A window holding the file's last bytes answers what lies inside and nothing beyond.
    ASSERT_TRUE(src.ReadAhead(size - 10, 10));
    EXPECT_FALSE(src.ReadAhead(size - 5, 6));
    EXPECT_TRUE(src.ReadAhead(size - 5, 5));
}

TEST_F(FileSourceTest, ASharedDescriptorReadsWithAWindowOfItsOwn) {
    arc::FileSource first;
    ASSERT_TRUE(first.Open(path_));
    const std::optional<arc::Bytes> a = first.ReadAhead(100, 8);
    ASSERT_TRUE(a);
    const std::uint8_t* held = a->data();
    {
        arc::FileSource other;
        other.Share(first);
        EXPECT_EQ(other.Fd(), first.Fd());
        ASSERT_TRUE(other.ReadAhead(150000, 8));
    }
    // The first source's window is untouched, and its descriptor still open.
    EXPECT_TRUE(std::equal(held, held + 8, bytes_.begin() + 100));
    std::uint8_t out[4];
    EXPECT_TRUE(first.Read(199996, out, 4));
    EXPECT_TRUE(std::equal(out, out + 4, bytes_.begin() + 199996));
}

TEST_F(FileSourceTest, OpenRefusesWhatIsNotARegularFile) {
    arc::FileSource src;
    EXPECT_FALSE(src.Open(dir_.Path()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(src.Open(dir_ / "missing"));
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(src.Open(fifo));  // at once: nobody writes to it
}

TEST(Cp932, LeadAndTrailBytes) {
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        const bool trail = b >= 0x40 && b <= 0xFC && b != 0x7F;
        EXPECT_EQ(arc::IsCp932Lead(static_cast<unsigned char>(b)), lead) << b;
        EXPECT_EQ(arc::IsCp932Trail(static_cast<unsigned char>(b)), trail) << b;
    }
    static_assert(arc::IsCp932Trail('|') && arc::IsCp932Trail('\\'), "separators can be trail bytes");
}

TEST(DosFromUnix, InsideTheStampsYearsAndOnBothSides) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    arc::LocalClock clock;
    std::uint16_t date = 0xAAAA, time = 0xBBBB;
    EXPECT_EQ(arc::DosFromUnix(315532799, clock, date, time), arc::DosFit::Before);  // 1979-12-31 23:59:59
    EXPECT_EQ(date, 0xAAAA);
    EXPECT_EQ(time, 0xBBBB);
    EXPECT_EQ(arc::DosFromUnix(315532800, clock, date, time), arc::DosFit::Inside);  // 1980-01-01 00:00:00
    EXPECT_EQ(date, (1 << 5) | 1);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(arc::DosFromUnix(1700000001, clock, date, time), arc::DosFit::Inside);  // 2023-11-14 22:13:21
    EXPECT_EQ(date, ((2023 - 1980) << 9) | (11 << 5) | 14);
    EXPECT_EQ(time, (22 << 11) | (13 << 5) | 10);
    EXPECT_EQ(arc::DosFromUnix(4354819199, clock, date, time), arc::DosFit::Inside);  // 2107-12-31 23:59:59
    EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
    date = time = 0;
    EXPECT_EQ(arc::DosFromUnix(4354819200, clock, date, time), arc::DosFit::After);  // 2108-01-01
    EXPECT_EQ(date, 0);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
