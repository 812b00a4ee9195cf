// The reader on real arj output: listing, every method, names, garbled members, volume sets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>

#include "ArjHeader.h"
#include "ArjReader.h"
#include "ArjTestUtil.h"
#include "Sinks.h"

using arjtest::Data;
using arjtest::StringSink;

namespace {

struct Listed {
    arc::EntryType type;
    std::uint64_t size;
};

std::map<std::string, Listed> ListOf(const arj::ArjReader& r) {
    std::map<std::string, Listed> out;
    for (const auto& e : r.Entries()) out[e.name] = Listed{e.type, e.size};
    return out;
}

std::string DecodeByName(arj::ArjReader& r, const std::string& name, int& rc, std::string& why) {
    StringSink sink;
    rc = -1;
    for (std::size_t i = 0; i < r.Entries().size(); ++i)
        if (r.Entries()[i].name == name) rc = r.Decode(i, sink, why);
    return sink.bytes;
}

const char kHello[] = "hello hello hello hello world\n";

}  // namespace

// Header checks take a quicker path for short pieces: it must give zlib's CRC-32 for every
// length on both sides of the switch, at any alignment, and when continuing a running value.
TEST(ArjCrc, SameAsZlibForEveryLengthAndAlignment) {
    std::string bytes(1200, '\0');
    std::uint32_t x = 99;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    for (std::size_t n = 0; n <= 600; ++n) {
        for (std::size_t at = 0; at < 8; ++at) {
            const uLong expected = crc32(0, p + at, static_cast<uInt>(n));
            ASSERT_EQ(arj::Crc32(0, p + at, n), expected) << n << " bytes at " << at;
            const uLong running = crc32(crc32(0, p, 13), p + 13 + at, static_cast<uInt>(n));
            ASSERT_EQ(arj::Crc32(arj::Crc32(0, p, 13), p + 13 + at, n), running) << n << " bytes after 13";
        }
    }
}

TEST(ArjReader, StoredArchiveListsFilesAndFolders) {
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data("m0.arj"), why), arc::kOk) << why;
    auto list = ListOf(r);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list["sub"].type, arc::EntryType::Folder);
    EXPECT_EQ(list["sub/in.txt"].size, 6u);
    EXPECT_EQ(list["empty.txt"].size, 0u);
    EXPECT_EQ(list["a.txt"].size, 30u);
    EXPECT_TRUE(r.Damage().empty());
    int rc;
    EXPECT_EQ(DecodeByName(r, "a.txt", rc, why), kHello);
    EXPECT_EQ(rc, arc::kOk) << why;
    EXPECT_EQ(DecodeByName(r, "empty.txt", rc, why), "");
    EXPECT_EQ(rc, arc::kOk) << why;
}

// Methods 1-3 (lhasa's -lh7- decoder) and 4 (our own) decode the same 54,727-byte text, which
// reaches past the dictionary and the window; the stored CRC-32 confirms every byte.
class EveryMethod : public ::testing::TestWithParam<int> {};

TEST_P(EveryMethod, DecodesEveryMemberWithMatchingCrc) {
    const std::string file = "m" + std::to_string(GetParam()) + ".arj";
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data(file), why), arc::kOk) << why;
    auto list = ListOf(r);
    ASSERT_EQ(list.size(), 5u);
    ASSERT_EQ(list["text.txt"].size, 54727u);
    bool sawMethod = false;
    for (std::size_t i = 0; i < r.Entries().size(); ++i) {
        const auto& e = r.Entries()[i];
        StringSink sink;
        ASSERT_EQ(r.Decode(i, sink, why), arc::kOk) << e.name << ": " << why;
        EXPECT_EQ(sink.bytes.size(), e.size) << e.name;
        if (e.name == "text.txt") {
            EXPECT_EQ(e.method, "Method" + std::to_string(GetParam()));
            EXPECT_LT(e.packed, e.size);
            EXPECT_EQ(sink.bytes.substr(0, 6), "00000 ");
            EXPECT_EQ(sink.bytes.substr(sink.bytes.size() - 1), "\n");
            sawMethod = true;
        }
        if (e.name == "a.txt") {
            EXPECT_EQ(sink.bytes, kHello);
        }
    }
    EXPECT_TRUE(sawMethod);
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::Values(1, 2, 3, 4));

TEST(ArjReader, UnixHostTimesAndModes) {
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data("m1.arj"), why), arc::kOk) << why;
    for (const auto& e : r.Entries()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.hasMtime);
        EXPECT_EQ(e.mtime, 1709618828) << e.name;  // 2024-03-05 06:07:08 UTC
        EXPECT_EQ(e.osType, 2u);
        if (e.type == arc::EntryType::Folder) {
            EXPECT_EQ(e.attr, "D");
            EXPECT_EQ(e.mode, 0755u);
        } else {
            EXPECT_EQ(e.attr, "");
            EXPECT_EQ(e.mode, 0644u);
        }
    }
}

