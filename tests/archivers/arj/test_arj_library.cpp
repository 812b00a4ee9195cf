// UnArj32j.so as the program uses it: loaded with dlopen, driven through its seven exports with
// the program's own command lines, and its extractions compared with `arj x` and `7zz x`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ArjTestUtil.h"
#include "Names.h"
#include "archive/CommandLine.h"
#include "archive/TEntryRow.h"
#include "archiver.h"
#include "support/ArchiverLib.h"

using arjtest::Data;
namespace fs = std::filesystem;

namespace {

const testsupport::ArchiverLib& Lib() { return testsupport::Library(testsupport::Kind::Arj); }

struct Ran {
    int rc;
    std::string text;
};

Ran Command(const std::string& line, std::uint32_t size = 2000) {
    std::string text;
    const int rc = Lib().Command(line, &text, size);
    return Ran{rc, text};
}

// What the program sends to extract: the template, then the quoted members each with a blank.
Ran Extract(const std::string& archive, const std::string& dest, const std::vector<std::string>& members = {}) {
    return Command(ExtractCommand(akArj, archive, dest + "/") + MemberList(members));
}

// A tree as path -> content ("<dir>" for folders); symlinks are left out. Reference tools write
// the stored bytes as names, so their paths go through the same name rules as the library's.
std::map<std::string, std::string> Snapshot(const std::string& root, bool decodeNames) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) continue;
        std::string rel = it->path().lexically_relative(root).string();
        if (decodeNames) rel = arc::DecodeName(rel);
        out[rel] = it->is_directory() ? "<dir>" : testsupport::ReadFile(it->path().string());
        // A stored "DIR\FILE.TXT" is one flat file to the tools; decoded, it implies its folder.
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            out[rel.substr(0, slash)] = "<dir>";
    }
    return out;
}

// The paths present in one tree but not the other, or with other content.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out += " " + k;
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += " +" + k;
    return out;
}

int Shell(const std::string& cmd) { return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()); }

bool HaveTool(const char* name) { return Shell(std::string("command -v ") + name) == 0; }

std::vector<TEntryInfo> List(const std::string& path) { return Lib().Entries(path); }

const TEntryInfo* Find(const std::vector<TEntryInfo>& list, const std::string& name) {
    for (const auto& e : list)
        if (name == e.FileName) return &e;
    return nullptr;
}

class ArjLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Lib().Loaded()) << Lib().Error(); }
};

}  // namespace

TEST_F(ArjLibrary, CheckAndCountEveryFixture) {
    for (const char* f : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj", "jp.arj", "garbled.arj", "dos.arj",
                          "vol.arj", "traversal.arj"}) {
        SCOPED_TRACE(f);
        EXPECT_NE(Lib().Check(Data(f)), 0);
        int n = Lib().Count(Data(f));
        EXPECT_GT(n, 0);
        EXPECT_EQ(static_cast<std::size_t>(n), List(Data(f)).size());
    }
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "plain.arj", "not an archive at all");
    EXPECT_EQ(Lib().Check((dir / "plain.arj")), 0);
    EXPECT_EQ(Lib().Count((dir / "plain.arj")), -1);
    EXPECT_EQ(Lib().Open((dir / "plain.arj")), 0u);
    EXPECT_EQ(Lib().Check((dir / "absent.arj")), 0);
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(mkfifo((dir / "pipe.arj").c_str(), 0600), 0);
    EXPECT_EQ(Lib().Check((dir / "pipe.arj")), 0);
    EXPECT_EQ(Lib().Count((dir / "pipe.arj")), -1);
    EXPECT_EQ(Lib().Check(dir.Path()), 0);
}

