// UnZip32.so as the program uses it: loaded by file name, exports looked up by name, and the
// command lines the program sends: -p "archive" "member" into a 640,000-byte buffer, and
// -x "archive" "folder/" followed by quoted members, into a 2,000-byte buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "ZipBuilder.h"
#include "archiver.h"
#include "support/ArchiverLib.h"
#include "support/Files.h"

using namespace ziptest;
using testsupport::TempDir;
using testsupport::Tree;

namespace {

const std::string kData = ZIP_TEST_DATA;

using testsupport::Quote;

// The library as the program drives it, keeping the output text of its last command.
class Library : public testsupport::ArchiverLib {
public:
    Library() : ArchiverLib(testsupport::Kind::Zip) {}
    int Extract(const std::string& archive, const std::string& folder, const std::vector<std::string>& members = {}) {
        std::string line = "-x " + Quote(archive) + " " + Quote(folder) + " ";
        for (const auto& m : members) line += Quote(m) + " ";
        return Command(line, &output, 2000);
    }
    // As the viewer asks: the text up to the first NUL is the result.
    int Print(const std::string& archive, const std::string& member, std::uint32_t size = 640000) {
        return Command("-p " + Quote(archive) + " " + Quote(member), &output, size);
    }
    std::string output;
};

class ZipExports : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lib.Loaded()) << lib.Error(); }
    Library lib;
    TempDir tmp;
};

mode_t CurrentUmask() {
    mode_t m = umask(022);
    umask(m);
    return m;
}

std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

TEST_F(ZipExports, ListingRecordsCarryTheEntrysOwnValues) {
    const std::string arc = kData + "/methods.zip";
    EXPECT_EQ(lib.Check(arc), 1);
    EXPECT_EQ(lib.Count(arc), 5);
    auto rows = lib.Entries(arc);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(Text(rows[1].FileName, sizeof rows[1].FileName), "deflate.txt");
    EXPECT_EQ(rows[1].OriginalSize, 69700u);
    EXPECT_LT(rows[1].CompressedSize, 10000u);
    EXPECT_EQ(Text(rows[1].Mode, sizeof rows[1].Mode), "Deflate");
    EXPECT_EQ(Text(rows[3].Mode, sizeof rows[3].Mode), "LZMA");
    // 2024-05-06 07:08:10 as packed MS-DOS words.
    EXPECT_EQ(rows[1].Date, ((2024 - 1980) << 9) | (5 << 5) | 6);
    EXPECT_EQ(rows[1].Time, (7 << 11) | (8 << 5) | 5);
    EXPECT_EQ(rows[1].Ratio, rows[1].CompressedSize * 1000u / 69700u);

    // Folders without "/", attribute letters, encryption shown.
    auto cp = lib.Entries(kData + "/cp932.zip");
    ASSERT_EQ(cp.size(), 3u);
    EXPECT_EQ(Text(cp[0].FileName, sizeof cp[0].FileName), "表");
    EXPECT_EQ(Text(cp[0].Attribute, sizeof cp[0].Attribute), "DA");
    EXPECT_EQ(Text(cp[2].FileName, sizeof cp[2].FileName), "能/表.txt");
    auto enc = lib.Entries(kData + "/zipcrypto.zip");
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_EQ(Text(enc[0].Attribute, sizeof enc[0].Attribute), "E");

    // Not a ZIP archive, or no file at all.
    const std::string text = tmp / "not.zip";
    testsupport::WriteFile(text, "plain text, no archive here\n");
    EXPECT_EQ(lib.Check(text), 0);
    EXPECT_EQ(lib.Count(text), -1);
    EXPECT_EQ(lib.Open(text), 0u);
    EXPECT_EQ(lib.Open((tmp / "missing.zip")), 0u);
}