TEST(ArjReader, DosHostDateTimeAttributesAndBackslashes) {
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data("dos.arj"), why), arc::kOk) << why;
    std::map<std::string, const arc::Entry*> by;
    for (const auto& e : r.Entries()) by[e.name] = &e;
    ASSERT_EQ(by.size(), 4u);
    ASSERT_TRUE(by.count("DIR"));
    ASSERT_TRUE(by.count("DIR/FILE.TXT"));
    ASSERT_TRUE(by.count("表/ソ.TXT"));
    ASSERT_TRUE(by.count("HIDDEN.SYS"));
    const arc::Entry& f = *by["DIR/FILE.TXT"];
    EXPECT_EQ(f.dosDate, ((2024 - 1980) << 9) | (3 << 5) | 5);
    EXPECT_EQ(f.dosTime, (6 << 11) | (7 << 5) | 4);
    EXPECT_EQ(f.attr, "RA");
    EXPECT_EQ(f.mode, 0u);
    EXPECT_EQ(by["DIR"]->attr, "D");
    EXPECT_EQ(by["HIDDEN.SYS"]->attr, "HS");
    int rc;
    EXPECT_EQ(DecodeByName(r, "表/ソ.TXT", rc, why), "cp932 under a backslash\r\n");
    EXPECT_EQ(rc, arc::kOk) << why;
}

TEST(ArjReader, Cp932AndUtf8NamesAndSkippedLink) {
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data("jp.arj"), why), arc::kOk) << why;
    auto list = ListOf(r);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_TRUE(list.count("表.txt"));  // 95 5C: the trail byte is not a separator
    EXPECT_EQ(list["ソ"].type, arc::EntryType::Folder);
    EXPECT_TRUE(list.count("ソ/x.txt"));
    EXPECT_TRUE(list.count("ユニ.txt"));
    EXPECT_TRUE(list.count("t.txt"));
    EXPECT_FALSE(list.count("link"));
    ASSERT_EQ(r.Skipped().size(), 1u);
    EXPECT_NE(r.Skipped()[0].find("link"), std::string::npos);
    int rc;
    EXPECT_EQ(DecodeByName(r, "表.txt", rc, why), "cp932 file\n");
    EXPECT_EQ(rc, arc::kOk) << why;
    EXPECT_EQ(DecodeByName(r, "ユニ.txt", rc, why), "utf-8 name\n");
    EXPECT_EQ(rc, arc::kOk) << why;
}

TEST(ArjReader, GarbledMemberIsListedButNotDecoded) {
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(Data("garbled.arj"), why), arc::kOk) << why;
    ASSERT_EQ(r.Entries().size(), 1u);
    const auto& e = r.Entries()[0];
    EXPECT_EQ(e.name, "g.txt");
    EXPECT_TRUE(e.encrypted);
    EXPECT_EQ(e.attr, "G");
    StringSink sink;
    EXPECT_EQ(r.Decode(0, sink, why), arc::kErrEncrypted);
    EXPECT_NE(why.find("ガーブル"), std::string::npos) << why;
    EXPECT_TRUE(sink.bytes.empty());
}

// Members are read from the file that was listed, through the descriptor opened then: an archive
// replaced under the same name afterwards is not read in its place.
TEST(ArjReader, DecodesTheFileItListedAfterThePathIsReplaced) {
    testsupport::TempDir dir;
    const std::string path = dir / "a.arj";
    testsupport::WriteFile(path, testsupport::ReadFile(Data("m1.arj")));
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(path, why), arc::kOk) << why;
    std::vector<std::string> before;
    for (std::size_t i = 0; i < r.Entries().size(); ++i) {
        StringSink sink;
        ASSERT_EQ(r.Decode(i, sink, why), arc::kOk) << why;
        before.push_back(sink.bytes);
    }
    ASSERT_FALSE(before.empty());
    testsupport::WriteFile(dir / "other.arj", testsupport::ReadFile(Data("m4.arj")));
    ASSERT_EQ(std::rename((dir / "other.arj").c_str(), path.c_str()), 0);
    for (std::size_t i = 0; i < r.Entries().size(); ++i) {
        StringSink sink;
        EXPECT_EQ(r.Decode(i, sink, why), arc::kOk) << why;
        EXPECT_EQ(sink.bytes, before[i]) << r.Entries()[i].name;
    }
}

namespace {

// Copies the named volumes of the fixture set into a private folder.
std::string VolumeSet(const testsupport::TempDir& dir, std::initializer_list<const char*> names) {
    for (const char* n : names) testsupport::WriteFile(dir / n, testsupport::ReadFile(Data(n)));
    return dir / "vol.arj";
}

}  // namespace

