// Cab32.so as the program uses it: loaded by file name, its exports looked up by name, and the
// extract command line the program sends ("-x" "archive" "folder/" then quoted members).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "CabTestUtil.h"
#include "archiver.h"

using namespace cabtest;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::Tree;
using testutil::WriteFile;

namespace {

class Library {
public:
    Library() {
        handle_ = dlopen(CAB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        command = reinterpret_cast<ArchiverCommandFn>(dlsym(handle_, "Cab"));
        open = reinterpret_cast<ArchiverOpenFn>(dlsym(handle_, "CabOpenArchive"));
        close = reinterpret_cast<ArchiverCloseFn>(dlsym(handle_, "CabCloseArchive"));
        check = reinterpret_cast<ArchiverCheckFn>(dlsym(handle_, "CabCheckArchive"));
        count = reinterpret_cast<ArchiverCountFn>(dlsym(handle_, "CabGetFileCount"));
        findFirst = reinterpret_cast<ArchiverFindFirstFn>(dlsym(handle_, "CabFindFirst"));
        findNext = reinterpret_cast<ArchiverFindNextFn>(dlsym(handle_, "CabFindNext"));
    }
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    bool Loaded() const {
        return handle_ && command && open && close && check && count && findFirst && findNext;
    }

    // Runs the extract command as the program builds it; `members` are appended as given.
    int Extract(const std::string& archive, const std::string& folder, const std::string& members = "") {
        std::string line = "-x \"" + archive + "\" \"" + folder + "\" " + members;
        char out[2000];
        std::memset(out, 'Z', sizeof out);
        int rc = command(nullptr, line.c_str(), out, 2000);
        output = std::string(out, strnlen(out, sizeof out));
        return rc;
    }

    ArchiverCommandFn command = nullptr;
    ArchiverOpenFn open = nullptr;
    ArchiverCloseFn close = nullptr;
    ArchiverCheckFn check = nullptr;
    ArchiverCountFn count = nullptr;
    ArchiverFindFirstFn findFirst = nullptr;
    ArchiverFindNextFn findNext = nullptr;
    std::string output;

private:
    void* handle_ = nullptr;
};

class CabExports : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lib.Loaded()) << dlerror(); }
    Library lib;
};

std::vector<TEntryInfo> List(Library& lib, const std::string& path) {
    std::vector<TEntryInfo> out;
    HARC h = lib.open(nullptr, path.c_str(), 0);
    if (!h) return out;
    TEntryInfo info;
    for (int rc = lib.findFirst(h, "*.*", &info); rc == 0; rc = lib.findNext(h, &info)) out.push_back(info);
    lib.close(h);
    return out;
}