TEST_F(ZipExports, PrintGivesTheMemberOrAnEmptyText) {
    const std::string arc = kData + "/methods.zip";
    EXPECT_EQ(lib.Print(arc, "bzip2.txt"), 0);
    EXPECT_EQ(lib.output.size(), 69700u);
    EXPECT_EQ(lib.output.substr(0, 11), "line 00000 ");
    // Larger than the buffer: its beginning, and a result that says so.
    EXPECT_EQ(lib.Print(arc, "deflate.txt", 1000), 12);
    EXPECT_EQ(lib.output.size(), 999u);
    // Encrypted, unsupported, damaged or missing: nothing the viewer could show.
    EXPECT_EQ(lib.Print(kData + "/7z_aes.zip", "data.txt"), 7);
    EXPECT_EQ(lib.output, "");
    EXPECT_EQ(lib.Print(kData + "/7z_PPMd.zip", "data.txt"), 6);
    EXPECT_EQ(lib.output, "");
    EXPECT_EQ(lib.Print(arc, "nothing.txt"), 4);
    EXPECT_EQ(lib.output, "");
    ZEntry bad{.name = "bad.txt", .data = "some text\n", .method = 8};
    bad.crc = 99;
    const std::string damaged = tmp / "crc.zip";
    testsupport::WriteFile(damaged, BuildZip({bad}));
    EXPECT_EQ(lib.Print(damaged, "bad.txt"), 8);
    EXPECT_EQ(lib.output, "");
    // A member name with a quote, quoted the way the program quotes it.
    ZEntry q{.name = "say \"hi\".txt", .data = "hi\n"};
    const std::string quoted = tmp / "q.zip";
    testsupport::WriteFile(quoted, BuildZip({q}));
    EXPECT_EQ(lib.Print(quoted, "say \"hi\".txt"), 0);
    EXPECT_EQ(lib.output, "hi\n");
}

