// The ZIP reader on its own: directory, names, attributes, every method, and damaged or hostile
// archives, without the exports in between.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZipBuilder.h"
#include "ZipReader.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

const std::string kData = ZIP_TEST_DATA;
const std::string kCorpus = ZIP_CORPUS;

// The text make_fixtures.sh puts into data.txt.
std::string FixtureText() {
    std::string s;
    char line[128];
    for (int i = 0; i < 1700; ++i) {
        std::snprintf(line, sizeof line,
                      "line %05d \xE3\x83\x88\xE3\x83\xB4\xE3\x83\xA9\xEF\xBC\x92 archive text %03d\n", i,
                      i * 7919 % 1000);
        s += line;
    }
    return s;
}

using testsupport::TempDir;

struct Opened {
    zip::Reader reader;
    int rc = -1;
    std::string reason;
};

std::unique_ptr<Opened> OpenZip(const std::string& path) {
    auto o = std::make_unique<Opened>();
    o->rc = o->reader.Open(path, o->reason);
    return o;
}

int DecodeByName(zip::Reader& r, const std::string& name, std::string& out, std::string& reason) {
    const auto& es = r.Entries();
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (es[i].name == name) {
            CollectSink sink;
            int rc = r.Decode(i, sink, reason);
            out = sink.bytes;
            return rc;
        }
    }
    reason = "not listed";
    return -100;
}

