// Cab32.so as the program uses it: loaded by file name, its exports looked up by name, and the
// extract command line the program sends ("-x" "archive" "folder/" then quoted members).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "CabTestUtil.h"
#include "archiver.h"
#include "support/ArchiverLib.h"

using namespace cabtest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;
using testsupport::WriteFile;

namespace {

// The library as the program drives it, keeping the output text of its last extraction.
class Library : public testsupport::ArchiverLib {
public:
    Library() : ArchiverLib(testsupport::Kind::Cab) {}
    // Runs the extract command as the program builds it; `members` are appended as given.
    int Extract(const std::string& archive, const std::string& folder, const std::string& members = "") {
        // `members` is joined on after a single space without further quoting, so a caller passes
        // names already quoted and ended with a space, such as "\"sub/big.txt\" ". An empty string
        // leaves a command with no member names, which extracts everything.
        return Command("-x " + testsupport::Quote(archive) + " " + testsupport::Quote(folder) + " " + members, &output,
                       2000);
    }
    std::string output;
};

class CabExports : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls into a library
    // that did not load.
    void SetUp() override { ASSERT_TRUE(lib.Loaded()) << lib.Error(); }
    Library lib;
};

TEST_F(CabExports, QueriesDescribeEachFile) {
    EXPECT_EQ(lib.Check(Fixture("mszip.cab")), 1);
    EXPECT_EQ(lib.Check(Fixture("README.md")), 0);
    EXPECT_EQ(lib.Count(Fixture("mszip.cab")), 2);
    // A file that is not a cabinet counts as -1, which callers can tell apart from a count of
    // files; Check gives 0 for the same file.
    EXPECT_EQ(lib.Count(Fixture("README.md")), -1);

    std::vector<TEntryInfo> rows = lib.Entries(Fixture("mszip.cab"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[1].FileName, "sub/big.txt");
    EXPECT_EQ(rows[1].OriginalSize, 70000u);
    EXPECT_GT(rows[1].CompressedSize, 0u);
    // The ratio is in thousandths of the original size, rounded down: 7,000 packed bytes out of
    // 70,000 would give 100. The ull suffix makes the multiplication 64-bit, so it cannot wrap
    // before the division.
    EXPECT_EQ(rows[1].Ratio, rows[1].CompressedSize * 1000ull / 70000u);
    // Cabinets keep a checksum for each data block and no CRC for a file, so this column stays 0.
    EXPECT_EQ(rows[1].Crc, 0u);
    EXPECT_STREQ(rows[1].Attribute, "A");
    EXPECT_STREQ(rows[1].Mode, "MSZIP");
    EXPECT_NE(rows[1].Date, 0);

    std::vector<TEntryInfo> lzx = lib.Entries(Corpus("libarchive/test_read_format_cab_3.cab"));
    ASSERT_EQ(lzx.size(), 4u);
    EXPECT_STREQ(lzx[2].FileName, "dir1/file1");
    // The number after the colon is the LZX window as a power of two: 18 stands for 262,144 bytes.
    EXPECT_STREQ(lzx[2].Mode, "LZX:18");
}

TEST_F(CabExports, CountCheckAndListingAgreeOnEveryCorpusCabinet) {
    int checked = 0;
    for (const char* sub : {"libarchive", "libmspack"}) {
        for (const auto& f : std::filesystem::directory_iterator(Corpus(sub))) {
            const std::string path = f.path().string();
            const int count = lib.Count(path);
            const int valid = lib.Check(path);
            HARC h = lib.Open(path);
            // Check and Open must accept exactly the same files; a zero handle means the cabinet
            // was refused, and Count must then be -1.
            EXPECT_EQ(valid != 0, h != 0) << path;
            if (!h) {
                EXPECT_EQ(count, -1) << path;
                continue;
            }
            // The cast is reached only for files that opened. A count of -1 here would turn into a
            // huge unsigned number and fail the comparison.
            EXPECT_EQ(static_cast<std::size_t>(count), lib.Entries(path).size()) << path;
            EXPECT_GT(count, 0) << path;
            EXPECT_EQ(lib.Close(h), 0);
            ++checked;
        }
    }
    // Without a minimum the test would also pass if the folders were empty or if every cabinet
    // were refused.
    EXPECT_GT(checked, 30);
}

TEST_F(CabExports, ExtractsEverythingIntoAFolderItCreates) {
    TempDir dir;
    // Neither new nor new/deeper exists yet, so the extraction has to create both levels.
    std::string dest = dir / "new/deeper/";
    EXPECT_EQ(lib.Extract(Fixture("mszip.cab"), dest), 0) << lib.output;
    EXPECT_EQ(lib.output, "");
    EXPECT_EQ(ReadFile(dest + "a.txt"), "hello world\n");
    EXPECT_EQ(ReadFile(dest + "sub/big.txt").size(), 70000u);
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "sub", "sub/big.txt"}));
}