TEST(ArjVolumes, WholeSetJoinsTheSplitFile) {
    testsupport::TempDir dir;
    std::string path = VolumeSet(dir, {"vol.arj", "vol.a01", "vol.a02"});
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(path, why), arc::kOk) << why;
    EXPECT_EQ(r.VolumeCount(), 3u);
    EXPECT_TRUE(r.Damage().empty()) << r.Damage();
    auto list = ListOf(r);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list["rnd.bin"].size, 24000u);
    int rc;
    std::string rnd = DecodeByName(r, "rnd.bin", rc, why);
    EXPECT_EQ(rc, arc::kOk) << why;
    EXPECT_EQ(rnd.size(), 24000u);
    EXPECT_EQ(DecodeByName(r, "z.txt", rc, why), "after the split\n");
    EXPECT_EQ(rc, arc::kOk) << why;
}

TEST(ArjVolumes, MissingVolumeFailsTheFileThatContinuesIntoIt) {
    struct Case {
        std::initializer_list<const char*> present;
        const char* missing;
        std::size_t listed;
    };
    for (const Case& c : {Case{{"vol.arj"}, "vol.a01", 1}, Case{{"vol.arj", "vol.a01"}, "vol.a02", 1}}) {
        testsupport::TempDir dir;
        std::string path = VolumeSet(dir, c.present);
        arj::ArjReader r;
        std::string why;
        ASSERT_EQ(r.Open(path, why), arc::kOk) << why;
        ASSERT_EQ(r.Entries().size(), c.listed);
        EXPECT_NE(r.Damage().find(c.missing), std::string::npos) << r.Damage();
        StringSink sink;
        EXPECT_EQ(r.Decode(0, sink, why), arc::kErrMissingPart);
        EXPECT_NE(why.find(c.missing), std::string::npos) << why;
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(ArjVolumes, VolumeFromAnotherSetIsNotTakenAsContinuation) {
    testsupport::TempDir dir;
    std::string path = VolumeSet(dir, {"vol.arj", "vol.a02"});
    // vol.a02 in the place of vol.a01: it continues rnd.bin, but not from this offset.
    std::rename((dir / "vol.a02").c_str(), (dir / "vol.a01").c_str());
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(path, why), arc::kOk) << why;
    StringSink sink;
    EXPECT_EQ(r.Decode(0, sink, why), arc::kErrMissingPart);
    EXPECT_NE(why.find("続き"), std::string::npos) << why;
}

TEST(ArjVolumes, OpenedAtALaterVolumeGoesOnFromThere) {
    testsupport::TempDir dir;
    VolumeSet(dir, {"vol.arj", "vol.a01", "vol.a02"});
    arj::ArjReader r;
    std::string why;
    ASSERT_EQ(r.Open(dir / "vol.a01", why), arc::kOk) << why;
    EXPECT_EQ(r.VolumeCount(), 2u);
    ASSERT_EQ(r.Entries().size(), 2u);
    StringSink sink;
    EXPECT_EQ(r.Decode(0, sink, why), arc::kErrMissingPart);  // rnd.bin began in vol.arj
    EXPECT_NE(why.find("前の分割ファイル"), std::string::npos) << why;
    int rc;
    EXPECT_EQ(DecodeByName(r, "z.txt", rc, why), "after the split\n");
    EXPECT_EQ(rc, arc::kOk) << why;
}

TEST(ArjVolumes, NextVolumeNames) {
    EXPECT_EQ(arj::VolumeName("/d/x.arj", 1), "/d/x.a01");
    EXPECT_EQ(arj::VolumeName("/d/X.ARJ", 2), "/d/X.A02");
    EXPECT_EQ(arj::VolumeName("/d/x.arj", 99), "/d/x.a99");
    EXPECT_EQ(arj::VolumeName("/d/x.arj", 100), "/d/x.100");
    EXPECT_EQ(arj::VolumeName("/d.e/x", 1), "/d.e/x.a01");
}

TEST(ArjReader, NotAnArchive) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.arj", ""},
        {"text.arj", "just some text, no header here\n"},
        {"id-only.arj", std::string("\x60\xea\x00\x00", 4)},
        {"bad-crc.arj", std::string("\x60\xea\x1e\x00", 4) + std::string(30, '\0') + "\1\2\3\4"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir / c.name, c.bytes);
        arj::ArjReader r;
        std::string why;
        EXPECT_EQ(r.Open(dir / c.name, why), arc::kErrFormat) << c.name;
        EXPECT_FALSE(why.empty());
    }
    arj::ArjReader r;
    std::string why;
    EXPECT_EQ(r.Open(dir / "absent.arj", why), arc::kErrOpen);
    EXPECT_EQ(r.Open(dir.Path(), why), arc::kErrOpen);
}
