// UnTar32.so as the program uses it: the tar family's fixtures (tests/data/tar, README.md there)
// listed, printed, tested and extracted through the exports, and every extraction compared with
// what bsdtar and 7zz write.
#include "KindTest.h"

namespace {

using namespace kindtest;
using testsupport::Kind;

constexpr Kind kTar = Kind(akTar);

std::string Data(const std::string& name) { return std::string(TAR_DATA) + "/" + name; }

// Every sound fixture extracts to the same tree as bsdtar -xf and 7zz x give (7zz writes a hard
// link as a copy too; it is left out for the sparse pax form, which it reads as a plain file).
struct Fixture {
    const char* name;
    bool with7zz;
};
class TarCrossCheck : public ::testing::TestWithParam<Fixture> {};

TEST_P(TarCrossCheck, SameFilesAsBsdtarAnd7zz) {
    const Fixture f = GetParam();
    if (!HaveTool("bsdtar") || !HaveTool("7zz")) GTEST_SKIP() << "bsdtar or 7zz missing";
    int rc = -1;
    EXPECT_EQ(CompareWith(kTar, Data(f.name), "bsdtar -xf %a -C %d", rc), "") << f.name;
    EXPECT_EQ(rc, 0) << f.name;
    if (f.with7zz) {
        // 7zz unpacks a compressed tar in two steps only with -so, so it is given the tar itself.
        EXPECT_EQ(CompareWith(kTar, Data(f.name), "7zz x -snl -y -o%d %a", rc, false), "") << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TarCrossCheck,
                         ::testing::Values(Fixture{"ustar.tar", true}, Fixture{"ustar.tar.gz", false},
                                           Fixture{"ustar.tar.bz2", false}, Fixture{"ustar.txz", false},
                                           Fixture{"ustar.tar.zst", false}, Fixture{"pax_long.tar", true},
                                           Fixture{"gnu_long.tar", true}, Fixture{"sparse_gnu.tar", true},
                                           Fixture{"sparse_pax.tar", false}, Fixture{"eucjp.tar", true},
                                           Fixture{"cp932.tar", true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(TarLibrary, ListsEveryKindOfEntry) {
    const std::vector<TEntryInfo> list = testsupport::Library(kTar).Entries(Data("ustar.tar.gz"));
    std::map<std::string, const TEntryInfo*> by;
    for (const auto& e : list) by[e.FileName] = &e;
    ASSERT_TRUE(by.count("./docs/big.txt"));
    EXPECT_EQ(by["./docs/big.txt"]->OriginalSize, 70000u);
    EXPECT_STREQ(by["./docs/big.txt"]->Attribute, "R");
    EXPECT_STREQ(by["./docs/big.txt"]->Mode, "gzip");
    ASSERT_TRUE(by.count("./docs"));
    EXPECT_STREQ(by["./docs"]->Attribute, "D");
    ASSERT_TRUE(by.count("./docs/link.txt"));
    EXPECT_STREQ(by["./docs/link.txt"]->Attribute, "L");
    ASSERT_TRUE(by.count("./docs/日本語.txt"));
    // The hard link takes the size of the file it names.
    ASSERT_TRUE(by.count("./hard.txt"));
    EXPECT_EQ(by["./hard.txt"]->OriginalSize, 12u);
    // 2024-03-05 06:07:08 UTC, shown as local time: only the date is sure across zones.
    EXPECT_EQ(by["./a.txt"]->Date >> 9, 2024 - 1980);
}

TEST(TarLibrary, LegacyNamesThroughTheNameSurvey) {
    for (const char* f : {"eucjp.tar", "cp932.tar"}) {
        const auto names = Names(kTar, Data(f));
        EXPECT_TRUE(Listed(names, "./日本語.txt")) << f;
        EXPECT_TRUE(Listed(names, "./表示/ソフト.txt")) << f;
    }
}

TEST(TarLibrary, SingleCompressedFiles) {
    for (const char* f : {"note.txt.gz", "note.txt.bz2", "note.txt.xz", "note.txt.zst"}) {
        const auto names = Names(kTar, Data(f));
        ASSERT_EQ(names, std::vector<std::string>{"note.txt"}) << f;
        const Ran p = Print(kTar, Data(f), "note.txt");
        EXPECT_EQ(p.rc, 0) << f;
        EXPECT_EQ(p.text.c_str(), std::string("one compressed file\n")) << f;
        testsupport::TempDir dir;
        EXPECT_EQ(Extract(kTar, Data(f), dir.Path()).rc, 0) << f;
        EXPECT_EQ(testsupport::ReadFile(dir / "note.txt"), "one compressed file\n") << f;
    }
}

TEST(TarLibrary, APlainFileIsNoArchive) {
    testsupport::TempDir dir;
    const std::string plain = dir.File("plain.gz", "just text, not compressed\n");
    EXPECT_EQ(testsupport::Library(kTar).Check(plain), 0);
    EXPECT_EQ(testsupport::Library(kTar).Count(plain), -1);
    EXPECT_EQ(testsupport::Library(kTar).Check(Data("ustar.tar")), 1);
    EXPECT_EQ(testsupport::Library(kTar).Check(Data("note.txt.xz")), 1);
    EXPECT_EQ(testsupport::Library(kTar).Count(Data("ustar.tar")), 9);
}

TEST(TarLibrary, PrintAndTest) {
    const Ran p = Print(kTar, Data("ustar.tar.bz2"), "./docs/日本語.txt");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(std::string(p.text.c_str()), "日本語のテキスト\n");
    // A member behind the one printed first: the stream goes back to the start.
    EXPECT_EQ(std::string(Print(kTar, Data("ustar.tar.bz2"), "./a.txt").text.c_str()), "hello world\n");
    EXPECT_EQ(std::string(Print(kTar, Data("ustar.tar.bz2"), "./hard.txt").text.c_str()), "hello world\n");
    for (const char* f : {"ustar.tar", "ustar.tar.zst", "sparse_gnu.tar", "sparse_pax.tar"}) {
        const Ran t = TestCmd(kTar, Data(f));
        EXPECT_EQ(t.rc, 0) << f << ": " << t.text;
    }
}

TEST(TarLibrary, SpecialFilesAndHardLinksOutsideAreRefused) {
    testsupport::TempDir dir;
    const Ran r = Extract(kTar, Data("special.tar"), dir / "out");
    EXPECT_EQ(r.rc, ARCHIVER_UNSAFE_PATH) << r.text;
    EXPECT_NE(r.text.find("fifo: FIFO"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("（ほかに 3 件の失敗）"), std::string::npos) << r.text;
    EXPECT_EQ(testsupport::Tree(dir / "out"), (std::vector<std::string>{"good_link", "ok.txt"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "out/good_link"), "ok\n");
    // A copy, not a link: the two files are separate.
    struct stat a, b;
    ASSERT_EQ(::stat((dir / "out/good_link").c_str(), &a), 0);
    ASSERT_EQ(::stat((dir / "out/ok.txt").c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    // Each refused link with its own reason.
    const Ran t = TestCmd(kTar, Data("special.tar"));
    EXPECT_NE(
        t.text.find("out_link: ../../etc/passwd へのハードリンクですが、その先は解凍先の外なので書き出しませんでした"),
        std::string::npos)
        << t.text;
    EXPECT_NE(t.text.find("nowhere_link: missing.txt "
                          "へのハードリンクですが、書庫のそれより前にそのファイルがないので書き出しませんでした"),
              std::string::npos)
        << t.text;
}

TEST(TarLibrary, DamagedArchivesFailWithTheirReason) {
    for (const char* f : {"truncated.tar.gz", "badheader.tar"}) {
        testsupport::TempDir dir;
        const Ran r = Extract(kTar, Data(f), dir / "out");
        EXPECT_TRUE(r.rc == ARCHIVER_BAD_FORMAT || r.rc == ARCHIVER_BAD_DATA) << f << ": " << r.rc << " " << r.text;
        EXPECT_GT(r.text.size(), 5u) << f;
        // Nothing half-written: every file there is whole and named as listed.
        if (fs::exists(dir / "out")) {
            for (const std::string& file : testsupport::FilesBelow(dir / "out"))
                EXPECT_EQ(file.find(".tovra-"), std::string::npos) << f << ": " << file;
        }
        const Ran t = TestCmd(kTar, Data(f));
        EXPECT_NE(t.rc, 0) << f;
    }
    // The damaged header ends the listing: what came before it is listed and extracts.
    const auto names = Names(kTar, Data("badheader.tar"));
    EXPECT_EQ(names, std::vector<std::string>{"."});
}

TEST(TarLibrary, NamesAndLinksThatLeadOutAreRefused) {
    testsupport::TempDir dir;
    const std::string dest = dir / "box/dest";
    const Ran r = Extract(kTar, Data("traversal.tar"), dest);
    EXPECT_EQ(r.rc, ARCHIVER_UNSAFE_PATH) << r.text;
    // The three names and the two links; up/evil4.txt goes into a folder up of its own.
    EXPECT_NE(r.text.find("（ほかに 4 件の失敗）"), std::string::npos) << r.text;
    EXPECT_EQ(testsupport::Tree(dest), (std::vector<std::string>{"ok.txt", "up", "up/evil4.txt"}));
    EXPECT_FALSE(fs::is_symlink(dest + "/up"));
    EXPECT_EQ(testsupport::Tree(dir / "box"),
              (std::vector<std::string>{"dest", "dest/ok.txt", "dest/up", "dest/up/evil4.txt"}));
    EXPECT_FALSE(fs::exists("/tmp/tovra-evil2.txt"));
}

TEST(TarLibrary, NamedMembersInAnyOrder) {
    testsupport::TempDir dir;
    const Ran r = Extract(kTar, Data("ustar.txz"), dir.Path(), {"./empty.txt", "./docs/big.txt", "./a.txt"});
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(testsupport::ReadFile(dir / "a.txt"), "hello world\n");
    EXPECT_EQ(fs::file_size(dir / "docs/big.txt"), 70000u);
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_FALSE(fs::exists(dir / "hard.txt"));
}

}  // namespace