TEST_F(CabExports, ExtractsOnlyTheNamedMembers) {
    TempDir dir;
    // The member is named with the slash form that the listing gives. Its parent folder sub is
    // still created, while a.txt is left out.
    EXPECT_EQ(lib.Extract(Fixture("stored.cab"), dir / "out/", "\"sub/big.txt\" "), 0) << lib.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"sub", "sub/big.txt"}));
    // A name that matches nothing is an error of its own, and the output has to repeat that name.
    EXPECT_EQ(lib.Extract(Fixture("stored.cab"), dir / "out2/", "\"nothing.txt\" "), arc::kErrNoMatch);
    EXPECT_NE(lib.output.find("nothing.txt"), std::string::npos) << lib.output;
}

TEST_F(CabExports, CP932NameIsWrittenAsItsUtf8Path) {
    TempDir dir;
    EXPECT_EQ(lib.Extract(Corpus("libarchive/test_read_format_cab_filename_cp932.cab"), dir / "o/"), 0) << lib.output;
    EXPECT_EQ(Tree(dir / "o"), (std::vector<std::string>{"表だよ", "表だよ/一覧表.txt", "表だよ/漢字.txt"}));
}

TEST_F(CabExports, HostileNamesAreRefusedAndNothingLeavesTheDestination) {
    for (const char* fixture : {"traversal.cab", "absolute.cab"}) {
        TempDir dir;
        // The destination lies two levels below the temporary folder, so a name that climbs out
        // still lands where the Tree check sees it: ../evil1.txt from a/b/ would appear as
        // a/evil1.txt.
        std::string dest = dir / "a/b/";
        // A file at this fixed path may be left from something else, so its absence is checked
        // only if it was absent before the extraction.
        bool absBefore = std::filesystem::exists("/tmp/tovra-abs1.txt");
        EXPECT_EQ(lib.Extract(Fixture(fixture), dest), arc::kErrUnsafePath) << fixture;
        EXPECT_FALSE(lib.output.empty());
        // Only ok.txt, and nothing beside or above the destination.
        EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"a", "a/b", "a/b/ok.txt"})) << fixture;
        if (!absBefore) {
            EXPECT_FALSE(std::filesystem::exists("/tmp/tovra-abs1.txt"));
        }
    }
}

TEST_F(CabExports, ADamagedFileNeverReplacesAnExistingOne) {
    TempDir dir;
    std::string dest = dir / "out/";
    std::filesystem::create_directories(dest);
    // The old file has the name of the damaged member, so any write made before the checksum
    // failure is known would show in its contents.
    WriteFile(dest + "bad.txt", "old contents");
    EXPECT_EQ(lib.Extract(Fixture("badsum.cab"), dest), arc::kErrData);
    EXPECT_NE(lib.output.find("bad.txt"), std::string::npos) << lib.output;
    // The command returns an error for the whole run, yet the intact member is still written.
    EXPECT_EQ(ReadFile(dest + "good.txt"), std::string(100, 'A'));
    EXPECT_EQ(ReadFile(dest + "bad.txt"), "old contents");
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"bad.txt", "good.txt"}));  // no temporary left
}

