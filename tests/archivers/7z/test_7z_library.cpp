// Un7z32.so as the program uses it: the 7z fixtures (tests/data/7z, README.md there) listed,
// printed, tested and extracted through the exports, and every extraction compared with what 7zz
// and bsdtar write.
#include "KindTest.h"
#include "SevenZipFormat.h"

namespace {

using namespace kindtest;
using testsupport::Kind;

constexpr Kind k7z = Kind(ak7z);

std::string Data(const std::string& name) { return std::string(SEVENZ_DATA) + "/" + name; }

class SevenZipCrossCheck : public ::testing::TestWithParam<const char*> {};

// CompareWith returns the differences as text, so an empty string means that both sides wrote the
// same files. Both tools must be present, or neither comparison runs.
TEST_P(SevenZipCrossCheck, SameFilesAs7zzAndBsdtar) {
    const std::string f = GetParam();
    if (!HaveTool("bsdtar") || !HaveTool("7zz")) GTEST_SKIP() << "bsdtar or 7zz missing";
    // Starts at -1, so that a return code that was never set cannot pass for the 0 expected below.
    int rc = -1;
    EXPECT_EQ(CompareWith(k7z, Data(f), "7zz x -y -o%d %a", rc), "") << f;
    EXPECT_EQ(rc, 0) << f;
    // bsdtar reads no volume set.
    if (f.find(".001") == std::string::npos) {
        EXPECT_EQ(CompareWith(k7z, Data(f), "bsdtar -xf %a -C %d", rc), "") << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SevenZipCrossCheck,
                         ::testing::Values("lzma.7z", "lzma2.7z", "ppmd.7z", "bcj.7z", "bcj2.7z", "deflate.7z",
                                           "bzip2.7z", "solid.7z", "volumes.7z.001"),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so volumes.7z.001 becomes volumes_7z_001. Names
                             // must also stay distinct after this replacement when a fixture is
                             // added.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(SevenZipLibrary, ListsFoldersEmptyFilesAndJapaneseNames) {
    const auto names = Names(k7z, Data("solid.7z"));
    for (const char* n :
         {"docs", "empty_dir", "日本語", "empty.txt", "a.txt", "code.bin", "docs/big.txt", "日本語/テスト.txt"})
        EXPECT_TRUE(Listed(names, n)) << n;
    // Eight is exactly the number of names looked up above, folders and the empty file included,
    // so an extra or doubled entry would fail here.
    EXPECT_EQ(testsupport::Library(k7z).Count(Data("solid.7z")), 8);
    EXPECT_EQ(testsupport::Library(k7z).Check(Data("volumes.7z.001")), 1);
    // Check answers 0 for a file of another format, here a tar, and 1 for a 7z, even when only the
    // first volume of a set is named.
    EXPECT_EQ(testsupport::Library(k7z).Check(std::string(TAR_DATA) + "/ustar.tar"), 0);
}

TEST(SevenZipLibrary, PrintGoesBackForAMemberAlreadyPassed) {
    for (const char* f : {"solid.7z", "volumes.7z.001"}) {
        // Passing through c_str() ends the text at its first NUL, so bytes after it do not take
        // part in the comparison.
        EXPECT_EQ(std::string(Print(k7z, Data(f), "日本語/テスト.txt").text.c_str()), "日本語のテキスト\n") << f;
        EXPECT_EQ(std::string(Print(k7z, Data(f), "a.txt").text.c_str()), "hello world\n") << f;
    }
    EXPECT_EQ(TestCmd(k7z, Data("bcj2.7z")).rc, 0);
}

TEST(SevenZipLibrary, EncryptedMembersAreRefusedAndTheOthersComeOut) {
    testsupport::TempDir dir;
    const Ran r = Extract(k7z, Data("mixed.7z"), dir.Path());
    // One refused member decides the result of the whole command, but it does not stop the run:
    // the readable members are checked on disk below, and the encrypted one must leave no file
    // behind.
    EXPECT_EQ(r.rc, ARCHIVER_UNSUPPORTED) << r.text;
    EXPECT_NE(r.text.find("暗号化されています。7z の暗号化には、このライブラリは対応していません"), std::string::npos)
        << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "a.txt"), "hello world\n");
    EXPECT_EQ(fs::file_size(dir / "docs/big.txt"), 20000u);
    EXPECT_FALSE(fs::exists(dir / "日本語/テスト.txt"));
    // Every encrypted member is named; the password switch is refused outright.
    const Ran t = TestCmd(k7z, Data("encrypted.7z"));
    EXPECT_EQ(t.rc, ARCHIVER_UNSUPPORTED);
    EXPECT_NE(t.text.find("7Z: docs/big.txt: 暗号化されています。"), std::string::npos) << t.text;
    // The switch fails as a bad command, a different code from the one for encrypted data, so a
    // caller can tell a refused switch from a refused archive.
    EXPECT_EQ(Command(k7z, "x -psecret " + testsupport::Quote(Data("encrypted.7z")) + " " +
                               testsupport::Quote(dir.Path() + "/"))
                  .rc,
              ARCHIVER_BAD_COMMAND);
    // Encrypted headers: nothing can be listed, and the reason says why.
    const Ran h = Extract(k7z, Data("encrypted_headers.7z"), dir / "h");
    EXPECT_EQ(h.rc, ARCHIVER_UNSUPPORTED) << h.text;
    EXPECT_NE(h.text.find("ヘッダーが暗号化されています。7z の暗号化"), std::string::npos) << h.text;
    EXPECT_EQ(testsupport::Library(k7z).Check(Data("encrypted_headers.7z")), 1);
}

