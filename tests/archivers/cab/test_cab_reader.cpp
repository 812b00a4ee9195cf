// The CAB reader on its own: listing, decoding, names, sets, embedded cabinets and the ways a
// damaged or hostile cabinet must fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "CabTestUtil.h"

using namespace cabtest;

namespace {

// The 70,000-byte text that make_fixtures.py puts into sub/big.txt.
std::string BigText() {
    std::string out;
    for (int n = 0; out.size() < 70000; ++n) {
        char line[128];
        std::snprintf(line, sizeof line, "line %05d: the quick brown fox jumps over the lazy dog %d\n", n,
                      (n * 7919) % 1000);
        out += line;
    }
    // Lines are 58 to 60 bytes long, so the loop overshoots and the last line is cut to reach
    // exactly 70,000 bytes.
    out.resize(70000);
    return out;
}

// One cabinet and the method name its entries must report. Both cabinets hold the same two files,
// so one test body serves for each method.
struct GcabCase {
    const char* file;
    const char* method;
};

class GcabFixture : public ::testing::TestWithParam<GcabCase> {};

TEST_P(GcabFixture, ListsAndDecodesBothFiles) {
    Opened o = Open(Fixture(GetParam().file));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    const auto& e = o.reader->Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "a.txt");
    EXPECT_EQ(e[1].name, "sub/big.txt");  // stored as sub\big.txt
    EXPECT_EQ(e[0].size, 12u);
    EXPECT_EQ(e[1].size, 70000u);
    for (const auto& entry : e) {
        EXPECT_EQ(entry.type, arc::EntryType::File);
        EXPECT_EQ(entry.method, GetParam().method);
        // The format has no CRC for a file, so the reader reports 0 and does not invent one.
        EXPECT_EQ(entry.crc, 0u);
        EXPECT_EQ(entry.attr, "A");
        EXPECT_TRUE(entry.hasMtime);
    }
    Decoded a = Decode(*o.reader, 0);
    ASSERT_EQ(a.rc, arc::kOk) << a.reason;
    EXPECT_EQ(a.bytes, "hello world\n");
    Decoded big = Decode(*o.reader, 1);
    ASSERT_EQ(big.rc, arc::kOk) << big.reason;
    EXPECT_EQ(big.bytes, BigText());
}

INSTANTIATE_TEST_SUITE_P(Cab, GcabFixture,
                         ::testing::Values(GcabCase{"stored.cab", "Stored"}, GcabCase{"mszip.cab", "MSZIP"}));

TEST(CabReader, CompressedSizeIsEachFilesShareOfItsFolder) {
    // Stored: the share is the file's own size.
    Opened s = Open(Fixture("stored.cab"));
    ASSERT_EQ(s.rc, arc::kOk);
    // In a stored folder the data takes as many bytes as the files, so splitting it by size gives
    // each file its own size back.
    for (const auto& e : s.reader->Entries()) EXPECT_EQ(e.packed, e.size) << e.name;

    // MSZIP: the shares add up to the folder's compressed bytes, split by size.
    Opened z = Open(Fixture("mszip.cab"));
    ASSERT_EQ(z.rc, arc::kOk);
    const auto& e = z.reader->Entries();
    std::uint64_t total = e[0].packed + e[1].packed;
    std::uint64_t fileSize = std::filesystem::file_size(Fixture("mszip.cab"));
    EXPECT_GT(total, 0u);
    // The shares cover data only. Headers and names make the cabinet itself larger, so the sum has
    // to stay below the file size.
    EXPECT_LT(total, fileSize);
    EXPECT_GT(e[1].packed, 0u);
    EXPECT_LT(e[1].packed, e[1].size / 4);  // repetitive text packs well
    // Splitting by size gives a.txt the fraction 12 / 70,012. For a folder of 5,000 compressed
    // bytes that is 0.86 of a byte, so rounding gives 0 or 1.
    EXPECT_LE(e[0].packed, 1u);             // 12 of 70,012 bytes
}

TEST(CabReader, NamesFollowTheUtf8FlagElseCp932) {
    struct Case {
        const char* path;
        std::vector<std::string> names;
    } cases[] = {
        {"utf8name.cab", {"日本語/テスト.txt"}},
        // 表 is 95 5C: its trail byte is no separator; the "\" after it is.
        {"cp932name.cab", {"表/漢字.txt"}},
    };
    for (const Case& c : cases) {
        Opened o = Open(Fixture(c.path));
        ASSERT_EQ(o.rc, arc::kOk) << c.path << ": " << o.reason;
        std::vector<std::string> names;
        for (const auto& e : o.reader->Entries()) names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.path;
        // Listing and decoding are separate steps, so this also proves that converting the name
        // did not disturb access to the data.
        EXPECT_EQ(Decode(*o.reader, 0).rc, arc::kOk) << c.path;
    }
    Opened cp = Open(Fixture("cp932name.cab"));
    // Bit 0x80 marks a UTF-8 name. It is clear in this cabinet, so the name checked above must
    // have come through the CP932 conversion.
    EXPECT_EQ(cp.reader->Entries()[0].flag & 0x80, 0u);
}