TEST_F(ArjLibrary, EntryRecords) {
    auto m1 = List(Data("m1.arj"));
    const TEntryInfo* text = Find(m1, "text.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->OriginalSize, 54727u);
    EXPECT_STREQ(text->Mode, "Method1");
    EXPECT_EQ(text->Ratio, text->CompressedSize * 1000u / text->OriginalSize);
    EXPECT_EQ(text->OsType, 2u);
    const TEntryInfo* sub = Find(m1, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->Attribute, "D");

    auto dos = List(Data("dos.arj"));
    const TEntryInfo* file = Find(dos, "DIR/FILE.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Date, ((2024 - 1980) << 9) | (3 << 5) | 5);
    EXPECT_EQ(file->Time, (6 << 11) | (7 << 5) | 4);
    EXPECT_STREQ(file->Attribute, "RA");
    EXPECT_STREQ(file->Mode, "Store");
    EXPECT_NE(Find(dos, "表/ソ.TXT"), nullptr);

    auto g = List(Data("garbled.arj"));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_STREQ(g[0].Attribute, "G");
}

// Every extraction equals what Debian's arj and 7-Zip make of the same archive, byte for byte
// (links aside: the library skips them).
TEST_F(ArjLibrary, ExtractionMatchesArjAnd7zz) {
    if (!HaveTool("arj") || !HaveTool("7zz")) GTEST_SKIP() << "arj or 7zz not installed";
    for (const char* f : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj", "jp.arj", "dos.arj"}) {
        SCOPED_TRACE(f);
        testsupport::TempDir dir;
        Ran r = Extract(Data(f), dir / "ours");
        EXPECT_EQ(r.rc, 0) << r.text;
        EXPECT_EQ(r.text, "");
        fs::create_directories(dir / "arj");
        Shell("cd '" + (dir / "arj") + "' && arj x -y '" + Data(f) + "'");
        Shell("7zz x -y '-o" + (dir / "7zz") + "' '" + Data(f) + "'");
        auto ours = Snapshot(dir / "ours", false);
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(Differences(ours, Snapshot(dir / "arj", true)), "") << "arj";
        auto sevenZip = Snapshot(dir / "7zz", true);
        sevenZip.erase("link");  // 7-Zip writes the link as a plain file
        EXPECT_EQ(Differences(ours, sevenZip), "") << "7zz";
    }
    // 7-Zip does not join volume sets; arj does with -v.
    testsupport::TempDir dir;
    for (const char* v : {"vol.arj", "vol.a01", "vol.a02"})
        testsupport::WriteFile(dir / v, testsupport::ReadFile(Data(v)));
    Ran r = Extract(dir / "vol.arj", dir / "ours");
    EXPECT_EQ(r.rc, 0) << r.text;
    fs::create_directories(dir / "arj");
    Shell("cd '" + (dir / "arj") + "' && arj x -v -y '" + (dir / "vol.arj") + "'");
    auto ours = Snapshot(dir / "ours", false);
    EXPECT_EQ(ours.size(), 2u);
    EXPECT_EQ(Differences(ours, Snapshot(dir / "arj", true)), "");
}

// The listing table: every entry's name, kind, sizes, CRC-32 and garbled mark as 7-Zip's technical
// listing (-slt) gives them for every single-volume fixture.
TEST_F(ArjLibrary, ListingMatches7zz) {
    if (!HaveTool("7zz")) GTEST_SKIP() << "7zz not installed";
    for (const char* f :
         {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj", "jp.arj", "dos.arj", "garbled.arj", "traversal.arj"}) {
        SCOPED_TRACE(f);
        std::set<std::string> theirs, ours;
        FILE* p = popen(("7zz l -slt '" + Data(f) + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::map<std::string, std::string> item;
        bool inItems = false;
        auto flush = [&] {
            if (item.count("Path") && item["Path"] != "link") {  // the library does not list links
                bool folder = item["Folder"] == "+";
                theirs.insert(arc::DecodeName(item["Path"]) + (folder ? " D" : " F") + " " + item["Size"] + " " +
                              item["Packed Size"] + " " + (folder ? "" : item["CRC"]) + " " + item["Encrypted"]);
            }
            item.clear();
        };
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line == "----------") {
                inItems = true;
                continue;
            }
            if (!inItems) continue;
            if (line.empty()) {
                flush();
                continue;
            }
            std::size_t eq = line.find(" = ");
            if (eq != std::string::npos) item[line.substr(0, eq)] = line.substr(eq + 3);
        }
        flush();
        pclose(p);
        for (const TEntryInfo& e : List(Data(f))) {
            bool folder = e.Attribute[0] == 'D';
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08X", e.Crc);
            ours.insert(std::string(e.FileName) + (folder ? " D" : " F") + " " + std::to_string(e.OriginalSize) + " " +
                        std::to_string(e.CompressedSize) + " " + (folder ? "" : crc) + " " +
                        (std::strchr(e.Attribute, 'G') ? "+" : "-"));
        }
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(ArjLibrary, ExtractNamedMembersOnly) {
    testsupport::TempDir dir;
    Ran r = Extract(Data("m4.arj"), dir / "out", {"sub", "a.txt"});
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(testsupport::Tree(dir / "out"), (std::vector<std::string>{"a.txt", "sub", "sub/in.txt"}));
    r = Extract(Data("m4.arj"), dir / "out2", {"nothing.txt"});
    EXPECT_EQ(r.rc, arc::kErrNoMatch);
}

TEST_F(ArjLibrary, PrintMember) {
    Ran r = Command(PrintCommand(akArj, Data("m4.arj"), "a.txt"), 640000);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "hello hello hello hello world\n");
    r = Command(PrintCommand(akArj, Data("m3.arj"), "text.txt"), 640000);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text.size(), 54727u);
    r = Command(PrintCommand(akArj, Data("garbled.arj"), "g.txt"), 640000);
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.text, "");
}

TEST_F(ArjLibrary, TraversalNamesAreRefusedAndNothingLeavesTheDestination) {
    testsupport::TempDir dir;
    const bool absentBefore = !fs::exists("/tmp/abs-evil.txt");
    Ran r = Extract(Data("traversal.arj"), dir / "in/dest");
    EXPECT_EQ(r.rc, arc::kErrUnsafePath) << r.text;
    EXPECT_NE(r.text.find("危険な名前のため書き出しません"), std::string::npos) << r.text;
    EXPECT_EQ(testsupport::Tree(dir / "in"), (std::vector<std::string>{"dest", "dest/also-ok.txt", "dest/ok.txt"}));
    EXPECT_EQ(testsupport::Tree(dir.Path()),
              (std::vector<std::string>{"in", "in/dest", "in/dest/also-ok.txt", "in/dest/ok.txt"}));
    if (absentBefore) {
        EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));
    }
}

