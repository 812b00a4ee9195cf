#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LzhFormat.h"
#include "LzhTestUtil.h"
#include "support/LzhBuilder.h"

namespace {

using lzhtest::Data;
using lzhtest::Quote;
using lzhtest::TheLib;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;

int Extract(const std::string& archive, const std::string& dest, const std::vector<std::string>& members = {},
            std::string* out = nullptr) {
    std::string line = "x -d1 " + Quote(archive) + " " + Quote(dest) + " ";
    for (const auto& m : members) line += Quote(m) + " ";
    return TheLib().Command(line, out);
}

TEST(LzhExtract, JlhaArchivesAtEveryLevel) {
    for (const char* f : {"jlha_h0_lh5.lzh", "jlha_h1_lh6.lzh", "jlha_h2_lh7.lzh"}) {
        SCOPED_TRACE(f);
        TempDir t;
        std::string out;
        ASSERT_EQ(Extract(Data(f), t.Path() + "/out/", {}, &out), arc::kOk) << out;
        EXPECT_EQ(out, "");
        EXPECT_EQ(Tree(t / "out"), (std::vector<std::string>{"README.TXT", "gpl.txt", "表示", "表示/ソフト.txt"}));
        EXPECT_EQ(ReadFile(t / "out/README.TXT"), "ABC\n");
        EXPECT_EQ(ReadFile(t / "out/表示/ソフト.txt"), "hello from hyou\n");
        std::string gpl = ReadFile(t / "out/gpl.txt");
        EXPECT_EQ(gpl.size(), 3000u);
        EXPECT_NE(gpl.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    }
}

TEST(LzhExtract, NamedMembersAndPrint) {
    TempDir t;
    std::string out;
    EXPECT_EQ(Extract(Data("trail5c.lzh"), t.Path() + "/o/", {"表示/能.txt"}, &out), arc::kOk) << out;
    EXPECT_EQ(Tree(t / "o"), (std::vector<std::string>{"表示", "表示/能.txt"}));
    EXPECT_EQ(ReadFile(t / "o/表示/能.txt"), "nou\n");

    EXPECT_EQ(TheLib().Command("p " + Quote(Data("trail5c.lzh")) + " " + Quote("ソフト/表.txt"), &out, 640000), 0);
    EXPECT_EQ(out, "sofuto hyou\n");
    EXPECT_EQ(TheLib().Command("p " + Quote(Data("jlha_h2_lh7.lzh")) + " \"gpl.txt\"", &out, 101), arc::kErrBuffer);
    EXPECT_EQ(out.size(), 100u);
    // A damaged member prints as nothing.
    EXPECT_EQ(TheLib().Command("p " + Quote(Data("bad_data_crc.lzh")) + " \"crcfail.txt\"", &out), arc::kErrData);
    EXPECT_EQ(out, "");
}

TEST(LzhExtract, HostileNamesStayInside) {
    TempDir t;
    std::string dest = t.Path() + "/a/b/dest";
    std::string out;
    EXPECT_EQ(Extract(Data("traversal.lzh"), dest + "/", {}, &out), arc::kErrUnsafePath);
    EXPECT_NE(out.find("evil1"), std::string::npos);
    EXPECT_NE(out.find("ほかに 3 件の失敗"), std::string::npos);
    EXPECT_EQ(Tree(t.Path()), (std::vector<std::string>{"a", "a/b", "a/b/dest", "a/b/dest/good.txt"}));
}

TEST(LzhExtract, SymlinksNeverLeadOut) {
    TempDir t;
    std::string dest = t.Path() + "/d/dest";
    std::string out;
    EXPECT_EQ(Extract(Data("symlinks.lzh"), dest + "/", {}, &out), arc::kErrUnsafePath);
    // The inward link exists; the outward one was refused, so out/ is a real folder.
    char buf[64] = {};
    ASSERT_GT(readlink((dest + "/sub/in").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "../good.txt");
    struct stat st;
    ASSERT_EQ(lstat((dest + "/out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(stat((dest + "/out/x.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);  // no setuid from the archive
    EXPECT_EQ(access((t.Path() + "/outside").c_str(), F_OK), -1);
    EXPECT_EQ(access((t.Path() + "/d/outside").c_str(), F_OK), -1);
}

TEST(LzhExtract, ExistingLinkInTheDestinationIsNotFollowed) {
    TempDir t;
    std::string dest = t.Path() + "/dest";
    mkdir(dest.c_str(), 0755);
    mkdir((t.Path() + "/victim").c_str(), 0755);
    ASSERT_EQ(symlink((t.Path() + "/victim").c_str(), (dest + "/表示").c_str()), 0);
    std::string out;
    EXPECT_EQ(Extract(Data("jlha_h1_lh6.lzh"), dest + "/", {}, &out), arc::kErrUnsafePath);
    EXPECT_TRUE(Tree(t.Path() + "/victim").empty());
    EXPECT_EQ(ReadFile(dest + "/README.TXT"), "ABC\n");
}

TEST(LzhExtract, CrcErrorLeavesNoFile) {
    TempDir t;
    std::string out;
    EXPECT_EQ(Extract(Data("bad_data_crc.lzh"), t.Path() + "/o/", {}, &out), arc::kErrData);
    EXPECT_NE(out.find("crcfail.txt: CRC が一致しません"), std::string::npos) << out;
    EXPECT_EQ(Tree(t / "o"), std::vector<std::string>{"first.txt"});
    // Data running past the end of the file: neither a short file nor a temporary one.
    EXPECT_EQ(Extract(Data("bad_packed_size.lzh"), t.Path() + "/p/", {}, &out), arc::kErrFormat);
    EXPECT_EQ(Tree(t / "p"), std::vector<std::string>{"first.txt"});
}

TEST(LzhExtract, DamagedArchiveExtractsWhatWasListedAndFails) {
    TempDir t;
    std::string out;
    EXPECT_EQ(Extract(Data("bad_header_crc.lzh"), t.Path() + "/o/", {}, &out), arc::kErrFormat);
    EXPECT_EQ(Tree(t / "o"), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(Extract(Data("bad_header_crc.lzh"), t.Path() + "/n/", {"first.txt"}, &out), arc::kOk);
}

TEST(LzhExtract, RefusalsAndMisses) {
    TempDir t;
    std::string out;
    EXPECT_EQ(Extract(Data("level3.lzh"), "relative/", {}, &out), arc::kErrDestination);
    EXPECT_EQ(Extract(Data("level3.lzh"), "", {}, &out), arc::kErrDestination);
    EXPECT_EQ(Extract(Data("level3.lzh"), t.Path() + "/o/", {"nothere.txt", "emptydir"}, &out), arc::kErrNoMatch);
    EXPECT_NE(out.find("nothere.txt"), std::string::npos);
    EXPECT_EQ(Tree(t / "o"), std::vector<std::string>{"emptydir"});
    EXPECT_EQ(Extract(Data("no-such.lzh"), t.Path() + "/q/", {}, &out), arc::kErrOpen);
}

TEST(LzhExtract, UnsupportedMethodIsListedButRefused) {
    std::string corpus = std::string(TOVRA_CORPUS) + "/lzh/lhasa/unlha32__lh2.lzh";
    if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus not present";
    auto rows = TheLib().List(corpus);
    ASSERT_FALSE(rows.empty());
    EXPECT_STREQ(rows[0].Mode, "-lh2-");
    TempDir t;
    std::string out;
    EXPECT_EQ(Extract(corpus, t.Path() + "/o/", {}, &out), arc::kErrUnsupported);
    EXPECT_NE(out.find("圧縮方式「-lh2-」には対応していません"), std::string::npos);
    EXPECT_TRUE(Tree(t / "o").empty());
}

// LArc's -lz5-: a flag byte, then eight items, each a literal byte (bit set) or a two-byte match
// into the 4 KiB ring. 4,096 literal "A"s first fill the whole ring, whatever it held, so every
// match after them copies "A"s. The matches run for about 200 KB of compressed data, and the
// reader's 64 KiB buffer ends inside a two-byte match more than once: that request came back
// short, and lhasa's decoder took it for the end of the data.
TEST(LzhExtract, LongLz5MemberCrossesEveryReadBuffer) {
    std::string packed;
    for (int group = 0; group < 512; ++group) packed += '\xFF' + std::string(8, 'A');
    std::size_t size = 4096;
    std::uint32_t x = 7;
    for (int group = 0; group < 12000; ++group) {
        packed += '\0';
        for (int item = 0; item < 8; ++item) {
            x = x * 1103515245u + 12345u;
            packed += static_cast<char>(x >> 24);
            packed += static_cast<char>(x >> 16);  // low nibble: the length less three
            size += ((x >> 16) & 0x0F) + 3;
        }
    }
    ASSERT_GT(packed.size(), 3u * 65536u);
    const std::string original(size, 'A');
    std::string member = testsupport::StoredLzhMember(2, "lz5.bin", original, 1700000000u);
    member.resize(member.size() - original.size());  // the header alone
    member.replace(2, 5, "-lz5-");
    for (int i = 0; i < 4; ++i) member[7 + i] = static_cast<char>((packed.size() >> (8 * i)) & 0xFF);
    TempDir t;
    testsupport::WriteFile(t / "lz5.lzh", member + packed + std::string(1, '\0'));
    ASSERT_EQ(TheLib().List(t / "lz5.lzh").size(), 1u);
    std::string out;
    ASSERT_EQ(Extract(t / "lz5.lzh", t.Path() + "/o/", {}, &out), arc::kOk) << out;
    EXPECT_TRUE(ReadFile(t / "o/lz5.bin") == original);
}

}  // namespace
