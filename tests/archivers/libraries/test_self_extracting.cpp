// Self-extracting programs through the built libraries: each finds its archive after the Windows
// program in front of it (small stubs, an MS-DOS one, one larger than any window the libraries
// scan), lists and extracts it as the archive alone, and the first library in table order that
// takes the program is the one of its archive's kind. A program that holds no archive is taken
// by none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Hostile.h"
#include "archive/CommandLine.h"
#include "support/ArchiverLib.h"
#include "support/Files.h"
#include "support/WindowsStub.h"

namespace {

using testsupport::kAllKinds;
using testsupport::Kind;
using testsupport::Library;
using testsupport::Row;

std::string Data(const std::string& rel) { return std::string(TOVRA_TEST_DATA) + "/" + rel; }

struct Program {
    const char* label;
    const char* kind;   // the kind's name in the table
    const char* exe;    // in tests/data; empty: the program of stub.exe before `plain`
    const char* plain;  // the archive after its program, alone: in tests/data, or "corpus:" and its path there
};

const Program kPrograms[] = {
    {"Lzh", "LZH", "exe/lzh.exe", "lzh/jlha_h1_lh6.lzh"},
    {"LzhAfterMsDos", "LZH", "exe/dos_lzh.exe", "app/three.lzh"},
    {"Zip", "ZIP", "exe/zip.exe", "app/three.zip"},
    {"ZipOffsetsAdjusted", "ZIP", "exe/zip_adjusted.exe", "app/three.zip"},
    {"Cab", "CAB", "exe/cab.exe", "cab/mszip.cab"},
    {"Arj", "ARJ", "exe/arj.exe", "arj/m1.arj"},
    {"SevenZip", "7Z", "exe/7z.exe", "exe/plain.7z"},
    {"Rar4", "RAR", "", "corpus:rar/sharpcompress__Rar.rar"},
    {"Rar5", "RAR", "", "corpus:rar/libarchive__test_read_format_rar5_multiple_files.rar"},
};

// The kind of the table named so; false where the table has none (a kind not built here).
bool KindNamed(const char* name, Kind& out) {
    for (Kind k : kAllKinds)
        if (Row(k).Name == name) {
            out = k;
            return true;
        }
    return false;
}

std::string Plain(const Program& p) {
    const std::string rel = p.plain;
    return rel.rfind("corpus:", 0) == 0 ? std::string(TOVRA_CORPUS) + "/" + rel.substr(7) : Data(rel);
}

// The program's file: the fixture, or the stub and the archive written into `tmp`.
std::string Exe(const Program& p, const testsupport::TempDir& tmp) {
    if (*p.exe) return Data(p.exe);
    return tmp.File("setup.exe", testsupport::ReadFile(Data("exe/stub.exe")) + testsupport::ReadFile(Plain(p)));
}

// The kind the program would serve the file as: the first that self-extracts and takes it.
int FirstTaker(const std::string& path) {
    for (Kind k : kAllKinds)
        if (Row(k).SelfExtracts && Library(k).Check(path) == 1) return static_cast<int>(k);
    return -1;
}

// Extracts everything and gives what was written.
std::map<std::string, std::string> Extracted(Kind k, const std::string& archive, const std::string& dest) {
    std::string out;
    EXPECT_EQ(Library(k).Command(testsupport::ExtractLine(k, archive, dest), &out), 0) << archive << ": " << out;
    return hostile::Snapshot(dest);
}

class SelfExtracting : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!KindNamed(GetParam().kind, kind)) GTEST_SKIP() << "no " << GetParam().kind << " library in this build";
        if (!std::filesystem::exists(Plain(GetParam()))) GTEST_SKIP() << Plain(GetParam()) << " is not here";
    }
    Kind kind{};
    testsupport::TempDir tmp{"tovra-sfx"};
};

TEST_P(SelfExtracting, FoundByTheLibraryOfItsKindFirst) {
    EXPECT_EQ(FirstTaker(Exe(GetParam(), tmp)), static_cast<int>(kind));
}

TEST_P(SelfExtracting, ListsExtractsAndTestsAsTheArchiveAlone) {
    const auto& lib = Library(kind);
    const std::string exe = Exe(GetParam(), tmp), plain = Plain(GetParam());
    ASSERT_FALSE(lib.Names(plain).empty());
    EXPECT_EQ(lib.Names(exe), lib.Names(plain));
    EXPECT_EQ(lib.Count(exe), lib.Count(plain));

    const auto fromExe = Extracted(kind, exe, tmp / "exe");
    const auto fromPlain = Extracted(kind, plain, tmp / "plain");
    EXPECT_FALSE(fromExe.empty());
    EXPECT_EQ(fromExe, fromPlain);

    std::string out;
    EXPECT_EQ(lib.Command(TestCommand(static_cast<std::int32_t>(kind), exe), &out), 0) << out;
}