TEST_F(CabExports, AMissingPartFailsItsFilesAndTheOthersExtract) {
    TempDir dir;
    // Only the last part is copied. span.txt begins in an earlier cabinet and fails, while
    // tail.txt needs nothing but this one.
    WriteFile(dir / "set_c.cab", ReadFile(Fixture("set_c.cab")));
    std::string dest = dir / "out/";
    EXPECT_EQ(lib.Extract(dir / "set_c.cab", dest), arc::kErrMissingPart);
    EXPECT_NE(lib.output.find("set_b.cab"), std::string::npos) << lib.output;
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"tail.txt"}));

    // With every part beside it, the same command does it all.
    TempDir full;
    for (const char* p : {"set_a.cab", "set_b.cab", "set_c.cab"}) WriteFile(full / p, ReadFile(Fixture(p)));
    EXPECT_EQ(lib.Extract(full / "set_c.cab", full / "out/"), 0) << lib.output;
    EXPECT_EQ(ReadFile(full / "out/span.txt").size(), 300u);
}

TEST_F(CabExports, TheFirstCabinetOfASetExtractsTheWholeSet) {
    TempDir dir;
    for (const char* p : {"msz_a.cab", "msz_b.cab", "msz_c.cab"}) WriteFile(dir / p, ReadFile(Fixture(p)));
    const std::vector<std::string> names{"a1.txt", "a2.txt", "b1.txt", "b2.txt", "c1.txt"};
    EXPECT_EQ(lib.Count(dir / "msz_a.cab"), 5);
    EXPECT_EQ(lib.Names(dir / "msz_a.cab"), names);
    EXPECT_EQ(lib.Extract(dir / "msz_a.cab", dir / "out/"), 0) << lib.output;
    // The names are already in sorted order, so the same vector serves for the listing and for the
    // folder tree.
    EXPECT_EQ(Tree(dir / "out"), names);
    EXPECT_EQ(ReadFile(dir / "out/c1.txt").size(), 20000u);

    // Without its last cabinet: the files before it extract, the ones that need it fail, and
    // the result names the missing cabinet.
    std::filesystem::remove(dir / "msz_c.cab");
    // c1.txt is described only in the removed cabinet and drops out of the count. b1.txt and
    // b2.txt are still counted although their data is incomplete.
    EXPECT_EQ(lib.Count(dir / "msz_a.cab"), 4);
    EXPECT_EQ(lib.Extract(dir / "msz_a.cab", dir / "out2/"), arc::kErrMissingPart);
    EXPECT_NE(lib.output.find("msz_c.cab"), std::string::npos) << lib.output;
    // The failed b1.txt and b2.txt leave neither partial nor temporary files behind.
    EXPECT_EQ(Tree(dir / "out2"), (std::vector<std::string>{"a1.txt", "a2.txt"}));
}

TEST_F(CabExports, RefusesWhatItCannotDo) {
    TempDir dir;
    // The program never asks a CAB library to print or delete.
    EXPECT_EQ(lib.Command("-p " + testsupport::Quote(Fixture("stored.cab")) + " \"a.txt\""), arc::kErrCommand);
    // A relative destination would land wherever the program happens to run.
    EXPECT_EQ(lib.Extract(Fixture("stored.cab"), "relative/"), arc::kErrDestination);
    // The refusal has to come before any folder is created in the current directory.
    EXPECT_FALSE(std::filesystem::exists("relative"));
    EXPECT_EQ(lib.Extract(dir / "missing.cab", dir / "o/"), arc::kErrOpen);
    EXPECT_EQ(lib.Extract(Fixture("README.md"), dir / "o/"), arc::kErrFormat);
    EXPECT_NE(lib.output.find("CAB"), std::string::npos) << lib.output;
}

}  // namespace