TEST_F(ArjLibrary, GarbledMembersFailWithAReasonAndLeaveNoFile) {
    testsupport::TempDir dir;
    Ran r = Extract(Data("garbled.arj"), dir / "out");
    EXPECT_EQ(r.rc, arc::kErrEncrypted);
    EXPECT_NE(r.text.find("g.txt"), std::string::npos) << r.text;
    EXPECT_TRUE(testsupport::Tree(dir / "out").empty());
}

TEST_F(ArjLibrary, MissingVolumeFailsTheSplitFileOnly) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "vol.arj", testsupport::ReadFile(Data("vol.arj")));
    Ran r = Extract(dir / "vol.arj", dir / "out");
    EXPECT_EQ(r.rc, arc::kErrMissingPart) << r.text;
    EXPECT_NE(r.text.find("vol.a01"), std::string::npos) << r.text;
    EXPECT_TRUE(testsupport::Tree(dir / "out").empty());  // no partial rnd.bin, no temporary file
}

TEST_F(ArjLibrary, DamagedArchiveExtractsWhatIsSoundAndFails) {
    std::string bytes = testsupport::ReadFile(Data("m0.arj"));
    // Break the CRC of the last member's header: the members before it are still sound.
    std::size_t last = bytes.rfind("a.txt");
    ASSERT_NE(last, std::string::npos);
    bytes[last] = 'b';
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "bad.arj", bytes);
    Ran r = Extract(dir / "bad.arj", dir / "out");
    EXPECT_EQ(r.rc, arc::kErrFormat) << r.text;
    EXPECT_NE(r.text.find("チェック値が違います"), std::string::npos) << r.text;
    auto tree = testsupport::Tree(dir / "out");
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "a.txt"), 0);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "b.txt"), 0);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "sub/in.txt"), 1);
}