TEST(SevenZipLibrary, DamageFailsWithItsReason) {
    for (const char* f : {"truncated.7z", "flipped.7z"}) {
        testsupport::TempDir dir;
        const Ran r = Extract(k7z, Data(f), dir / "out");
        // Where the damage is noticed decides between the two codes, in the structure or in the
        // data, so either is accepted; a reason in the text is required in both cases.
        EXPECT_TRUE(r.rc == ARCHIVER_BAD_FORMAT || r.rc == ARCHIVER_BAD_DATA) << f << ": " << r.rc << " " << r.text;
        EXPECT_GT(r.text.size(), 5u) << f;
        // The output folder need not exist when extraction fails early. If it does, no file with
        // .tovra- in its name may remain in it after the failure.
        if (fs::exists(dir / "out")) {
            for (const std::string& file : testsupport::FilesBelow(dir / "out"))
                EXPECT_EQ(file.find(".tovra-"), std::string::npos) << f << ": " << file;
        }
        EXPECT_NE(TestCmd(k7z, Data(f)).rc, 0) << f;
    }
}

TEST(SevenZipLibrary, DecoderMemoryIsBoundedByTheCoderProperties) {
    for (const char* f : {"bigdict.7z", "bigdict15.7z"}) {
        testsupport::TempDir dir;
        const Ran r = Extract(k7z, Data(f), dir.Path());
        EXPECT_EQ(r.rc, ARCHIVER_UNSUPPORTED) << f << ": " << r.text;
        EXPECT_NE(r.text.find("が必要ですが、このライブラリの上限は 1024 MiB です"), std::string::npos) << r.text;
        // The refusal has to come before anything is written, so not even an empty file or folder
        // may appear.
        EXPECT_TRUE(testsupport::Tree(dir.Path()).empty()) << f;
        // Still a 7z: the program lists it and shows the reason, rather than calling it no archive.
        EXPECT_EQ(testsupport::Library(k7z).Check(Data(f)), 1) << f;
    }
    // Below the bound the same coder decodes: a limit of 4 GiB takes the 1.5 GiB dictionary.
    auto reader = sevenzip::CreateReader(larc::Limits{.memory = 4ull << 30});
    std::string why;
    // The same file was refused above: its 1536 MiB exceed the library's 1024 MiB but not the 4096
    // MiB given to this reader, so the limit alone makes the difference.
    ASSERT_EQ(reader->Open(Data("bigdict15.7z"), why), arc::kOk) << why;
}

TEST(SevenZipLibrary, HeaderCountsNoHeaderCanHoldAreRefusedBeforeLibarchiveAllocates) {
    testsupport::TempDir dir;
    const Ran r = Extract(k7z, Data("headerbomb.7z"), dir.Path());
    EXPECT_EQ(r.rc, ARCHIVER_BAD_FORMAT) << r.text;
    EXPECT_NE(r.text.find("7z のヘッダーが壊れています（ヘッダーの大きさを超える数の"), std::string::npos) << r.text;
    // Unlike the oversized dictionaries, which still count as 7z, a header with impossible counts
    // makes Check answer 0.
    EXPECT_EQ(testsupport::Library(k7z).Check(Data("headerbomb.7z")), 0);
}

TEST(SevenZipLibrary, NoMemberReplacesAVolumeOfTheSet) {
    if (!HaveTool("7zz")) GTEST_SKIP() << "7zz missing";
    testsupport::TempDir dir;
    // A member named like the set's second volume, extracted beside the volumes.
    fs::create_directories(dir / "src");
    std::string noise;
    std::uint32_t x = 5;
    // The unsigned 32-bit arithmetic wraps, so the sequence from seed 5 is the same on each run;
    // the top byte of each step is used.
    for (int i = 0; i < 30000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    testsupport::WriteFile(dir / "src/v.7z.002", noise);
    testsupport::WriteFile(dir / "src/ok.txt", "ok\n");
    // -mx=0 stores without compressing, so the 30000 bytes of noise exceed one volume of 20000 and
    // a second volume, v.7z.002, must come into being beside src.
    ASSERT_EQ(Shell("cd '" + dir / "src" + "' && 7zz a -mx=0 -v20000 '" + dir / "v.7z" + "' v.7z.002 ok.txt"), 0);
    const std::string second = testsupport::ReadFile(dir / "v.7z.002");
    // An empty string here would let the comparison after the extraction succeed without a second
    // volume to protect.
    ASSERT_FALSE(second.empty());
    const Ran r = Extract(k7z, dir / "v.7z.001", dir.Path());
    // Extracting into the volumes' own folder makes the member v.7z.002 collide with the volume
    // being read. It is refused with an error, the volume keeps its bytes, and ok.txt still comes
    // out.
    EXPECT_EQ(r.rc, ARCHIVER_CANNOT_WRITE) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "v.7z.002"), second);
    EXPECT_EQ(testsupport::ReadFile(dir / "ok.txt"), "ok\n");
}

TEST(SevenZipLibrary, AMissingVolumeFails) {
    testsupport::TempDir dir;
    // The first volume alone: the set's headers are in the last one.
    fs::copy_file(Data("volumes.7z.001"), dir / "volumes.7z.001");
    const Ran r = Extract(k7z, dir / "volumes.7z.001", dir / "out");
    // Only failure is required, not a particular code, along with a text long enough to hold a
    // reason.
    EXPECT_NE(r.rc, 0);
    EXPECT_GT(r.text.size(), 5u);
}

}  // namespace
