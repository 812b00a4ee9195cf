#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "LzhFormat.h"
#include "LzhTestUtil.h"
#include "support/LzhBuilder.h"

namespace {

using lzhtest::Data;
using lzhtest::TheLib;

struct Row {
    std::string name;
    std::uint64_t size;
    std::uint16_t crc;
    const char* method;
    int level;
    arc::EntryType type;
};

struct ListCase {
    const char* file;
    std::vector<Row> rows;
};

constexpr auto F = arc::EntryType::File;
constexpr auto D = arc::EntryType::Folder;
constexpr auto L = arc::EntryType::Symlink;

TEST(LzhList, Fixtures) {
    const ListCase cases[] = {
        // Made by jlha with CP932 names: 表 and ソ end in 0x5C and must stay whole.
        {"jlha_h0_lh5.lzh",
         {{"README.TXT", 4, 0x1f05, "-lh0-", 0, F},
          {"gpl.txt", 3000, 0x2377, "-lh5-", 0, F},
          {"表示/ソフト.txt", 16, 0x43c5, "-lh0-", 0, F}}},
        {"jlha_h1_lh6.lzh",
         {{"README.TXT", 4, 0x1f05, "-lh0-", 1, F},
          {"gpl.txt", 3000, 0x2377, "-lh6-", 1, F},
          {"表示/ソフト.txt", 16, 0x43c5, "-lh0-", 1, F}}},
        {"jlha_h2_lh7.lzh",
         {{"README.TXT", 4, 0x1f05, "-lh0-", 2, F},
          {"gpl.txt", 3000, 0x2377, "-lh7-", 2, F},
          {"表示/ソフト.txt", 16, 0x43c5, "-lh0-", 2, F}}},
        {"trail5c.lzh",
         {{"ソフト/表.txt", 12, 0xf342, "-lh0-", 0, F},
          {"表示/能.txt", 4, 0x628a, "-lh0-", 1, F},
          {"DOCS/README.TXT", 6, 0xd6e4, "-lh0-", 2, F}}},
        {"level3.lzh", {{"deep/er/L3.txt", 12, 0xc9e6, "-lh0-", 3, F}, {"emptydir", 0, 0, "-lhd-", 3, D}}},
        {"unicode.lzh", {{"日本語.txt", 5, 0xe3e5, "-lh0-", 2, F}, {"Ördner/Ünï.txt", 6, 0x8e63, "-lh0-", 2, F}}},
        {"sfx.lzh", {{"inside.txt", 6, 0xd90c, "-lh0-", 1, F}}},
        {"symlinks.lzh",
         {{"out", 0, 0, "-lhd-", 0, L},
          {"good.txt", 5, 0x06b2, "-lh0-", 0, F},
          {"sub/in", 0, 0, "-lhd-", 0, L},
          {"out/x.txt", 17, 0x5ee7, "-lh0-", 0, F},
          {"ポ.lnk", 0, 0, "-lhd-", 0, L}}},
        {"traversal.lzh",
         {{"../evil1.txt", 5, 0x5b2b, "-lh0-", 1, F},
          {"a/../../evil2.txt", 5, 0x5b2b, "-lh0-", 1, F},
          {"C:/evil3.txt", 5, 0x5b2b, "-lh0-", 0, F},
          {"../../evil4.txt", 5, 0x5b2b, "-lh0-", 2, F},
          {"good.txt", 5, 0x06b2, "-lh0-", 1, F}}},
        {"empty.lzh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        lzh::LzhReader r;
        std::string reason;
        ASSERT_EQ(r.Open(Data(c.file), reason), arc::kOk) << reason;
        EXPECT_EQ(r.Damage(), "");
        ASSERT_EQ(r.Entries().size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const arc::Entry& e = r.Entries()[i];
            EXPECT_EQ(e.name, c.rows[i].name);
            EXPECT_EQ(e.size, c.rows[i].size) << e.name;
            EXPECT_EQ(e.crc, c.rows[i].crc) << e.name;
            EXPECT_EQ(e.method, c.rows[i].method) << e.name;
            EXPECT_EQ(e.flag, static_cast<std::uint32_t>(c.rows[i].level)) << e.name;
            EXPECT_EQ(e.type, c.rows[i].type) << e.name;
            EXPECT_FALSE(e.attr.empty() ? false : e.attr[0] == '-') << e.name;
        }
        // The library lists the same, and counts what it lists.
        auto listed = TheLib().List(Data(c.file));
        ASSERT_EQ(listed.size(), c.rows.size());
        EXPECT_EQ(TheLib().Count(Data(c.file)), static_cast<int>(c.rows.size()));
        EXPECT_EQ(TheLib().Check(Data(c.file)), 1);
        for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(std::string(listed[i].FileName), c.rows[i].name);
    }
}

TEST(LzhList, LinksAttributesTimesModes) {
    lzh::LzhReader r;
    std::string reason;
    ASSERT_EQ(r.Open(Data("symlinks.lzh"), reason), arc::kOk);
    EXPECT_EQ(r.Entries()[0].linkTarget, "../../outside");
    EXPECT_EQ(r.Entries()[2].linkTarget, "../good.txt");
    EXPECT_EQ(r.Entries()[4].linkTarget, "good.txt");  // ポ's 0x7C trail byte is not the "|"
    EXPECT_EQ(r.Entries()[0].attr, "L");
    EXPECT_EQ(r.Entries()[3].mode, 04755u);  // the writer strips setuid, the reader reports it
    EXPECT_EQ(r.Entries()[1].mtime, 1750000000);

    lzh::LzhReader r3;
    ASSERT_EQ(r3.Open(Data("level3.lzh"), reason), arc::kOk);
    const arc::Entry& e = r3.Entries()[0];
    EXPECT_EQ(e.attr, "RA");  // from the MS-DOS attribute header
    EXPECT_EQ(e.mode, 0644u);
    EXPECT_EQ(e.mtime, 1700000000);  // the Windows time wins over the header's Unix time
    EXPECT_EQ(e.osType, static_cast<std::uint32_t>('w'));
    EXPECT_EQ(r3.Entries()[1].attr, "DA");
    // Levels 2 and 3 carry a Unix time: the MS-DOS date is its local time.
    time_t t = 1750000000;
    struct tm tm;
    localtime_r(&t, &tm);
    std::uint16_t date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    std::uint16_t time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    EXPECT_EQ(r3.Entries()[1].dosDate, date);
    EXPECT_EQ(r3.Entries()[1].dosTime, time);

    // Levels 0 and 1 carry the MS-DOS date and time as stored.
    lzh::LzhReader r1;
    ASSERT_EQ(r1.Open(Data("traversal.lzh"), reason), arc::kOk);
    EXPECT_EQ(r1.Entries()[0].dosDate, (45 << 9) | (6 << 5) | 15);
    EXPECT_EQ(r1.Entries()[0].dosTime, (12 << 11) | (34 << 5) | 28);
}

TEST(LzhList, EntryRecordFields) {
    auto rows = TheLib().List(Data("jlha_h1_lh6.lzh"));
    ASSERT_EQ(rows.size(), 3u);
    const TEntryInfo& g = rows[1];
    EXPECT_STREQ(g.FileName, "gpl.txt");
    EXPECT_EQ(g.OriginalSize, 3000u);
    EXPECT_EQ(g.CompressedSize, 1345u);
    EXPECT_EQ(g.Ratio, 448);  // 1345 * 1000 / 3000
    EXPECT_EQ(g.Crc, 0x2377u);
    EXPECT_EQ(g.Flag, 1u);
    EXPECT_STREQ(g.Mode, "-lh6-");
    EXPECT_STREQ(g.Attribute, "A");
}

struct DamageCase {
    const char* file;
    std::size_t listed;
    const char* inDamage;
};

TEST(LzhList, DamagedHeadersEndTheWalkCleanly) {
    const DamageCase cases[] = {
        {"bad_checksum.lzh", 1, "チェックサム"},
        {"bad_header_crc.lzh", 1, "CRC"},
        {"bad_ext_length.lzh", 1, "長さ"},
        {"bad_packed_size.lzh", 2, "終わりを越えています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        lzh::LzhReader r;
        std::string reason;
        ASSERT_EQ(r.Open(Data(c.file), reason), arc::kOk);
        EXPECT_EQ(r.Entries().size(), c.listed);
        EXPECT_NE(r.Damage().find(c.inDamage), std::string::npos) << r.Damage();
    }
    for (const char* f : {"bad_level.lzh", "make_handbuilt.py", "README.md"}) {
        SCOPED_TRACE(f);
        lzh::LzhReader r;
        std::string reason;
        EXPECT_EQ(r.Open(Data(f), reason), arc::kErrFormat);
        EXPECT_EQ(TheLib().Open(Data(f)), 0u);
        EXPECT_EQ(TheLib().Check(Data(f)), 0);
        EXPECT_EQ(TheLib().Count(Data(f)), -1);
    }
    EXPECT_EQ(TheLib().Open(Data("no-such.lzh")), 0u);
    EXPECT_EQ(TheLib().Open(TOVRA_LZH_DATA), 0u);  // a folder
    EXPECT_EQ(TheLib().Count(Data("no-such.lzh")), -1);
}

}  // namespace

namespace {

// 2020-03-07 12:34:56 as an MS-DOS date and time.
constexpr std::uint32_t kListStamp = (40u << 25) | (3u << 21) | (7u << 16) | (12u << 11) | (34u << 5) | 28u;

class Collect : public arc::Sink {
public:
    bool Write(const std::uint8_t* d, std::size_t n) override {
        data.append(reinterpret_cast<const char*>(d), n);
        return true;
    }
    std::string data;
};

}  // namespace

// Headers are read through a window of the file that shrinks while members lie far apart and
// grows while they lie close; headers straddling a window's end, and members of every distance
// (none, a few bytes, around the window sizes, far beyond) must list and decode as written.
TEST(LzhList, HeadersSpreadOverManyReadWindowsListAndDecode) {
    testsupport::TempDir dir;
    const std::size_t sizes[] = {0, 1, 100, 3000, 4070, 4096, 5000, 65500, 65536, 70000, 200000, 7, 0, 12};
    std::string archive;
    std::vector<std::string> names, datas;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 420; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = sizes[(i * 7 + i / 14) % 14];
        std::string data(size, '\0');
        for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>((seed >> 16) + k * 31 + i);
        std::string name =
            "d" + std::to_string(i % 5) + "/" + std::string(1 + (seed >> 8) % 180, 'a' + i % 26) + std::to_string(i);
        // Level 2 here stores folders with 0xFF between them, level 1 with "/".
        if (i % 2 == 0) std::replace(name.begin(), name.end(), '/', '\xFF');
        archive += i % 2 == 0 ? testsupport::StoredLzhMember(2, name, data, 1700000000u)
                              : testsupport::StoredLzhMember(1, name, data, kListStamp);
        std::replace(name.begin(), name.end(), '\xFF', '/');
        names.push_back(name);
        datas.push_back(std::move(data));
    }
    archive += '\0';
    testsupport::WriteFile(dir / "spread.lzh", archive);

    lzh::LzhReader r;
    std::string reason;
    ASSERT_EQ(r.Open(dir / "spread.lzh", reason), arc::kOk) << reason;
    EXPECT_EQ(r.Damage(), "");
    ASSERT_EQ(r.Entries().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const arc::Entry& e = r.Entries()[i];
        EXPECT_EQ(e.name, names[i]);
        EXPECT_EQ(e.size, datas[i].size());
        EXPECT_EQ(e.flag, i % 2 == 0 ? 2u : 1u);
        EXPECT_EQ(e.attr, "A");
        if (i % 2 == 1) {
            EXPECT_EQ(e.dosDate, (40u << 9) | (3u << 5) | 7u);
            EXPECT_EQ(e.dosTime, (12u << 11) | (34u << 5) | 28u);
        }
        Collect out;
        std::string why;
        ASSERT_EQ(r.Decode(i, out, why), arc::kOk) << why;
        EXPECT_TRUE(out.data == datas[i]);
    }
    EXPECT_EQ(TheLib().Count(dir / "spread.lzh"), static_cast<int>(names.size()));
}