TEST_F(CabExports, OnlyTheSevenFunctionsAreExported) {
    // A sample of internal names that must stay hidden.
    void* h = dlopen(CAB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    for (const char* hidden : {"_ZN3cab12CreateReaderEv", "_ZN3cab9CabFormatEv", "_ZN3arc10DecodeNameB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEENS_12NameEncodingE"})
        EXPECT_EQ(dlsym(h, hidden), nullptr) << hidden;
    dlclose(h);
}

TEST_F(CabExports, QueriesDescribeEachFile) {
    EXPECT_EQ(lib.check(Fixture("mszip.cab").c_str(), 0), 1);
    EXPECT_EQ(lib.check(Fixture("README.md").c_str(), 0), 0);
    EXPECT_EQ(lib.count(Fixture("mszip.cab").c_str()), 2);
    EXPECT_EQ(lib.count(Fixture("README.md").c_str()), -1);

    std::vector<TEntryInfo> rows = List(lib, Fixture("mszip.cab"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[1].FileName, "sub/big.txt");
    EXPECT_EQ(rows[1].OriginalSize, 70000u);
    EXPECT_GT(rows[1].CompressedSize, 0u);
    EXPECT_EQ(rows[1].Ratio, rows[1].CompressedSize * 1000ull / 70000u);
    EXPECT_EQ(rows[1].Crc, 0u);
    EXPECT_STREQ(rows[1].Attribute, "A");
    EXPECT_STREQ(rows[1].Mode, "MSZIP");
    EXPECT_NE(rows[1].Date, 0);

    std::vector<TEntryInfo> lzx = List(lib, Corpus("libarchive/test_read_format_cab_3.cab"));
    ASSERT_EQ(lzx.size(), 4u);
    EXPECT_STREQ(lzx[2].FileName, "dir1/file1");
    EXPECT_STREQ(lzx[2].Mode, "LZX:18");
}

TEST_F(CabExports, CountCheckAndListingAgreeOnEveryCorpusCabinet) {
    int checked = 0;
    for (const char* sub : {"libarchive", "libmspack"}) {
        for (const auto& f : std::filesystem::directory_iterator(Corpus(sub))) {
            const std::string path = f.path().string();
            const int count = lib.count(path.c_str());
            const int valid = lib.check(path.c_str(), 0);
            HARC h = lib.open(nullptr, path.c_str(), 0);
            EXPECT_EQ(valid != 0, h != 0) << path;
            if (!h) {
                EXPECT_EQ(count, -1) << path;
                continue;
            }
            EXPECT_EQ(static_cast<std::size_t>(count), List(lib, path).size()) << path;
            EXPECT_GT(count, 0) << path;
            EXPECT_EQ(lib.close(h), 0);
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

TEST_F(CabExports, ExtractsEverythingIntoAFolderItCreates) {
    TempDir dir;
    std::string dest = dir / "new/deeper/";
    EXPECT_EQ(lib.Extract(Fixture("mszip.cab"), dest), 0) << lib.output;
    EXPECT_EQ(lib.output, "");
    EXPECT_EQ(ReadFile(dest + "a.txt"), "hello world\n");
    EXPECT_EQ(ReadFile(dest + "sub/big.txt").size(), 70000u);
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "sub", "sub/big.txt"}));
}

TEST_F(CabExports, ExtractsOnlyTheNamedMembers) {
    TempDir dir;
    EXPECT_EQ(lib.Extract(Fixture("stored.cab"), dir / "out/", "\"sub/big.txt\" "), 0) << lib.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"sub", "sub/big.txt"}));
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
        std::string dest = dir / "a/b/";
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
    WriteFile(dest + "bad.txt", "old contents");
    EXPECT_EQ(lib.Extract(Fixture("badsum.cab"), dest), arc::kErrData);
    EXPECT_NE(lib.output.find("bad.txt"), std::string::npos) << lib.output;
    EXPECT_EQ(ReadFile(dest + "good.txt"), std::string(100, 'A'));
    EXPECT_EQ(ReadFile(dest + "bad.txt"), "old contents");
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"bad.txt", "good.txt"}));  // no temporary left
}

TEST_F(CabExports, AMissingPartFailsItsFilesAndTheOthersExtract) {
    TempDir dir;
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

TEST_F(CabExports, RefusesWhatItCannotDo) {
    TempDir dir;
    char out[2000];
    // The program never asks a CAB library to print or delete.
    std::string print = "-p \"" + Fixture("stored.cab") + "\" \"a.txt\"";
    EXPECT_EQ(lib.command(nullptr, print.c_str(), out, sizeof out), arc::kErrCommand);
    // A relative destination would land wherever the program happens to run.
    EXPECT_EQ(lib.Extract(Fixture("stored.cab"), "relative/"), arc::kErrDestination);
    EXPECT_FALSE(std::filesystem::exists("relative"));
    EXPECT_EQ(lib.Extract(dir / "missing.cab", dir / "o/"), arc::kErrOpen);
    EXPECT_EQ(lib.Extract(Fixture("README.md"), dir / "o/"), arc::kErrFormat);
    EXPECT_NE(lib.output.find("CAB"), std::string::npos) << lib.output;
}

}  // namespace