TEST(CabReader, AttributeLettersAndDosTime) {
    Opened o = Open(Fixture("attribs.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    const auto& e = o.reader->Entries();
    ASSERT_EQ(e.size(), 5u);
    // The five files carry one attribute each, and the last carries none. That one must give an
    // empty string, not a row of dashes.
    const char* expected[] = {"R", "H", "S", "A", ""};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(e[i].attr, expected[i]) << e[i].name;
        // substr(0, 1) is valid on an empty string and returns an empty one, so the file without
        // attributes passes here too.
        EXPECT_NE(e[i].attr.substr(0, 1), "-");
    }
    // 2001-02-03 04:05:06, local time.
    EXPECT_EQ(e[0].dosDate, ((2001 - 1980) << 9) | (2 << 5) | 3);
    // DOS time stores seconds in units of two, so 6 seconds are kept as 3. The whole value is 8192
    // + 160 + 3 = 8355.
    EXPECT_EQ(e[0].dosTime, (4 << 11) | (5 << 5) | 3);
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 101 is 2001 and month 1 is February.
    tm.tm_year = 101;
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 4;
    tm.tm_min = 5;
    tm.tm_sec = 6;
    // With -1, mktime works out for itself whether daylight saving applied on that date, so the
    // expected value follows the time zone of the machine running the test.
    tm.tm_isdst = -1;
    ASSERT_TRUE(e[0].hasMtime);
    EXPECT_EQ(e[0].mtime, static_cast<std::int64_t>(std::mktime(&tm)));
    EXPECT_EQ(Decode(*o.reader, 4).bytes, "n");
}

TEST(CabReader, TraversalAndAbsoluteNamesAreListedAsStored) {
    // The reader reports what the cabinet says; the extraction writer refuses these names.
    struct Case {
        const char* path;
        std::vector<std::string> names;
    } cases[] = {
        {"traversal.cab", {"../evil1.txt", "../evil2.txt", "a/../../evil3.txt", "ok.txt"}},
        {"absolute.cab", {"/tmp/tovra-abs1.txt", "/tovra-abs2.txt", "C:/tovra-abs3.txt", "C:tovra-abs4.txt", "ok.txt"}},
    };
    for (const Case& c : cases) {
        Opened o = Open(Fixture(c.path));
        ASSERT_EQ(o.rc, arc::kOk) << o.reason;
        std::vector<std::string> names;
        for (const auto& e : o.reader->Entries()) names.push_back(e.name);
        // The names are compared without any path clean-up: a/../../evil3.txt must not come back
        // shortened to ../evil3.txt.
        EXPECT_EQ(names, c.names);
    }
}

TEST(CabReader, BadBlockChecksumFailsOnlyTheFilesInThatBlock) {
    Opened o = Open(Fixture("badsum.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    // Opening succeeded although one block is bad, because checksums are tested only when data is
    // decoded. This file lies in the other block and must come out whole.
    Decoded good = Decode(*o.reader, 0);
    EXPECT_EQ(good.rc, arc::kOk) << good.reason;
    EXPECT_EQ(good.bytes, std::string(100, 'A'));
    Decoded bad = Decode(*o.reader, 1);
    EXPECT_EQ(bad.rc, arc::kErrData);
    // Messages are in Japanese; this word means checksum, so the reason has to name the actual
    // cause and not just report bad data.
    EXPECT_NE(bad.reason.find("チェックサム"), std::string::npos) << bad.reason;
    // Nothing of the bad block reaches the sink.
    EXPECT_TRUE(bad.bytes.empty());
}

TEST(CabReader, DeclaredSizeBeyondTheDataFailsWithoutOutput) {
    Opened o = Open(Fixture("hugesize.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    // The declared size is listed as stored, since only decoding can show that the data behind it
    // is missing.
    EXPECT_EQ(o.reader->Entries()[0].size, 2000000000u);
    Decoded d = Decode(*o.reader, 0);
    EXPECT_EQ(d.rc, arc::kErrData) << d.reason;
    // The decoder may hand over the few bytes that exist before it fails, but it must not pad the
    // output towards the declared two billion.
    EXPECT_LE(d.bytes.size(), 10u);
}

TEST(CabReader, CutShortDataFailsTheFilesItHeld) {
    testsupport::TempDir dir;
    std::string whole = testsupport::ReadFile(Fixture("mszip.cab"));
    // Headers stand at the front of a cabinet and data at the end, so keeping two thirds leaves
    // the listing whole and loses the end of the compressed data.
    testsupport::WriteFile(dir / "cut.cab", whole.substr(0, whole.size() * 2 / 3));
    Opened o = Open(dir / "cut.cab");
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;  // the headers are all there
    Decoded big = Decode(*o.reader, 1);
    EXPECT_NE(big.rc, arc::kOk);
    EXPECT_FALSE(big.reason.empty());
    // Bytes decoded before the cut may already have reached the sink. A caller therefore has to go
    // by the return code and discard partial output.
    EXPECT_LT(big.bytes.size(), 70000u);
}

TEST(CabReader, ARefusingSinkFailsThatFileAndTheNextStillDecodes) {
    // After a failed write libmspack would keep the folder's stream in error; the reader starts
    // the next file afresh.
    class Refuse : public arc::Sink {
    public:
        bool Write(const std::uint8_t*, std::size_t) override { return false; }
    };
    Opened o = Open(Fixture("mszip.cab"));
    ASSERT_EQ(o.rc, arc::kOk);
    Refuse refuse;
    std::string why;
    // A sink that refuses data gives a write error, distinct from the data error for a damaged
    // cabinet, because here the cabinet is sound.
    EXPECT_EQ(o.reader->Decode(0, refuse, why), arc::kErrWrite);
    // Both files share one folder and so one compressed stream, which makes this the case where a
    // leftover error would show.
    Decoded big = Decode(*o.reader, 1);
    ASSERT_EQ(big.rc, arc::kOk) << big.reason;
    EXPECT_EQ(big.bytes, BigText());
}

TEST(CabReader, DecodesInAnyOrderAndAgain) {
    Opened o = Open(Fixture("mszip.cab"));
    ASSERT_EQ(o.rc, arc::kOk);
    // A folder is one compressed stream that can only be read forwards. In the order 1, 0, 1 at
    // least one step goes back, whichever file comes first in the folder, so the reader has to
    // restart the stream.
    Decoded big = Decode(*o.reader, 1);
    Decoded a = Decode(*o.reader, 0);
    Decoded big2 = Decode(*o.reader, 1);
    EXPECT_EQ(a.bytes, "hello world\n");
    EXPECT_EQ(big.bytes, BigText());
    EXPECT_EQ(big2.bytes, BigText());
}

// ---- cabinet sets -------------------------------------------------------------------------

std::string SetBytes(const std::string& name) {
    // The patterns differ from file to file and wrap at 256, so bytes taken from the wrong file or
    // offset do not match. In one.txt, byte 86 is 258 modulo 256, which is 2.
    std::string out;
    if (name == "one.txt")
        for (int i = 0; i < 100; ++i) out += static_cast<char>((i * 3) % 256);
    if (name == "span.txt")
        for (int i = 0; i < 300; ++i) out += static_cast<char>((i * 5 + 1) % 256);
    if (name == "tail.txt") {
        // Three lines of 16 bytes and the two marks make 50 bytes.
        for (int i = 0; i < 3; ++i) out += "tail of the set\n";
        out += "!!";
    }
    // An unknown name gives an empty string, so an unexpected entry with data fails the
    // comparison.
    return out;
}

TEST(CabSet, EveryPartDecodesItsFilesThroughTheOthers) {
    struct Case {
        const char* part;
        std::vector<std::string> names;
    } cases[] = {
        // The first cabinet stands for the whole set; a later one lists what it holds.
        {"set_a.cab", {"one.txt", "span.txt", "tail.txt"}},
        {"set_b.cab", {"span.txt"}},
        {"set_c.cab", {"span.txt", "tail.txt"}},
    };
    for (const Case& c : cases) {
        // The parts are opened where the fixtures lie, so each finds its neighbours beside it.
        Opened o = Open(Fixture(c.part));
        ASSERT_EQ(o.rc, arc::kOk) << c.part << ": " << o.reason;
        const auto& e = o.reader->Entries();
        // This has to stop the test on a mismatch, because the loop below indexes c.names by the
        // entry's position.
        ASSERT_EQ(e.size(), c.names.size()) << c.part;
        for (std::size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].name, c.names[i]);
            // span.txt appears in all three listings and must give the same 300 bytes from each,
            // even when the opened part holds only its middle or its end.
            Decoded d = Decode(*o.reader, i);
            EXPECT_EQ(d.rc, arc::kOk) << c.part << " " << e[i].name << ": " << d.reason;
            EXPECT_EQ(d.bytes, SetBytes(e[i].name)) << c.part << " " << e[i].name;
        }
    }
}

TEST(CabSet, AFileBeginningInsideAContinuedFolderIsNotLost) {
    Opened o = Open(Fixture("set2_b.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    ASSERT_EQ(o.reader->Entries().size(), 2u);
    // Entries are looked up by name because the test makes no claim about their order.
    Decoded span = Decode(*o.reader, IndexOf(*o.reader, "span.txt"));
    EXPECT_EQ(span.rc, arc::kOk) << span.reason;
    EXPECT_EQ(span.bytes, SetBytes("span.txt"));
    Decoded extra = Decode(*o.reader, IndexOf(*o.reader, "extra.txt"));
    EXPECT_EQ(extra.rc, arc::kOk) << extra.reason;
    EXPECT_EQ(extra.bytes, "extra file in the continued folder\n");
}

TEST(CabSet, AMissingPartFailsOnlyTheFilesThatNeedIt) {
    testsupport::TempDir dir;
    for (const char* p : {"set_a.cab", "set_c.cab"}) testsupport::WriteFile(dir / p, testsupport::ReadFile(Fixture(p)));

    // Part a: its one folder ends in a block split with the missing part b; part c's files
    // cannot be listed past the gap.
    Opened a = Open(dir / "set_a.cab");
    ASSERT_EQ(a.rc, arc::kOk) << a.reason;
    ASSERT_EQ(a.reader->Entries().size(), 2u);
    // The missing cabinet is reported by the name stored in set_a.cab, which is in upper case. The
    // check on set_c.cab below expects lower case, as that part spells it.
    EXPECT_NE(a.reader->Damage().find("SET_B.CAB"), std::string::npos) << a.reader->Damage();
    // one.txt fails as well as span.txt: the block they share is incomplete, so neither can be
    // decoded from part a alone.
    for (std::size_t i = 0; i < 2; ++i) {
        Decoded d = Decode(*a.reader, i);
        EXPECT_EQ(d.rc, arc::kErrMissingPart) << d.reason;
        EXPECT_NE(d.reason.find("SET_B.CAB"), std::string::npos) << d.reason;
    }
    // Part c: span.txt needs b, tail.txt does not.
    Opened c = Open(dir / "set_c.cab");
    ASSERT_EQ(c.rc, arc::kOk) << c.reason;
    Decoded span = Decode(*c.reader, IndexOf(*c.reader, "span.txt"));
    EXPECT_EQ(span.rc, arc::kErrMissingPart);
    EXPECT_NE(span.reason.find("set_b.cab"), std::string::npos) << span.reason;
    Decoded tail = Decode(*c.reader, IndexOf(*c.reader, "tail.txt"));
    EXPECT_EQ(tail.rc, arc::kOk) << tail.reason;
    EXPECT_EQ(tail.bytes, SetBytes("tail.txt"));
}

// What make_fixtures.py puts into the files of the MSZIP set msz_a.cab, msz_b.cab, msz_c.cab.
std::string MszText(const std::string& name) {
    const struct {
        const char* name;
        std::size_t size;
        long seed;
    } texts[] = {
        {"a1.txt", 20000, 1}, {"a2.txt", 30000, 2}, {"b1.txt", 10000, 3}, {"b2.txt", 35000, 4}, {"c1.txt", 20000, 5}};
    for (const auto& t : texts) {
        if (name != t.name) continue;
        std::string out;
        char line[64];
        for (long i = 0; out.size() < t.size; ++i) {
            std::snprintf(line, sizeof line, "%.2s line %05ld value %06ld\n", t.name, i, (i * 7919 * t.seed) % 1000003);
            out += line;
        }
        // Each line takes 27 bytes, so a1.txt holds 740 full lines, 19,980 bytes, and the first 20
        // bytes of the next.
        out.resize(t.size);
        return out;
    }
    return {};
}

std::string SetFileBytes(const std::string& name) {
    if (name == "extra.txt") return "extra file in the continued folder\n";
    // The MSZIP names have six characters with the dot at index 2, such as a1.txt, while one.txt
    // has seven and goes to SetBytes. The length is tested first, so name[2] is never read from a
    // shorter string.
    return name.size() == 6 && name[2] == '.' ? MszText(name) : SetBytes(name);
}

TEST(CabSet, TheFirstCabinetListsAndDecodesTheWholeSet) {
    struct Case {
        const char* first;
        std::vector<std::string> parts;  // in order, the first included
        std::vector<std::string> names;
    } cases[] = {
        // Stored; one folder runs through all three cabinets, part a names b in upper case.
        {"set_a.cab", {"set_a.cab", "SET_B.CAB", "set_c.cab"}, {"one.txt", "span.txt", "tail.txt"}},
        // extra.txt begins in the second cabinet, inside the folder continued from the first.
        {"set2_a.cab", {"set2_a.cab", "set2_b.cab"}, {"one.txt", "span.txt", "extra.txt"}},
        // MSZIP, as cabinet makers split: each continued folder ends in a block split in two.
        {"msz_a.cab", {"msz_a.cab", "msz_b.cab", "msz_c.cab"}, {"a1.txt", "a2.txt", "b1.txt", "b2.txt", "c1.txt"}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        for (const std::string& p : c.parts) {
            // The parts lie under the names the cabinets give each other.
            const std::string stored = p == "SET_B.CAB" ? "set_b.cab" : p;
            // The lookup uses the stored name, so the second part is written as SET_B.CAB even
            // though the fixture is in lower case. On a case-sensitive file system the other
            // spelling might not be found.
            testsupport::WriteFile(dir / p, testsupport::ReadFile(Fixture(stored)));
        }
        Opened o = Open(dir / c.first);
        ASSERT_EQ(o.rc, arc::kOk) << c.first << ": " << o.reason;
        // Empty damage text means that the chain of cabinets was followed to its end without a
        // gap.
        EXPECT_EQ(o.reader->Damage(), "") << c.first;
        std::vector<std::string> parts;
        // Parts() gives paths inside the temporary folder, so only the file names are compared.
        for (const std::string& p : o.reader->Parts()) parts.push_back(std::filesystem::path(p).filename().string());
        EXPECT_EQ(parts, c.parts) << c.first;
        const auto& e = o.reader->Entries();
        std::vector<std::string> names;
        for (const auto& entry : e) names.push_back(entry.name);
        ASSERT_EQ(names, c.names) << c.first;
        // In any order, and again: each part joins the set as it needs.
        for (std::size_t k = 0; k < 2 * e.size(); ++k) {
            // The first half runs backwards and the second forwards. With five entries the order
            // is 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, which covers stepping back, repeating a file and
            // going on to the next.
            const std::size_t i = k < e.size() ? e.size() - 1 - k : k - e.size();
            Decoded d = Decode(*o.reader, i);
            EXPECT_EQ(d.rc, arc::kOk) << c.first << " " << e[i].name << ": " << d.reason;
            EXPECT_EQ(d.bytes, SetFileBytes(e[i].name)) << c.first << " " << e[i].name;
            EXPECT_EQ(e[i].size, SetFileBytes(e[i].name).size()) << e[i].name;
        }
    }
}

TEST(CabSet, AMissingLaterCabinetFailsOnlyTheFilesThatNeedIt) {
    struct Case {
        const char* missing;
        std::vector<std::string> listed;
        std::vector<std::string> failing;  // with result 10 naming the missing cabinet
    } cases[] = {
        {"msz_b.cab", {"a1.txt", "a2.txt"}, {"a1.txt", "a2.txt"}},
        // b1.txt and b2.txt share the folder whose last block is split with msz_c.cab.
        {"msz_c.cab", {"a1.txt", "a2.txt", "b1.txt", "b2.txt"}, {"b1.txt", "b2.txt"}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        for (const char* p : {"msz_a.cab", "msz_b.cab", "msz_c.cab"})
            if (std::string(p) != c.missing) testsupport::WriteFile(dir / p, testsupport::ReadFile(Fixture(p)));
        Opened o = Open(dir / "msz_a.cab");
        // A gap in the set is no reason to refuse the cabinet. The files found before the gap are
        // listed, and Damage() tells what is missing.
        ASSERT_EQ(o.rc, arc::kOk) << o.reason;
        EXPECT_NE(o.reader->Damage().find(c.missing), std::string::npos) << o.reader->Damage();
        const auto& e = o.reader->Entries();
        std::vector<std::string> names;
        for (const auto& entry : e) names.push_back(entry.name);
        // Listing stops at the gap: without msz_b.cab, c1.txt is not listed although msz_c.cab is
        // present, since only msz_b.cab leads to it.
        ASSERT_EQ(names, c.listed) << c.missing;
        for (std::size_t i = 0; i < e.size(); ++i) {
            Decoded d = Decode(*o.reader, i);
            // Both files of a folder fail together when the folder runs on into the missing
            // cabinet, while files in complete folders must still decode in full.
            if (std::find(c.failing.begin(), c.failing.end(), e[i].name) != c.failing.end()) {
                EXPECT_EQ(d.rc, arc::kErrMissingPart) << c.missing << " " << e[i].name << ": " << d.reason;
                EXPECT_NE(d.reason.find(c.missing), std::string::npos) << d.reason;
            } else {
                EXPECT_EQ(d.rc, arc::kOk) << c.missing << " " << e[i].name << ": " << d.reason;
                EXPECT_EQ(d.bytes, MszText(e[i].name));
            }
        }
    }
}

TEST(CabSet, ASetWhosePartsNameEachOtherInALoopEnds) {
    // msz_b.cab rewritten to name another cabinet as its next one (the names have the same length).
    struct Case {
        const char* next;
        std::vector<std::string> listed;
    } cases[] = {
        {"msz_a.cab", {"a1.txt", "a2.txt", "b1.txt", "b2.txt"}},  // back to the first
        {"msz_b.cab", {"a1.txt", "a2.txt", "b1.txt", "b2.txt"}},  // itself
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        std::string b = testsupport::ReadFile(Fixture("msz_b.cab"));
        const std::size_t at = b.find("msz_c.cab");
        ASSERT_NE(at, std::string::npos);
        // Both names have nine characters, so every offset stored in the cabinet stays correct and
        // only the link to the next part changes.
        b.replace(at, 9, c.next);
        testsupport::WriteFile(dir / "msz_a.cab", testsupport::ReadFile(Fixture("msz_a.cab")));
        testsupport::WriteFile(dir / "msz_b.cab", b);
        Opened o = Open(dir / "msz_a.cab");
        ASSERT_EQ(o.rc, arc::kOk) << o.reason;
        // The broken link has to be reported and not taken for the normal end of a set.
        EXPECT_FALSE(o.reader->Damage().empty()) << c.next;
        std::vector<std::string> names;
        for (const auto& entry : o.reader->Entries()) names.push_back(entry.name);
        // Each file appears once. Visiting a cabinet a second time would repeat its names, and an
        // endless walk would hang the test.
        EXPECT_EQ(names, c.listed) << c.next;
        // Decoding never loops either: the files that need the part after msz_b.cab fail.
        for (std::size_t i = 0; i < names.size(); ++i) {
            Decoded d = Decode(*o.reader, i);
            EXPECT_TRUE(d.rc == arc::kOk || d.rc == arc::kErrMissingPart) << names[i] << ": " << d.reason;
        }
    }
}

TEST(CabSet, PartsAreFoundByTheirStoredNamesOnly) {
    // libmspack's own set under the names its cabinets give each other; the corpus keeps them
    // under other names, beside which no part is found.
    testsupport::TempDir dir;
    for (int i = 1; i <= 5; ++i) {
        std::string stored = "cabd_multi_basic_pt" + std::to_string(i) + ".cab";
        testsupport::WriteFile(dir / stored,
                               testsupport::ReadFile(Corpus("libmspack/multi_basic_pt" + std::to_string(i) + ".cab")));
    }
    // Starting at the first, a middle and the last part covers joining forwards, in both
    // directions and backwards.
    for (int start : {1, 3, 5}) {
        Opened o = Open(dir / ("cabd_multi_basic_pt" + std::to_string(start) + ".cab"));
        ASSERT_EQ(o.rc, arc::kOk) << o.reason;
        ASSERT_EQ(o.reader->Entries().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            Decoded d = Decode(*o.reader, i);
            EXPECT_EQ(d.rc, arc::kOk) << "part " << start << " file " << i << ": " << d.reason;
            // The contents of these files are not known here, so only their length is compared
            // with the declared size.
            EXPECT_EQ(d.bytes.size(), o.reader->Entries()[i].size);
        }
    }
    Opened alone = Open(Corpus("libmspack/multi_basic_pt3.cab"));
    ASSERT_EQ(alone.rc, arc::kOk);
    EXPECT_EQ(Decode(*alone.reader, 0).rc, arc::kErrMissingPart);
}

TEST(CabSet, APartNamingItselfDoesNotLoop) {
    // set_b.cab rewritten to name itself as both neighbours.
    testsupport::TempDir dir;
    std::string b = testsupport::ReadFile(Fixture("set_b.cab"));
    for (const char* from : {"set_a.cab", "set_c.cab"}) {
        std::size_t at = b.find(from);
        ASSERT_NE(at, std::string::npos);
        // Replacing nine characters with nine keeps the stored offsets valid. After both rounds
        // the cabinet names itself as the one before and the one after.
        b.replace(at, 9, "set_b.cab");
    }
    testsupport::WriteFile(dir / "set_b.cab", b);
    Opened o = Open(dir / "set_b.cab");
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    Decoded d = Decode(*o.reader, 0);
    // The part itself is present, but it cannot supply the rest of span.txt, so the result is a
    // missing part and the search for neighbours ends.
    EXPECT_EQ(d.rc, arc::kErrMissingPart) << d.reason;
}

// ---- embedded cabinets and limits ---------------------------------------------------------

TEST(CabReader, FindsCabinetsAfterAStub) {
    struct Case {
        std::string path;
        std::vector<std::string> names;
    } cases[] = {
        {Fixture("embedded.cab"), {"inner.txt"}},
        {Corpus("libmspack/search_basic.cab"), {"hello.c", "welcome.c", "hello.c", "welcome.c"}},
        {Corpus("libmspack/search_tricky1.cab"), {"hello.c", "welcome.c"}},
    };
    for (const Case& c : cases) {
        Opened o = Open(c.path);
        ASSERT_EQ(o.rc, arc::kOk) << c.path << ": " << o.reason;
        std::vector<std::string> names;
        for (const auto& e : o.reader->Entries()) names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.path;
        // A file may hold several cabinets, and their entries are listed one after another.
        // search_basic.cab yields hello.c twice, so files are addressed by index and not by name.
        for (std::size_t i = 0; i < names.size(); ++i) {
            Decoded d = Decode(*o.reader, i);
            EXPECT_EQ(d.rc, arc::kOk) << c.path << " " << names[i] << ": " << d.reason;
            EXPECT_EQ(d.bytes.size(), o.reader->Entries()[i].size);
        }
    }
    Opened inner = Open(Fixture("embedded.cab"));
    EXPECT_EQ(Decode(*inner.reader, 0).bytes, "inside the stub\n");
}

TEST(CabReader, SearchIsBoundedBySize) {
    cab::Limits limits;
    limits.searchMaxFile = 512;  // embedded.cab is 1,094 bytes
    Opened o = Open(Fixture("embedded.cab"), &limits);
    // The file is larger than the limit, so it is not searched for a cabinet inside, and its
    // beginning alone is no cabinet. With the default limits the same file opens.
    EXPECT_EQ(o.rc, arc::kErrFormat);
    EXPECT_FALSE(o.reason.empty());
}

TEST(CabReader, MemoryLimitTurnsIntoAnErrorNotACrash) {
    // LZX with a 2^18-byte window cannot be decoded in 64 KiB.
    cab::Limits limits;
    // The window alone takes 262,144 bytes, four times this limit.
    limits.memory = 64 * 1024;
    Opened o = Open(Corpus("libarchive/test_read_format_cab_3.cab"), &limits);
    // The limit does not prevent the listing, because the LZX window is needed only once data is
    // decoded.
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    Decoded d = Decode(*o.reader, IndexOf(*o.reader, "zero"));
    EXPECT_EQ(d.rc, arc::kErrData);
    // The word means memory, so the reason tells a reached limit apart from damaged data, which
    // has the same return code.
    EXPECT_NE(d.reason.find("メモリ"), std::string::npos) << d.reason;
}

TEST(CabReader, ReachingFilesListedBackwardsIsBounded) {
    // Gives the 2,000 bytes of file k, counted in folder order. The term i / 2000 adds k to every
    // byte, so the files start with different values: 0 for file 0, 177 for file 1 and 98 for file
    // 2. Data from a neighbouring file cannot pass.
    auto expected = [](int k) {
        std::string out;
        for (int i = k * 2000; i < (k + 1) * 2000; ++i) out += static_cast<char>((i * 7 + i / 2000) % 256);
        return out;
    };
    // Within the default bound: every file, whatever the order.
    Opened o = Open(Fixture("backwards.cab"));
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    ASSERT_EQ(o.reader->Entries().size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) {
        Decoded d = Decode(*o.reader, i);
        ASSERT_EQ(d.rc, arc::kOk) << i << ": " << d.reason;
        // The listing runs against the folder: entry 0 is file 49, which starts at byte 98,000,
        // and entry 49 is file 0.
        EXPECT_EQ(d.bytes, expected(49 - static_cast<int>(i))) << i;
    }

    // With no allowance beyond four times the listed bytes (400,000), the listed order runs
    // out after four restarts (98,000 + 96,000 + 94,000 + 92,000 bytes to reach them) ...
    cab::Limits tight;
    tight.reachBase = 0;
    Opened t = Open(Fixture("backwards.cab"), &tight);
    ASSERT_EQ(t.rc, arc::kOk);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Decode(*t.reader, i).rc, arc::kOk) << i;
    // The four restarts have used 380,000 bytes. Reaching this file takes another 90,000, and
    // 470,000 is over the 400,000 allowed.
    Decoded fifth = Decode(*t.reader, 4);
    EXPECT_EQ(fifth.rc, arc::kErrData);
    EXPECT_NE(fifth.reason.find("何度も"), std::string::npos) << fifth.reason;
    // The refusal comes before anything is written, so no partial file results.
    EXPECT_TRUE(fifth.bytes.empty());

    // ... while the folder's own order costs nothing to reach.
    Opened f = Open(Fixture("backwards.cab"), &tight);
    // The condition tests i before lowering it, so the unsigned index runs from 49 down to 0
    // without wrapping. Each file starts where the last one ended, so the stream is never
    // restarted and the zero allowance is enough.
    for (std::size_t i = 50; i-- > 0;) {
        Decoded d = Decode(*f.reader, i);
        ASSERT_EQ(d.rc, arc::kOk) << i << ": " << d.reason;
        EXPECT_EQ(d.bytes, expected(49 - static_cast<int>(i)));
    }
}

TEST(CabReader, ReadersOnSeveralThreadsStayApart) {
    // libmspack's callbacks find their reader through the calling thread: readers working at
    // the same time must not see each other's files, memory counts or output.
    const char* files[] = {"mszip.cab", "stored.cab", "set_c.cab", "backwards.cab"};
    // These results are made on one thread before any other starts, and serve as the reference for
    // all of them.
    std::vector<std::string> expected;
    for (const char* f : files) {
        Opened o = Open(Fixture(f));
        std::string all;
        for (std::size_t i = 0; i < o.reader->Entries().size(); ++i) all += Decode(*o.reader, i).bytes;
        expected.push_back(all);
    }
    // Sixteen threads work on four files, so four threads share each file. The vector has its full
    // size before they start, so each thread writes its own element and needs no lock.
    std::vector<std::string> got(4 * 4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run; the other
        // variables outlive the threads and are captured by reference.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                Opened o = Open(Fixture(files[t % 4]));
                std::string all;
                for (std::size_t i = 0; i < o.reader->Entries().size(); ++i) all += Decode(*o.reader, i).bytes;
                got[t] = all;
            }
        });
    }
    // All threads have to be joined before got is read, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], expected[t % 4]) << files[t % 4];
}

TEST(CabReader, OpenFailures) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "text.cab", "this is not a cabinet at all\n");
    testsupport::WriteFile(dir / "empty.cab", "");
    // A folder with a cabinet's name has to fail as something that cannot be opened, not as a file
    // in the wrong format.
    std::filesystem::create_directory(dir / "folder.cab");
    struct Case {
        std::string path;
        int rc;
    } cases[] = {
        {dir / "text.cab", arc::kErrFormat},
        {dir / "empty.cab", arc::kErrFormat},
        {dir / "missing.cab", arc::kErrOpen},
        {dir / "folder.cab", arc::kErrOpen},
    };
    for (const Case& c : cases) {
        Opened o = Open(c.path);
        EXPECT_EQ(o.rc, c.rc) << c.path << ": " << o.reason;
        EXPECT_FALSE(o.reason.empty());
        // The reader object exists after a failed open as well, and it lists nothing.
        EXPECT_TRUE(o.reader->Entries().empty());
        EXPECT_FALSE(cab::CheckCabinet(c.path));
    }
    EXPECT_TRUE(cab::CheckCabinet(Fixture("stored.cab")));
    // The quick check also has to find a cabinet behind a stub, in agreement with what opening the
    // file does.
    EXPECT_TRUE(cab::CheckCabinet(Fixture("embedded.cab")));
}

}  // namespace