// A program larger than the window each library scans from the start (LZH 256 KiB, ARJ 1 MiB):
// the archive is found where the program's headers say it ends.
TEST_P(SelfExtracting, FoundAfterAProgramLargerThanAnyWindow) {
    testsupport::StubLayout large;
    large.sections = {{0x200, 0x100000}, {0x100200, 0x80000}};
    const std::string plain = Plain(GetParam());
    const std::string exe = tmp.File("large.exe", testsupport::WindowsStub(large) + testsupport::ReadFile(plain));
    EXPECT_EQ(FirstTaker(exe), static_cast<int>(kind));
    EXPECT_EQ(Library(kind).Names(exe), Library(kind).Names(plain));
    EXPECT_EQ(Extracted(kind, exe, tmp / "exe"), Extracted(kind, plain, tmp / "plain"));
}

// Program headers that lie (the hostile suite has them in front of every hand-built format; these
// are in front of each kind's real archive): the archive is still found in the window at the start.
TEST_P(SelfExtracting, FoundAfterAProgramWhoseHeadersLie) {
    testsupport::StubLayout huge;
    huge.sections = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
    huge.writeSections = false;
    testsupport::StubLayout many;
    many.declaredSections = 0xFFFF;
    std::string farPe = testsupport::WindowsStub();
    testsupport::PutLe(farPe, 0x3C, 0xFFFFFFF0u, 4);
    const std::string plain = Plain(GetParam());
    for (const std::string& stub : {testsupport::WindowsStub(huge), testsupport::WindowsStub(many), farPe}) {
        const std::string exe = tmp.File("lying.exe", stub + testsupport::ReadFile(plain));
        EXPECT_EQ(FirstTaker(exe), static_cast<int>(kind));
        EXPECT_EQ(Library(kind).Names(exe), Library(kind).Names(plain));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SelfExtracting, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.label; });

// A cabinet installer larger than the part of a file libmspack is let search (64 MiB): the
// cabinet after the program is found in that part, and read and decoded from the whole file.
TEST(SelfExtractingCab, FoundInAProgramLargerThanTheSearch) {
    testsupport::TempDir tmp("tovra-sfx");
    const std::string plain = Data("cab/mszip.cab");
    const std::string exe =
        tmp.File("setup.exe", testsupport::ReadFile(Data("exe/stub.exe")) + testsupport::ReadFile(plain));
    std::filesystem::resize_file(exe, 80u << 20);  // what follows the cabinet: a hole, read as zeros
    const auto& lib = Library(Kind::Cab);
    EXPECT_EQ(lib.Check(exe), 1);
    EXPECT_EQ(lib.Names(exe), lib.Names(plain));
    EXPECT_EQ(Extracted(Kind::Cab, exe, tmp / "exe"), Extracted(Kind::Cab, plain, tmp / "plain"));
    // A file of that size that does not start like a program is not searched at all.
    const std::string junk = tmp.File("junk.bin", "junk" + testsupport::ReadFile(plain));
    std::filesystem::resize_file(junk, 80u << 20);
    EXPECT_EQ(lib.Check(junk), 0);
}

// What bounds a decoder's memory looks at the archive after the program as at the archive alone.
TEST(SelfExtractingLimits, ADictionaryTooLargeIsRefusedAfterAProgramAsAlone) {
    Kind k{};
    const std::string plain = Data("7z/bigdict.7z");
    if (!KindNamed("7Z", k) || !std::filesystem::exists(plain)) GTEST_SKIP() << "no 7Z library or fixture here";
    testsupport::TempDir tmp("tovra-sfx");
    const std::string exe =
        tmp.File("setup.exe", testsupport::ReadFile(Data("exe/stub.exe")) + testsupport::ReadFile(plain));
    std::string alone, after;
    const int rc = Library(k).Command(testsupport::ExtractLine(k, plain, tmp / "a"), &alone);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(Library(k).Command(testsupport::ExtractLine(k, exe, tmp / "b"), &after), rc);
    EXPECT_EQ(after, alone);
}

TEST(SelfExtractingNone, AProgramAloneIsNoArchiveOfAnyKind) {
    testsupport::TempDir tmp("tovra-sfx");
    testsupport::StubLayout dos;
    dos.pe = false;
    dos.dosImage = 4096;
    for (const std::string& exe : {Data("exe/stub.exe"), tmp.File("dos.exe", testsupport::WindowsStub(dos))}) {
        for (Kind k : kAllKinds) {
            const auto& lib = Library(k);
            EXPECT_EQ(lib.Check(exe), 0) << Row(k).Name << " " << exe;
            EXPECT_EQ(lib.Count(exe), -1) << Row(k).Name << " " << exe;
            std::string out;
            EXPECT_NE(lib.Command(testsupport::ExtractLine(k, exe, tmp / "dest"), &out), 0) << Row(k).Name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "dest/README.TXT"));
}

}  // namespace
