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
    Kind kind;
    const char* exe;    // in tests/data
    const char* plain;  // the archive after its program, alone
};

const Program kPrograms[] = {
    {"Lzh", Kind::Lzh, "exe/lzh.exe", "lzh/jlha_h1_lh6.lzh"},
    {"LzhAfterMsDos", Kind::Lzh, "exe/dos_lzh.exe", "app/three.lzh"},
    {"Zip", Kind::Zip, "exe/zip.exe", "app/three.zip"},
    {"ZipOffsetsAdjusted", Kind::Zip, "exe/zip_adjusted.exe", "app/three.zip"},
    {"Cab", Kind::Cab, "exe/cab.exe", "cab/mszip.cab"},
    {"Arj", Kind::Arj, "exe/arj.exe", "arj/m1.arj"},
};

// The kind the program would serve the file as: the first that self-extracts and takes it.
int FirstTaker(const std::string& path) {
    for (Kind k : kAllKinds)
        if (Row(k).SelfExtracts && Library(k).Check(path) == 1) return static_cast<int>(k);
    return -1;
}

// Extracts everything and gives what was written (or the failure).
std::map<std::string, std::string> Extracted(Kind k, const std::string& archive, const std::string& dest) {
    std::string out;
    EXPECT_EQ(Library(k).Command(testsupport::ExtractLine(k, archive, dest), &out), 0) << archive << ": " << out;
    return hostile::Snapshot(dest);
}

class SelfExtracting : public ::testing::TestWithParam<Program> {};

TEST_P(SelfExtracting, FoundByTheLibraryOfItsKindFirst) {
    const Program& p = GetParam();
    EXPECT_EQ(FirstTaker(Data(p.exe)), static_cast<int>(p.kind));
}

TEST_P(SelfExtracting, ListsExtractsAndTestsAsTheArchiveAlone) {
    const Program& p = GetParam();
    const auto& lib = Library(p.kind);
    const std::string exe = Data(p.exe), plain = Data(p.plain);
    ASSERT_FALSE(lib.Names(plain).empty());
    EXPECT_EQ(lib.Names(exe), lib.Names(plain));
    EXPECT_EQ(lib.Count(exe), lib.Count(plain));

    testsupport::TempDir tmp("tovra-sfx");
    const auto fromExe = Extracted(p.kind, exe, tmp / "exe");
    const auto fromPlain = Extracted(p.kind, plain, tmp / "plain");
    EXPECT_FALSE(fromExe.empty());
    EXPECT_EQ(fromExe, fromPlain);

    std::string out;
    EXPECT_EQ(lib.Command(TestCommand(static_cast<std::int32_t>(p.kind), exe), &out), 0) << out;
}

// A program larger than the window each library scans from the start (LZH 256 KiB, ARJ 1 MiB):
// the archive is found where the program's headers say it ends.
TEST_P(SelfExtracting, FoundAfterAProgramLargerThanAnyWindow) {
    const Program& p = GetParam();
    testsupport::StubLayout large;
    large.sections = {{0x200, 0x100000}, {0x100200, 0x80000}};
    testsupport::TempDir tmp("tovra-sfx");
    const std::string exe =
        tmp.File("large.exe", testsupport::WindowsStub(large) + testsupport::ReadFile(Data(p.plain)));
    EXPECT_EQ(FirstTaker(exe), static_cast<int>(p.kind));
    EXPECT_EQ(Library(p.kind).Names(exe), Library(p.kind).Names(Data(p.plain)));
    EXPECT_EQ(Extracted(p.kind, exe, tmp / "exe"), Extracted(p.kind, Data(p.plain), tmp / "plain"));
}

INSTANTIATE_TEST_SUITE_P(Programs, SelfExtracting, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.label; });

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