namespace {

void PutLe(std::string& s, std::uint32_t v, int n) {
    // The lowest byte goes first: 0x1234 with n = 2 gives 34 12. n must not exceed 4, since
    // shifting a 32-bit value by 32 or more is undefined.
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A stored cabinet built byte by byte: one folder, `n` one-byte files, one data block without a
// checksum. Its file headers take several times the reader's 64 KiB window.
std::string ManyFileCabinet(int n, std::vector<std::string>& names, std::string& data) {
    std::string files;
    for (int i = 0; i < n; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "folder%02d\\file-number-%05d.txt", i % 7, i);
        // The cabinet stores a backslash, and the reader is expected to return a slash. The
        // backslash is at index 8, right after "folder" and two digits.
        names.push_back(std::string(name).replace(8, 1, "/"));
        data += static_cast<char>('a' + i % 26);
        PutLe(files, 1, 4);                              // size
        // Every file is one byte long, so file i starts at offset i of the folder.
        PutLe(files, static_cast<std::uint32_t>(i), 4);  // offset in the folder
        PutLe(files, 0, 2);                              // folder
        PutLe(files, (45 << 9) | (6 << 5) | 15, 2);      // 2025-06-15
        // Seconds are stored halved, so 28 stands for 56.
        PutLe(files, (12 << 11) | (34 << 5) | 28, 2);    // 12:34:56
        PutLe(files, 0x20, 2);                           // archive bit
        files += name;
        // Names end in a zero byte, which appending the char array leaves out. With the 16 fixed
        // bytes and a name of 30 characters, each record takes 47 bytes.
        files += '\0';
    }
    // The fixed header takes 36 bytes and the single folder record 8, so the file records start at
    // byte 44.
    const std::uint32_t filesAt = 36 + 8;
    const std::uint32_t dataAt = filesAt + static_cast<std::uint32_t>(files.size());
    // The 8 bytes are the header of the data block. For 6,000 files the sum is 44 + 282,000 + 8 +
    // 6,000 = 288,052.
    const std::uint32_t total = dataAt + 8 + static_cast<std::uint32_t>(data.size());
    std::string cab = "MSCF";
    PutLe(cab, 0, 4);
    PutLe(cab, total, 4);
    PutLe(cab, 0, 4);
    PutLe(cab, filesAt, 4);
    PutLe(cab, 0, 4);
    // The minor version comes before the major one, so these two bytes mean 1.3.
    cab += '\x03';
    cab += '\x01';
    PutLe(cab, 1, 2);                              // folders
    // The file count and the block sizes below are 16-bit fields, and one block holds at most
    // 32,768 bytes, so n has to stay within that.
    PutLe(cab, static_cast<std::uint32_t>(n), 2);  // files
    PutLe(cab, 0, 2);                              // flags
    PutLe(cab, 0x1234, 2);
    PutLe(cab, 0, 2);
    PutLe(cab, dataAt, 4);  // folder: first block
    PutLe(cab, 1, 2);       // one block
    PutLe(cab, 0, 2);       // stored
    cab += files;
    PutLe(cab, 0, 4);  // no checksum
    // The compressed size comes first and then the uncompressed one. They are equal because the
    // block is stored.
    PutLe(cab, static_cast<std::uint32_t>(data.size()), 2);
    PutLe(cab, static_cast<std::uint32_t>(data.size()), 2);
    cab += data;
    return cab;
}

}  // namespace