std::vector<std::string> Names(const zip::Reader& r) {
    std::vector<std::string> v;
    for (const auto& e : r.Entries()) v.push_back(e.name);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Methods: each decodes to the original text, crossing chunk boundaries, with the CRC checked.

struct MethodCase {
    const char* file;
    const char* member;
    const char* method;
    std::size_t length;  // prefix of the fixture text
};

class Methods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(Methods, DecodeToTheOriginalText) {
    const MethodCase& c = GetParam();
    auto o = OpenZip(kData + "/" + c.file);
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    std::string out, why;
    ASSERT_EQ(DecodeByName(o->reader, c.member, out, why), arc::kOk) << why;
    const std::string text = FixtureText();
    EXPECT_EQ(out, text.substr(0, c.length));
    for (const auto& e : o->reader.Entries()) {
        if (e.name == c.member) {
            EXPECT_EQ(e.method, c.method);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Methods,
                         ::testing::Values(MethodCase{"methods.zip", "stored.txt", "Stored", 5000},
                                           MethodCase{"methods.zip", "deflate.txt", "Deflate", 69700},
                                           MethodCase{"methods.zip", "bzip2.txt", "BZip2", 69700},
                                           MethodCase{"methods.zip", "lzma.txt", "LZMA", 69700},
                                           MethodCase{"methods.zip", "empty.txt", "Deflate", 0},
                                           MethodCase{"7z_xz.zip", "data.txt", "XZ", 69700},
                                           MethodCase{"7z_Deflate64.zip", "data.txt", "Defl64", 69700},
                                           MethodCase{"zstd.zip", "zstd.txt", "Zstd", 69700},
                                           MethodCase{"zip64.zip", "data.txt", "Deflate", 69700}));

TEST(ZipReader, Deflate64ReachesBeyond32KiBAndBeyond258Bytes) {
    auto o = OpenZip(kData + "/7z_Deflate64_far.zip");
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    std::string out, why;
    ASSERT_EQ(DecodeByName(o->reader, "far.bin", out, why), arc::kOk) << why;
    ASSERT_EQ(out.size(), 166000u);
    EXPECT_EQ(out.substr(0, 33000), out.substr(33000, 33000));
    EXPECT_EQ(out.substr(66000), std::string(100000, 'z'));
    EXPECT_LT(o->reader.Entries()[0].packed, 20000u);  // the repeat was a copy, not literals
}

TEST(ZipReader, UnsupportedMethodsNameTheMethodAndWriteNothing) {
    struct {
        const char* file;
        const char* word;
    } cases[] = {{"7z_PPMd.zip", "PPMd"}};
    for (const auto& c : cases) {
        auto o = OpenZip(kData + "/" + c.file);
        ASSERT_EQ(o->rc, arc::kOk) << c.file << ": " << o->reason;
        CollectSink sink;
        std::string why;
        EXPECT_EQ(o->reader.Decode(0, sink, why), arc::kErrUnsupported) << c.file;
        EXPECT_NE(why.find(c.word), std::string::npos) << why;
        EXPECT_EQ(sink.calls, 0);
    }
    // Tokenizing and DCL Implode from a hand-made directory: never decoded, named in the reason.
    TempDir t;
    for (auto [m, word] : {std::pair<int, const char*>{7, "Tokenizing"}, {10, "DCL Implode"}, {200, "#200"}}) {
        ZEntry e{.name = "x", .data = "abc"};
        e.method = static_cast<std::uint16_t>(m);
        auto o = OpenZip(t.File("m.zip", BuildZip({e})));
        ASSERT_EQ(o->rc, arc::kOk);
        CollectSink sink;
        std::string why;
        EXPECT_EQ(o->reader.Decode(0, sink, why), arc::kErrUnsupported);
        EXPECT_NE(why.find(word), std::string::npos) << why;
        EXPECT_EQ(sink.calls, 0);
    }
}

TEST(ZipReader, EncryptedEntriesAreListedMarkedAndNeverDecoded) {
    struct {
        std::string path;
        std::string member;
        const char* word;
    } cases[] = {
        {kData + "/7z_aes.zip", "data.txt", "AES"},
        {kData + "/zipcrypto.zip", "data.txt", "ZipCrypto"},
        {kCorpus + "/test_read_format_zip_encryption_data.zip", "foo.txt", "強い暗号化"},
        {kCorpus + "/test_read_format_zip_winzip_aes128.zip", "README", "AES"},
    };
    for (const auto& c : cases) {
        auto o = OpenZip(c.path);
        ASSERT_EQ(o->rc, arc::kOk) << c.path << ": " << o->reason;
        bool seen = false;
        for (std::size_t i = 0; i < o->reader.Entries().size(); ++i) {
            const auto& e = o->reader.Entries()[i];
            if (e.name != c.member) continue;
            seen = true;
            EXPECT_TRUE(e.encrypted);
            EXPECT_NE(e.attr.find('E'), std::string::npos) << e.attr;
            CollectSink sink;
            std::string why;
            EXPECT_EQ(o->reader.Decode(i, sink, why), arc::kErrEncrypted);
            EXPECT_NE(why.find(c.word), std::string::npos) << why;
            EXPECT_EQ(sink.calls, 0);
        }
        EXPECT_TRUE(seen) << c.path;
    }
    // AES shows the real method from its 0x9901 field.
    auto o = OpenZip(kData + "/7z_aes.zip");
    EXPECT_EQ(o->reader.Entries()[0].method, "Deflate");
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(ZipReader, NamesFollowFlagUnicodeFieldBytesThenCp932) {
    struct {
        const char* file;
        std::vector<std::string> names;
    } cases[] = {
        // 表 and ソ end in 0x5C; "能\表.txt" has a real "\" separator after a trail byte.
        {"cp932.zip", {"表", "表/ソフト.txt", "能/表.txt"}},
        {"utf8.zip", {"日本語", "日本語/ファイル.txt"}},
        // 0x7075 wins when its CRC matches the stored name; the second's CRC is wrong.
        {"unicode_path.zip", {"ユニコード.txt", "ｶﾅ.txt"}},
    };
    for (const auto& c : cases) {
        auto o = OpenZip(kData + "/" + c.file);
        ASSERT_EQ(o->rc, arc::kOk) << o->reason;
        EXPECT_EQ(Names(o->reader), c.names) << c.file;
    }
    TempDir t;
    // The flag means UTF-8 even where the bytes would also be valid CP932 (and vice versa the
    // same bytes without the flag are still UTF-8 because they are valid UTF-8).
    ZEntry flagged{.name = "\xE3\x81\x82.txt", .data = "x", .flags = 0x0800};
    ZEntry plain{.name = "\xE3\x81\x82\\b.txt", .data = "y"};
    // No name at all, and a control character: every row has a visible name.
    ZEntry none{.name = "", .data = "z"};
    ZEntry ctl{.name =
                   "a\x01"
                   "b",
               .data = "w"};
    auto o = OpenZip(t.File("n.zip", BuildZip({flagged, plain, none, ctl})));
    ASSERT_EQ(o->rc, arc::kOk);
    EXPECT_EQ(Names(o->reader), (std::vector<std::string>{"あ.txt", "あ/b.txt", "\\(unnamed)", "a\\x01b"}));
}

// ---------------------------------------------------------------------------------------------
// Attributes, types, times, ownership

TEST(ZipReader, AttributeTextFromDosBitsOrUnixMode) {
    auto dos = OpenZip(kData + "/dosattr.zip");
    ASSERT_EQ(dos->rc, arc::kOk);
    struct {
        const char* name;
        const char* attr;
        arc::EntryType type;
    } dcases[] = {{"readonly.txt", "RA", arc::EntryType::File},
                  {"hidden.txt", "HA", arc::EntryType::File},
                  {"system.txt", "S", arc::EntryType::File},
                  {"folder", "D", arc::EntryType::Folder},  // no "/": the attribute says so
                  {"plain.txt", "", arc::EntryType::File}};
    for (const auto& c : dcases) {
        bool seen = false;
        for (const auto& e : dos->reader.Entries()) {
            if (e.name != c.name) continue;
            seen = true;
            EXPECT_EQ(e.attr, c.attr) << c.name;
            EXPECT_EQ(e.type, c.type) << c.name;
            EXPECT_EQ(e.mode, 0u);
        }
        EXPECT_TRUE(seen) << c.name;
    }
    auto ux = OpenZip(kData + "/unix.zip");
    ASSERT_EQ(ux->rc, arc::kOk) << ux->reason;
    const auto& es = ux->reader.Entries();
    ASSERT_EQ(es.size(), 3u);
    EXPECT_EQ(es[0].name, "sub");
    EXPECT_EQ(es[0].attr, "D");
    EXPECT_EQ(es[0].type, arc::EntryType::Folder);
    EXPECT_EQ(es[1].attr, "");
    EXPECT_EQ(es[1].mode, 0640u);
    EXPECT_EQ(es[2].attr, "L");
    EXPECT_EQ(es[2].type, arc::EntryType::Symlink);
    EXPECT_EQ(es[2].linkTarget, "sub/file.txt");
    for (const auto& e : es) {
        EXPECT_NE(e.attr.substr(0, 1), "-");
        EXPECT_LE(e.attr.size(), 7u);
        EXPECT_EQ(e.osType, 3u);
    }
    // The UT field's exact time (2024-05-06 07:08:10 UTC) and the ux owner.
    EXPECT_TRUE(es[1].hasMtime);
    EXPECT_EQ(es[1].mtime, 1714979290);
    EXPECT_TRUE(ux->reader.Items()[1].hasUid);
    EXPECT_EQ(ux->reader.Items()[1].uid, 0u);

    // Unix modes without owner write, DOS folders with more bits, and the encryption mark.
    TempDir t;
    struct {
        std::uint16_t madeBy;
        std::uint32_t attr;
        std::uint16_t flags;
        const char* text;
    } made[] = {{0x0314, 0100444u << 16, 0, "R"},
                {0x0314, 040555u << 16, 0, "DR"},
                {0x0314, 0100644u << 16, 1, "E"},
                {0x1314, 0100400u << 16, 0, "R"},  // macOS
                {20, 0x31, 0, "DRA"},
                {20, 0x27, 1, "RHSAE"},
                {0x0314, 0, 0, ""}};  // Unix host without a mode: the DOS byte (none) counts
    std::vector<ZEntry> zs;
    for (std::size_t i = 0; i < std::size(made); ++i) {
        ZEntry z{.name = "e" + std::to_string(i),
                 .data = "",
                 .flags = made[i].flags,
                 .madeBy = made[i].madeBy,
                 .externalAttr = made[i].attr};
        zs.push_back(z);
    }
    auto o = OpenZip(t.File("a.zip", BuildZip(zs)));
    ASSERT_EQ(o->rc, arc::kOk);
    for (std::size_t i = 0; i < std::size(made); ++i) EXPECT_EQ(o->reader.Entries()[i].attr, made[i].text) << i;
}

TEST(ZipReader, SizesDatesAndTimesAreTheEntrysOwn) {
    TempDir t;
    ZEntry a{.name = "a.txt", .data = std::string(1000, 'a'), .method = 8};
    a.dosDate = ((2001 - 1980) << 9) | (1 << 5) | 1;
    a.dosTime = (11 << 11) | (33 << 5) | 31;  // 62 "seconds": passed on as stored
    // NTFS times: reserved, tag 1 with mtime/atime/ctime as FILETIME.
    std::string ntfs(4, '\0');
    Put16(ntfs, 1);
    Put16(ntfs, 24);
    Put64(ntfs, (1700000000ULL + 11644473600ULL) * 10000000ULL);
    Put64(ntfs, 0);
    Put64(ntfs, 0);
    a.centralExtra = Extra(0x000A, ntfs);
    // Without an exact time the MS-DOS one counts, unless it is no date at all.
    ZEntry b{.name = "b.txt", .data = "b"};
    b.dosDate = 0;
    auto o = OpenZip(t.File("d.zip", BuildZip({a, b})));
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    EXPECT_FALSE(o->reader.Entries()[1].hasMtime);
    EXPECT_EQ(o->reader.Entries()[1].dosDate, 0);
    const auto& e = o->reader.Entries()[0];
    EXPECT_EQ(e.size, 1000u);
    EXPECT_LT(e.packed, 100u);
    EXPECT_EQ(e.crc, Crc(a.data));
    EXPECT_EQ(e.dosDate, a.dosDate);
    EXPECT_EQ(e.dosTime, a.dosTime);
    EXPECT_TRUE(e.hasMtime);
    EXPECT_EQ(e.mtime, 1700000000);
}

// ---------------------------------------------------------------------------------------------
// Finding the directory: comments, junk, ZIP64

TEST(ZipReader, FindsTheDirectoryPastJunkCommentsAndFakeEndRecords) {
    TempDir t;
    ZEntry a{.name = "a.txt", .data = "alpha\n", .method = 8};
    ZEntry b{.name = "b.txt", .data = "bravo\n"};
    std::string fakeEnd = "PK\x05\x06";
    fakeEnd += std::string(18, '\x07');  // a record-shaped run of bytes that points nowhere
    struct {
        const char* label;
        ZOptions opt;
        std::uint64_t shift;
    } cases[] = {
        {"plain", {}, 0},
        {"stub, offsets not adjusted", {.junkBefore = std::string(3000, 'M')}, 3000},
        {"stub, offsets adjusted (SFX)", {.junkBefore = std::string(3000, 'M'), .offsetsCountJunk = true}, 0},
        {"junk after", {.junkAfter = std::string(500, '\0')}, 0},
        {"comment with a fake end record", {.comment = "see " + fakeEnd + " here"}, 0},
        {"junk after holding a fake end record", {.junkAfter = fakeEnd + "tail"}, 0},
        {"longest comment", {.comment = std::string(65535, 'c')}, 0},
        {"ZIP64 end records", {.zip64 = true}, 0},
        {"ZIP64 with a stub", {.junkBefore = "MZ-stub", .zip64 = true}, 7},
    };
    for (const auto& c : cases) {
        auto o = OpenZip(t.File("j.zip", BuildZip({a, b}, c.opt)));
        ASSERT_EQ(o->rc, arc::kOk) << c.label << ": " << o->reason;
        EXPECT_EQ(Names(o->reader), (std::vector<std::string>{"a.txt", "b.txt"})) << c.label;
        EXPECT_EQ(o->reader.Shift(), c.shift) << c.label;
        std::string out, why;
        EXPECT_EQ(DecodeByName(o->reader, "a.txt", out, why), arc::kOk) << c.label << ": " << why;
        EXPECT_EQ(out, "alpha\n");
        EXPECT_EQ(DecodeByName(o->reader, "b.txt", out, why), arc::kOk) << c.label << ": " << why;
        EXPECT_EQ(out, "bravo\n");
    }
}

// The last end record wins even when its comment runs past the end of the file, as in unzip,
// bsdtar and 7-Zip; an earlier, consistent record inside a stored member (here a whole ZIP kept
// in the ZIP) must not take its place.
TEST(ZipReader, AnEndRecordWithACutShortCommentIsStillTheArchives) {
    TempDir t;
    const std::string inner = BuildZip({{.name = "inner.txt", .data = "data"}});
    std::string outer =
        BuildZip({{.name = "packed.zip", .data = inner}, {.name = "p.txt", .data = "P"}}, {.comment = "ab"});
    outer.pop_back();  // the comment says two bytes; one is left
    auto o = OpenZip(t.File("cut.zip", outer));
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    EXPECT_EQ(Names(o->reader), (std::vector<std::string>{"packed.zip", "p.txt"}));
    std::string out, why;
    EXPECT_EQ(DecodeByName(o->reader, "p.txt", out, why), arc::kOk) << why;
    EXPECT_EQ(out, "P");
}

TEST(ZipReader, EmptyArchiveAndNonArchives) {
    TempDir t;
    auto empty = OpenZip(t.File("e.zip", BuildZip({})));
    EXPECT_EQ(empty->rc, arc::kOk) << empty->reason;
    EXPECT_TRUE(empty->reader.Entries().empty());
    EXPECT_TRUE(zip::LooksLikeZip(t.Path() + "/e.zip"));

    struct {
        const char* label;
        std::string bytes;
    } bad[] = {
        {"empty file", ""},
        {"text", "hello, this is not a zip archive at all\n"},
        {"only a local header", "PK\x03\x04" + std::string(40, '0')},
        {"end record only, directory claimed", std::string("PK\x05\x06\0\0\0\0\1\0\1\0\x2e\0\0\0\0\0\0\0\0\0", 22)}};
    for (const auto& c : bad) {
        std::string p = t.File("bad.zip", c.bytes);
        auto o = OpenZip(p);
        EXPECT_EQ(o->rc, arc::kErrFormat) << c.label;
        EXPECT_FALSE(o->reason.empty());
        EXPECT_FALSE(zip::LooksLikeZip(p)) << c.label;
    }
    auto missing = OpenZip(t.Path() + "/none.zip");
    EXPECT_EQ(missing->rc, arc::kErrOpen);
    auto folder = OpenZip(t.Path());
    EXPECT_EQ(folder->rc, arc::kErrOpen);
    // A FIFO with nobody writing: refused at once instead of waiting for a writer forever.
    const std::string fifo = t.Path() + "/pipe.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenZip(fifo)->rc, arc::kErrOpen);
    EXPECT_FALSE(zip::LooksLikeZip(fifo));
}

// ---------------------------------------------------------------------------------------------
// Split sets (split.z01, split.z02, split.zip from Info-ZIP's zip -s 64k): one listing, data that
// runs from one part into the next, and a missing part that fails only the members stored in it.

// What make_fixtures.sh puts into the split set's text.txt.
std::string SplitText() {
    std::string s;
    char line[64];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(line, sizeof line, "line %05d split archive text %03d\n", i, i * 7919 % 1000);
        s += line;
    }
    return s;
}

const char* const kSplitParts[] = {"split.z01", "split.z02", "split.zip"};

// The set copied into a folder of its own, less the parts named in `leaveOut`.
std::string CopySplitSet(const TempDir& t, const std::vector<std::string>& leaveOut = {}) {
    for (const char* part : kSplitParts)
        if (std::find(leaveOut.begin(), leaveOut.end(), part) == leaveOut.end())
            t.File(part, ReadFile(kData + "/" + part));
    return t.Path() + "/split.zip";
}

TEST(ZipSplit, ListsAndDecodesTheWholeSetFromItsLastPart) {
    TempDir t;
    auto o = OpenZip(CopySplitSet(t));
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    EXPECT_EQ(Names(o->reader), (std::vector<std::string>{"first.txt", "noise.bin", "text.txt", "last.txt"}));
    const std::vector<std::string> parts = o->reader.Parts();
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(parts[k], t.Path() + "/" + kSplitParts[k]);
    struct Want {
        const char* name;
        std::string bytes;  // empty: only size and CRC-32, which the reader checks
        std::uint64_t size;
    } wants[] = {
        {"first.txt", "first file, in the first part\n", 30},
        {"noise.bin", "", 120000},          // stored, from the first part into the second
        {"text.txt", SplitText(), 102000},  // deflate, from the second part into the last
        {"last.txt", "last file\n", 10},
    };
    for (const Want& w : wants) {
        std::string out, reason;
        EXPECT_EQ(DecodeByName(o->reader, w.name, out, reason), arc::kOk) << w.name << ": " << reason;
        EXPECT_EQ(out.size(), w.size) << w.name;
        if (!w.bytes.empty()) {
            EXPECT_EQ(out, w.bytes) << w.name;
        }
    }
}

TEST(ZipSplit, ASplitArchiveOfOnePartIsAPlainOneAfterItsMarker) {
    auto o = OpenZip(kData + "/split_one.zip");
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    EXPECT_EQ(Names(o->reader), (std::vector<std::string>{"first.txt", "last.txt"}));
    EXPECT_EQ(o->reader.Parts(), (std::vector<std::string>{kData + "/split_one.zip"}));
    std::string out, reason;
    EXPECT_EQ(DecodeByName(o->reader, "last.txt", out, reason), arc::kOk) << reason;
    EXPECT_EQ(out, "last file\n");
}

TEST(ZipSplit, AMissingPartFailsOnlyTheMembersStoredInIt) {
    struct Case {
        const char* missing;
        std::vector<std::string> failing;  // the rest decode
    } cases[] = {
        {"split.z01", {"first.txt", "noise.bin"}},
        {"split.z02", {"noise.bin", "text.txt"}},
    };
    for (const Case& c : cases) {
        TempDir t;
        auto o = OpenZip(CopySplitSet(t, {c.missing}));
        ASSERT_EQ(o->rc, arc::kOk) << c.missing << ": " << o->reason;
        for (const std::string& name : Names(o->reader)) {
            std::string out, reason;
            const int rc = DecodeByName(o->reader, name, out, reason);
            const bool fails = std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end();
            if (fails) {
                EXPECT_EQ(rc, arc::kErrMissingPart) << c.missing << " " << name << ": " << reason;
                EXPECT_NE(reason.find(c.missing), std::string::npos) << reason;
                EXPECT_TRUE(out.empty()) << c.missing << " " << name;
            } else {
                EXPECT_EQ(rc, arc::kOk) << c.missing << " " << name << ": " << reason;
            }
        }
    }
}

TEST(ZipSplit, EndRecordsThatNameOtherDisksNeedThoseParts) {
    // Archives of one part whose end records say otherwise, with no parts beside them.
    struct Case {
        const char* label;
        bool zip64;
        int disk, cdDisk;  // in the end record (or, with zip64, the locator's disk count)
        int openRc;
        const char* named;  // the part the reason names, if any
    } cases[] = {
        // The directory is said to start in split.z02, which is not there.
        {"directory in a missing part", false, 2, 1, arc::kErrMissingPart, "split.z02"},
        // The directory is here, the member in split.z01, which is not.
        {"member in a missing part", false, 2, 2, arc::kOk, "split.z01"},
        {"directory on a later disk than the end", false, 1, 2, arc::kErrMissingPart, nullptr},
        {"ZIP64 locator counting three disks", true, 0, 0, arc::kErrMissingPart, nullptr},
    };
    for (const Case& c : cases) {
        TempDir t;
        std::string bytes = BuildZip({ZEntry{.name = "a.txt", .data = "alpha"}}, {.zip64 = c.zip64});
        if (c.zip64) {
            bytes[bytes.rfind(std::string("PK\x06\x07", 4)) + 16] = 3;  // three disks in all
        } else {
            const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
            bytes[end + 4] = static_cast<char>(c.disk);
            bytes[end + 6] = static_cast<char>(c.cdDisk);
        }
        auto o = OpenZip(t.File("split.zip", bytes));
        ASSERT_EQ(o->rc, c.openRc) << c.label << ": " << o->reason;
        std::string reason = o->reason;
        if (o->rc == arc::kOk) {
            std::string out;
            EXPECT_EQ(DecodeByName(o->reader, "a.txt", out, reason), arc::kErrMissingPart) << c.label;
        }
        if (c.named) {
            EXPECT_NE(reason.find(c.named), std::string::npos) << c.label << ": " << reason;
        }
    }
}

TEST(ZipSplit, PartNamesFollowTheLastPartsLetterCase) {
    EXPECT_EQ(zip::SplitPartName("/d/x.zip", 0), "/d/x.z01");
    EXPECT_EQ(zip::SplitPartName("/d/X.ZIP", 8), "/d/X.Z09");
    EXPECT_EQ(zip::SplitPartName("/d/x.zip", 99), "/d/x.z100");
    EXPECT_EQ(zip::SplitPartName("/d.e/x", 0), "/d.e/x.z01");
}

TEST(ZipReader, ListingReadsOnlyTheCentralDirectory) {
    // Every member's local header and data are overwritten after building: the listing must
    // still be complete and exact, because it never looks there.
    TempDir t;
    std::vector<ZEntry> es;
    for (int i = 0; i < 50; ++i)
        es.push_back(ZEntry{.name = "f" + std::to_string(i), .data = std::string(100 + i, 'x')});
    std::string bytes = BuildZip(es);
    const std::size_t cd = bytes.rfind(std::string("PK\x01\x02", 4), bytes.find(std::string("PK\x05\x06", 4)));
    const std::size_t first = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(cd, std::string::npos);
    for (std::size_t i = 0; i < first; ++i) bytes[i] = '\xEE';
    auto o = OpenZip(t.File("cd.zip", bytes));
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    ASSERT_EQ(o->reader.Entries().size(), 50u);
    EXPECT_EQ(o->reader.Entries()[49].name, "f49");
    EXPECT_EQ(o->reader.Entries()[49].size, 149u);
    // ... and decoding then fails on the missing local header instead of trusting anything.
    CollectSink sink;
    std::string why;
    EXPECT_EQ(o->reader.Decode(3, sink, why), arc::kErrFormat);
    EXPECT_EQ(sink.calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile members

struct BadCase {
    const char* label;
    std::vector<ZEntry> entries;
    std::size_t index;  // the member to decode
    int expected;
    const char* word;  // a word of the reason
};

std::vector<BadCase> BadCases() {
    const std::string big(300000, 'z');
    std::vector<BadCase> v;
    {
        ZEntry e{.name = "crc", .data = "hello\n", .method = 8};
        e.crc = 0x12345678;
        v.push_back({"bad CRC", {e}, 0, arc::kErrData, "CRC"});
    }
    {
        ZEntry e{.name = "bomb", .data = big, .method = 8};
        e.size = 10;  // inflates to 300,000 bytes
        v.push_back({"deflate output beyond its declared size", {e}, 0, arc::kErrData, "記録されたサイズより長く"});
    }
    {
        ZEntry e{.name = "short", .data = "hello world", .method = 8};
        e.size = 100;
        v.push_back({"deflate output short of its declared size", {e}, 0, arc::kErrData, "短く"});
    }
    {
        ZEntry e{.name = "stored", .data = std::string(20, 's')};
        e.size = 10;
        v.push_back({"stored with sizes that differ", {e}, 0, arc::kErrData, "違います"});
    }
    {
        ZEntry e{.name = "trunc", .data = big, .method = 8};
        e.rawPacked = RawDeflate(big).substr(0, 200);
        e.method = 8;
        v.push_back({"deflate stream cut short", {e}, 0, arc::kErrData, "途中で終わっています"});
    }
    {
        ZEntry e{.name = "garbage", .data = "x", .method = 8};
        e.rawPacked = std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
        v.push_back({"deflate garbage", {e}, 0, arc::kErrData, "壊れています"});
    }
    {
        // Compressed against a preset history the member does not have: its first match reaches
        // back before the first byte.
        const std::string data(200, 'h');
        ZEntry e{.name = "far", .data = data, .method = 8};
        e.rawPacked = RawDeflate(data, std::string(300, 'h'));
        v.push_back({"deflate reaching before the member's start", {e}, 0, arc::kErrData, "壊れています"});
    }
    {
        ZEntry e{.name = "bz", .data = "x", .method = 12};
        e.rawPacked = "BZh9" + std::string(40, '\x31');
        v.push_back({"bzip2 garbage", {e}, 0, arc::kErrData, "bzip2"});
    }
    {
        ZEntry e{.name = "xz", .data = "x", .method = 95};
        e.rawPacked = std::string(
                          "\xFD"
                          "7zXZ\0",
                          6) +
                      std::string(30, 'q');
        v.push_back({"xz garbage", {e}, 0, arc::kErrData, "LZMA"});
    }
    {
        ZEntry e{.name = "lzma", .data = "x", .method = 14};
        // Version, properties size 5, then properties asking for a 4 GiB dictionary.
        e.rawPacked = std::string("\x09\x14\x05\x00\x5d\xff\xff\xff\xff", 9) + std::string(30, 'q');
        // A small member never gets more window than its size: the data is what fails.
        v.push_back({"LZMA with a huge dictionary for a small member", {e}, 0, arc::kErrData, "LZMA"});
        e.size = 0xF0000000;
        v.push_back({"LZMA with a huge dictionary and size", {e}, 0, arc::kErrUnsupported, "メモリ"});
    }
    {
        ZEntry e{.name = "zst", .data = "x", .method = 93};
        e.rawPacked = std::string("\x28\xB5\x2F\xFD", 4) + std::string(30, '\xFF');
        v.push_back({"zstd garbage", {e}, 0, arc::kErrData, "Zstandard"});
    }
    {
        ZEntry e{.name = "lm", .data = "abc"};
        e.localMethod = 8;
        v.push_back({"local method disagrees", {e}, 0, arc::kErrFormat, "ローカルヘッダー"});
    }
    {
        ZEntry e{.name = "ls", .data = "abc"};
        e.localSize = 2;
        v.push_back({"local size disagrees", {e}, 0, arc::kErrFormat, "ローカルヘッダー"});
    }
    {
        // The overlapping-entry bomb: every central header points at one local header.
        ZEntry kernel{.name = "k", .data = std::string(5000, 'k'), .method = 8};
        std::vector<ZEntry> es{kernel};
        for (int i = 0; i < 5; ++i) {
            ZEntry dup = kernel;
            dup.name = "k" + std::to_string(i);
            dup.shareWith = 0;
            es.push_back(dup);
        }
        v.push_back({"entries sharing one local header (first)", es, 0, arc::kErrFormat, "重なった項目"});
        v.push_back({"entries sharing one local header (copy)", es, 3, arc::kErrFormat, "重なった項目"});
    }
    {
        // Data that runs over the next member's local header.
        ZEntry a{.name = "a", .data = std::string(100, 'a')};
        a.packed = 200;
        a.size = 200;
        ZEntry b{.name = "b", .data = std::string(100, 'b')};
        v.push_back({"data running into the next member", {a, b}, 0, arc::kErrFormat, "重なって"});
    }
    {
        ZEntry a{.name = "a", .data = std::string(100, 'a')};
        a.packed = 5000;
        a.size = 5000;
        v.push_back({"data running into the directory", {a}, 0, arc::kErrFormat, "中央ディレクトリ"});
    }
    return v;
}

TEST(ZipReader, DamagedMembersFailWithAReasonAndNeverOverflow) {
    TempDir t;
    for (const BadCase& c : BadCases()) {
        auto o = OpenZip(t.File("bad.zip", BuildZip(c.entries)));
        ASSERT_EQ(o->rc, arc::kOk) << c.label << ": " << o->reason;
        CollectSink sink;
        std::string why;
        EXPECT_EQ(o->reader.Decode(c.index, sink, why), c.expected) << c.label << ": " << why;
        EXPECT_NE(why.find(c.word), std::string::npos) << c.label << ": " << why;
        EXPECT_LE(sink.bytes.size(), o->reader.Entries()[c.index].size) << c.label;
    }
}

TEST(ZipReader, ADamagedMemberLeavesTheOthersReadable) {
    TempDir t;
    ZEntry bad{.name = "bad", .data = "broken", .method = 8};
    bad.crc = 1;
    ZEntry good{.name = "good", .data = "fine\n", .method = 8};
    ZEntry kernel{.name = "k", .data = "kernel", .method = 8};
    ZEntry dup = kernel;
    dup.name = "k2";
    dup.shareWith = 2;
    auto o = OpenZip(t.File("mix.zip", BuildZip({bad, good, kernel, dup})));
    ASSERT_EQ(o->rc, arc::kOk);
    std::string out, why;
    EXPECT_EQ(DecodeByName(o->reader, "bad", out, why), arc::kErrData);
    EXPECT_EQ(DecodeByName(o->reader, "good", out, why), arc::kOk) << why;
    EXPECT_EQ(out, "fine\n");
}

TEST(ZipReader, DamagedDirectoriesAreRefusedWholeUnlessOnlyTheCountIsWrong) {
    TempDir t;
    ZEntry a{.name = "a.txt", .data = "alpha"};
    // The end record's count is wrong, the directory itself sound: read by the directory, with a note.
    struct {
        const char* label;
        std::string bytes;
        std::size_t listed;
    } wrongCount[] = {
        {"count larger than the directory holds", BuildZip({a}, {.declaredCount = 1000}), 1},
        {"count smaller than the headers", BuildZip({a, a, a}, {.declaredCount = 2}), 3},
    };
    for (const auto& c : wrongCount) {
        auto o = OpenZip(t.File("d.zip", c.bytes));
        ASSERT_EQ(o->rc, arc::kOk) << c.label << ": " << o->reason;
        EXPECT_EQ(o->reader.Entries().size(), c.listed) << c.label;
        EXPECT_NE(o->reader.Recovered().find("中央ディレクトリの終わりのレコードが間違っています"), std::string::npos)
            << c.label << ": " << o->reader.Recovered();
        EXPECT_TRUE(zip::LooksLikeZip(t.Path() + "/d.zip")) << c.label;  // CheckArchive agrees
    }
    {
        // A ZIP64 field too short for the values it must carry.
        ZEntry z = a;
        z.size = 0xFFFFFFFF;
        z.centralExtra = Extra(0x0001, std::string(4, '\0'));
        auto o = OpenZip(t.File("z.zip", BuildZip({z})));
        EXPECT_EQ(o->rc, arc::kErrFormat) << o->reason;
    }
    {
        // A wrong count over a directory that is not sound either (a header's signature broken).
        std::string bytes = BuildZip({a, a, a}, {.declaredCount = 1000});
        const std::size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
        ASSERT_NE(second, std::string::npos);
        bytes[second + 3] = '\x09';
        auto o = OpenZip(t.File("d.zip", bytes));
        EXPECT_EQ(o->rc, arc::kErrFormat) << o->reason;
        EXPECT_TRUE(o->reader.Entries().empty());
        EXPECT_TRUE(o->reader.Recovered().empty());
        EXPECT_FALSE(zip::LooksLikeZip(t.Path() + "/d.zip"));
    }
    // Every truncation of a small archive: an error or a listing, never a crash; no listed
    // member decodes to something unchecked.
    ZEntry b{.name = "b.txt", .data = std::string(3000, 'b'), .method = 8};
    const std::string whole = BuildZip({a, b}, {.comment = "note"});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        auto o = OpenZip(t.File("cut.zip", whole.substr(0, n)));
        if (o->rc != arc::kOk) {
            EXPECT_FALSE(o->reason.empty());
            continue;
        }
        for (std::size_t i = 0; i < o->reader.Entries().size(); ++i) {
            CollectSink sink;
            std::string why;
            if (o->reader.Decode(i, sink, why) == arc::kOk) {
                EXPECT_EQ(Crc(sink.bytes), o->reader.Entries()[i].crc);
            }
        }
    }
}

TEST(ZipReader, ExtraFieldsThatLieAreSurvived) {
    TempDir t;
    ZEntry a{.name = "a.txt", .data = "alpha"};
    // A block claiming more bytes than the field has, zero-type padding, and fields too short
    // for what their id promises.
    a.centralExtra = Extra(0, "") + Extra(0x5455, "\x01") + Extra(0x7875, "\x01\x09") + Extra(0x7075, "\x01") +
                     Extra(0x000A, std::string(6, '\0')) + std::string("\x55\x54\x58\x00\x01", 5);
    auto o = OpenZip(t.File("x.zip", BuildZip({a})));
    ASSERT_EQ(o->rc, arc::kOk) << o->reason;
    EXPECT_EQ(o->reader.Entries()[0].name, "a.txt");
    // The short UT field was not taken: the time is the MS-DOS one, 2023-04-05 12:34:56 local.
    struct tm tm {};
    tm.tm_year = 123;
    tm.tm_mon = 3;
    tm.tm_mday = 5;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    tm.tm_isdst = -1;
    EXPECT_TRUE(o->reader.Entries()[0].hasMtime);
    EXPECT_EQ(o->reader.Entries()[0].mtime, static_cast<std::int64_t>(mktime(&tm)));
    std::string out, why;
    EXPECT_EQ(DecodeByName(o->reader, "a.txt", out, why), arc::kOk) << why;
}

TEST(ZipReader, SymlinksWhoseTargetCannotBeReadAreListedAsFiles) {
    TempDir t;
    ZEntry link{.name = "l", .data = "target", .madeBy = 0x0314, .externalAttr = 0120777u << 16};
    ZEntry bad = link;
    bad.name = "bad";
    bad.crc = 7;
    ZEntry odd = link;
    odd.name = "odd";
    odd.method = 200;
    auto o = OpenZip(t.File("s.zip", BuildZip({link, bad, odd})));
    ASSERT_EQ(o->rc, arc::kOk);
    const auto& es = o->reader.Entries();
    EXPECT_EQ(es[0].type, arc::EntryType::Symlink);
    EXPECT_EQ(es[0].linkTarget, "target");
    EXPECT_EQ(es[1].type, arc::EntryType::File);
    EXPECT_EQ(es[2].type, arc::EntryType::File);
    CollectSink sink;
    std::string why;
    EXPECT_EQ(o->reader.Decode(2, sink, why), arc::kErrUnsupported);
}

}  // namespace