TEST_F(ZipExports, ExtractEverythingOrNamedMembersIntoANewFolder) {
    const std::string arc = kData + "/methods.zip";
    const std::string dest = tmp / "new/deeper/";
    EXPECT_EQ(lib.Extract(arc, dest), 0) << lib.output;
    EXPECT_EQ(lib.output, "");
    EXPECT_EQ(Tree(dest),
              (std::vector<std::string>{"bzip2.txt", "deflate.txt", "empty.txt", "lzma.txt", "stored.txt"}));
    const std::string text = testsupport::ReadFile(dest + "deflate.txt");
    EXPECT_EQ(text.size(), 69700u);
    EXPECT_EQ(testsupport::ReadFile(dest + "lzma.txt"), text);
    EXPECT_EQ(testsupport::ReadFile(dest + "stored.txt"), text.substr(0, 5000));
    struct stat st {};
    ASSERT_EQ(stat((dest + "deflate.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 69700);

    // Named members; one that is not there fails, the others are still extracted.
    const std::string dest2 = tmp / "named/";
    EXPECT_EQ(lib.Extract(arc, dest2, {"bzip2.txt", "missing.txt"}), 4);
    EXPECT_NE(lib.output.find("missing.txt"), std::string::npos) << lib.output;
    EXPECT_EQ(Tree(dest2), (std::vector<std::string>{"bzip2.txt"}));

    // A folder member takes what is below it, with CP932 names decoded.
    const std::string dest3 = tmp / "sjis/";
    EXPECT_EQ(lib.Extract(kData + "/cp932.zip", dest3, {"表"}), 0) << lib.output;
    EXPECT_EQ(Tree(dest3), (std::vector<std::string>{"表", "表/ソフト.txt"}));

    // Unix modes and exact times reach the files.
    const std::string dest4 = tmp / "unix/";
    EXPECT_EQ(lib.Extract(kData + "/unix.zip", dest4), 0) << lib.output;
    ASSERT_EQ(lstat((dest4 + "sub/file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1714979290);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~static_cast<unsigned>(CurrentUmask()));
    ASSERT_EQ(lstat((dest4 + "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A relative or empty destination is refused.
    EXPECT_EQ(lib.Extract(arc, "relative/"), 11);
    EXPECT_EQ(lib.Extract(arc, ""), 11);
}

TEST_F(ZipExports, FailedMembersDoNotStopTheOthersAndLeaveNoFile) {
    ZEntry good{.name = "good.txt", .data = "good\n", .method = 8};
    ZEntry crc{.name = "crc.txt", .data = std::string(5000, 'c'), .method = 8};
    crc.crc = 1;
    ZEntry bomb{.name = "bomb.txt", .data = std::string(100000, 'b'), .method = 8};
    bomb.size = 100;
    ZEntry odd{.name = "odd.txt", .data = "odd", .method = 6};
    ZEntry last{.name = "last.txt", .data = "last\n"};
    const std::string arc = tmp / "mixed.zip";
    testsupport::WriteFile(arc, BuildZip({good, crc, bomb, odd, last}));
    const std::string before = testsupport::ReadFile(arc);
    // An old file of a failing member's name survives untouched.
    const std::string dest = tmp / "out/";
    std::filesystem::create_directories(dest);
    testsupport::WriteFile(dest + "crc.txt", "old contents\n");
    EXPECT_EQ(lib.Extract(arc, dest), 8) << lib.output;
    EXPECT_NE(lib.output.find("crc.txt"), std::string::npos) << lib.output;
    EXPECT_NE(lib.output.find("ほかに"), std::string::npos) << lib.output;
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"crc.txt", "good.txt", "last.txt"}));
    EXPECT_EQ(testsupport::ReadFile(dest + "crc.txt"), "old contents\n");
    EXPECT_EQ(testsupport::ReadFile(dest + "last.txt"), "last\n");
    EXPECT_EQ(testsupport::ReadFile(arc), before);

    // Encrypted and unsupported members: nothing written for them.
    const std::string dest2 = tmp / "enc/";
    EXPECT_EQ(lib.Extract(kData + "/7z_aes.zip", dest2), 7);
    EXPECT_TRUE(Tree(dest2).empty());
    EXPECT_EQ(lib.Extract(kData + "/7z_PPMd.zip", dest2), 6);
    EXPECT_NE(lib.output.find("PPMd"), std::string::npos) << lib.output;
    EXPECT_TRUE(Tree(dest2).empty());
}

TEST_F(ZipExports, ASplitSetExtractsFromItsLastPart) {
    for (const char* part : {"split.z01", "split.z02", "split.zip"})
        testsupport::WriteFile(tmp / part, testsupport::ReadFile(kData + "/" + part));
    const std::string arc = tmp / "split.zip";
    const std::vector<std::string> names{"first.txt", "noise.bin", "text.txt", "last.txt"};
    EXPECT_EQ(lib.Check(arc), 1);
    EXPECT_EQ(lib.Count(arc), 4);
    EXPECT_EQ(lib.Names(arc), names);
    EXPECT_EQ(lib.Extract(arc, tmp / "out/"), 0) << lib.output;
    EXPECT_EQ(Tree(tmp / "out"), (std::vector<std::string>{"first.txt", "last.txt", "noise.bin", "text.txt"}));
    EXPECT_EQ(testsupport::ReadFile(tmp / "out/noise.bin").size(), 120000u);

    // Without its middle part: the members stored in it fail naming it, the others extract.
    std::filesystem::remove(tmp / "split.z02");
    EXPECT_EQ(lib.Count(arc), 4);
    EXPECT_EQ(lib.Extract(arc, tmp / "out2/"), 10);  // a missing part
    EXPECT_NE(lib.output.find("split.z02"), std::string::npos) << lib.output;
    EXPECT_EQ(Tree(tmp / "out2"), (std::vector<std::string>{"first.txt", "last.txt"}));
}

TEST_F(ZipExports, HostileNamesAndLinksStayInsideTheDestination) {
    const std::string root = tmp.Path();
    const std::string dest = tmp / "a/b/dest/";
    // traversal.zip: ../x, /x, C:\x, a/../../x, a\..\..\y refused; ok.txt written.
    EXPECT_EQ(lib.Extract(kData + "/traversal.zip", dest), 5) << lib.output;
    EXPECT_EQ(Tree(root), (std::vector<std::string>{"a", "a/b", "a/b/dest", "a/b/dest/ok.txt"}));

    // symlinks.zip: up -> ../.. and abs -> /etc refused; up/escape.txt lands in a real folder
    // named up; inside -> sub/file.txt made.
    const std::string dest2 = tmp / "links/";
    EXPECT_EQ(lib.Extract(kData + "/symlinks.zip", dest2), 5) << lib.output;
    EXPECT_EQ(Tree(dest2), (std::vector<std::string>{"inside", "sub", "sub/file.txt", "up", "up/escape.txt"}));
    struct stat st {};
    ASSERT_EQ(lstat((dest2 + "up").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(lstat((dest2 + "inside").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A link already in the destination is not written through.
    const std::string outside = tmp / "outside";
    std::filesystem::create_directories(outside);
    const std::string dest3 = tmp / "pre/";
    std::filesystem::create_directories(dest3);
    ASSERT_EQ(symlink(outside.c_str(), (dest3 + "up").c_str()), 0);
    EXPECT_NE(lib.Extract(kData + "/symlinks.zip", dest3, {"up/escape.txt"}), 0);
    EXPECT_TRUE(Tree(outside).empty());

    // The overlapping-entry bomb: refused, nothing written for it.
    ZEntry kernel{.name = "k", .data = std::string(50000, 'k'), .method = 8};
    std::vector<ZEntry> es{kernel};
    for (int i = 0; i < 20; ++i) {
        ZEntry dup = kernel;
        dup.name = "k" + std::to_string(i);
        dup.shareWith = 0;
        es.push_back(dup);
    }
    const std::string bomb = tmp / "bomb.zip";
    testsupport::WriteFile(bomb, BuildZip(es));
    const std::string dest4 = tmp / "bomb/";
    EXPECT_EQ(lib.Extract(bomb, dest4), 3) << lib.output;
    EXPECT_NE(lib.output.find("重なった項目"), std::string::npos) << lib.output;
    EXPECT_TRUE(Tree(dest4).empty());
}

}  // namespace