TEST(CabReader, HeadersAcrossManyReadWindowsListAndDecode) {
    std::vector<std::string> names;
    std::string data;
    const std::string bytes = ManyFileCabinet(6000, names, data);
    // Makes sure the cabinet still spans more than three windows, 196,608 bytes, if the number of
    // files or the length of the names is changed.
    ASSERT_GT(bytes.size(), 3u * 65536);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "many.cab", bytes);
    EXPECT_TRUE(cab::CheckCabinet(dir / "many.cab"));
    Opened o = Open(dir / "many.cab");
    ASSERT_EQ(o.rc, arc::kOk) << o.reason;
    const auto& e = o.reader->Entries();
    ASSERT_EQ(e.size(), names.size());
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    tm.tm_isdst = -1;
    const auto when = static_cast<std::int64_t>(std::mktime(&tm));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The fatal form stops at the first wrong name; one misread record would otherwise give
        // thousands of further failures.
        ASSERT_EQ(e[i].name, names[i]) << i;
        EXPECT_EQ(e[i].size, 1u) << i;
        EXPECT_EQ(e[i].packed, 1u) << i;  // the block walk lined up with the file list
        EXPECT_TRUE(e[i].hasMtime) << i;
        EXPECT_EQ(e[i].mtime, when) << i;
    }
    // The order jumps forwards to the last file and then back to 17, so both skipping and
    // restarting are tried. The expected bytes are a, f, t and r, for example 2345 modulo 26 = 5
    // for f.
    for (std::size_t i : {std::size_t{0}, std::size_t{2345}, std::size_t{5999}, std::size_t{17}}) {
        Decoded d = Decode(*o.reader, i);
        ASSERT_EQ(d.rc, arc::kOk) << i << ": " << d.reason;
        EXPECT_EQ(d.bytes, data.substr(i, 1)) << i;
    }
}
