#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FakeFormat.h"
#include "SafeWriter.h"
#include "support/Files.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;
using testsupport::WriteFile;

// An empty destination and a folder beside it that extraction must never reach.
struct DestAndOutside {
    TempDir t;
    const std::string dest = t / "dest";
    const std::string outside = t / "outside";
    DestAndOutside() {
        mkdir(dest.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
    }
};

TEST(SplitSafePath, Table) {
    struct Case {
        const char* name;
        bool ok;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a.txt", true, {"a.txt"}},
        {"dir/sub/a.txt", true, {"dir", "sub", "a.txt"}},
        {"dir/", true, {"dir"}},
        {"a\\x80b", true, {"a\\x80b"}},  // an escape is an ordinary name here
        {"...", true, {"..."}},
        {"ab:c", true, {"ab:c"}},  // only a letter and a colon make a drive
        {"d/c:x", true, {"d", "c:x"}},
        {"a:b", false, {}},
        {"", false, {}},
        {"/etc/passwd", false, {}},
        {"../x", false, {}},
        {"a/../../x", false, {}},
        {"a/..", false, {}},
        {"./a", true, {"a"}},
        {"a//b", true, {"a", "b"}},
        {"a/./b/", true, {"a", "b"}},
        {"./C:x", false, {}},  // still a drive once the "./" is gone
        {".", false, {}},
        {".//", false, {}},
        {"C:/x", false, {}},
        {"c:x", false, {}},
        {"//server/x", false, {}},
        {"dir//", true, {"dir"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        std::string reason;
        EXPECT_EQ(arc::SplitSafePath(c.name, parts, reason), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(parts, c.parts) << c.name;
        else
            EXPECT_FALSE(reason.empty());
    }
}

TEST(LinkStaysInside, Table) {
    struct Case {
        std::vector<std::string> link;
        const char* target;
        bool ok;
    };
    const Case cases[] = {
        {{"l"}, "file", true},
        {{"l"}, "sub/file", true},
        {{"d", "l"}, "../file", true},
        {{"d", "e", "l"}, "../../file", true},
        {{"d", "l"}, "./x", true},
        {{"l"}, "../file", false},
        {{"d", "l"}, "../../file", false},
        {{"l"}, "/etc/passwd", false},
        {{"l"}, "", false},
        // ".." after a named component might climb out of wherever that component links to.
        {{"l"}, "sub/../file", false},
        {{"d", "l"}, "x/../../..", false},
        {{"l"}, "C:/x", false},
        {{"l"}, "a//b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(arc::LinkStaysInside(c.link, c.target), c.ok) << c.target;
}

int ExtractAll(const std::string& dest, std::vector<fake::Item> items, std::vector<std::string>* reasons = nullptr) {
    fake::Reader reader(std::move(items));
    arc::Extractor writer;
    std::string reason;
    int rc = writer.Open(dest, reason);
    if (rc != arc::kOk) return rc;
    int first = arc::kOk;
    for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
        int r = writer.Extract(reader, i, reason);
        if (r != arc::kOk) {
            if (reasons) reasons->push_back(reason);
            if (first == arc::kOk) first = r;
        }
    }
    writer.Finish();
    return first;
}

TEST(Extractor, WritesFilesFoldersAndCreatesDestination) {
    TempDir t;
    std::string dest = t / "new/deeper/dest";
    auto folder = fake::Folder("docs");
    folder.entry.hasMtime = true;
    folder.entry.mtime = 1000000000;
    auto file = fake::File("docs/sub/a.txt", "hello");
    file.entry.hasMtime = true;
    file.entry.mtime = 1234567890;
    file.entry.mode = 04755;  // setuid must not survive
    ASSERT_EQ(ExtractAll(dest, {folder, file, fake::File("top.bin", std::string(1000, 'x'))}), arc::kOk);
    EXPECT_EQ(ReadFile(dest + "/docs/sub/a.txt"), "hello");
    EXPECT_EQ(ReadFile(dest + "/top.bin"), std::string(1000, 'x'));
    struct stat st;
    ASSERT_EQ(stat((dest + "/docs/sub/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_EQ(st.st_mode & 0100, 0100u);
    ASSERT_EQ(stat((dest + "/docs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // Nothing else: no temporary files.
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"docs", "docs/sub", "docs/sub/a.txt", "top.bin"}));
}

TEST(Extractor, PermissionsFollowTheUmask) {
    TempDir t;
    mode_t old = umask(027);
    auto stored = fake::File("x", "y");
    stored.entry.mode = 07777;
    auto plain = fake::File("p", "q");  // no mode stored
    int rc = ExtractAll(t / "d", {stored, plain, fake::Folder("f")});
    umask(old);
    ASSERT_EQ(rc, arc::kOk);
    struct stat st;
    ASSERT_EQ(stat((t / "d/x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat((t / "d/p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Extractor, RefusesEmptyAndRelativeDestinations) {
    for (const char* d : {"", "relative/dir", "./x"}) {
        arc::Extractor w;
        std::string reason;
        EXPECT_EQ(w.Open(d, reason), arc::kErrDestination) << d;
    }
}

TEST(Extractor, HostileNamesNeverLeaveTheDestination) {
    TempDir t;
    std::string dest = t / "dest";
    std::vector<std::string> reasons;
    int rc = ExtractAll(dest,
                        {fake::File("../escape1", "x"), fake::File("/tmp/escape2-tovra", "x"),
                         fake::File("a/../../escape3", "x"), fake::File("C:/escape4", "x"), fake::File("", "x"),
                         fake::File("ok.txt", "fine"), fake::Link("l1", "../outside"), fake::Link("l2", "/etc"),
                         fake::Link("sub/l3", "x/../../.."), fake::Link("sub/good", "../ok.txt")},
                        &reasons);
    EXPECT_EQ(rc, arc::kErrUnsafePath);
    EXPECT_EQ(reasons.size(), 8u);
    EXPECT_EQ(Tree(t.Path()), (std::vector<std::string>{"dest", "dest/ok.txt", "dest/sub", "dest/sub/good"}));
    char buf[64] = {};
    ASSERT_GT(readlink((dest + "/sub/good").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "../ok.txt");
    EXPECT_EQ(access("/tmp/escape2-tovra", F_OK), -1);
}

TEST(Extractor, NeverWritesThroughSymlinks) {
    const DestAndOutside t;
    const std::string& dest = t.dest;
    const std::string& outside = t.outside;
    WriteFile(outside + "/victim", "original");
    // Links already in the destination, pointing out of it.
    ASSERT_EQ(symlink(outside.c_str(), (dest + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (dest + "/linkfile").c_str()), 0);
    std::vector<std::string> reasons;
    int rc = ExtractAll(
        dest,
        {fake::File("linkdir/victim", "evil"), fake::File("linkdir/new", "evil"), fake::File("linkfile", "replaced")},
        &reasons);
    EXPECT_EQ(rc, arc::kErrUnsafePath);
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_EQ(ReadFile(outside + "/victim"), "original");
    EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim"});
    // The link itself was replaced by the file, not written through.
    struct stat st;
    ASSERT_EQ(lstat((dest + "/linkfile").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(dest + "/linkfile"), "replaced");
}

// A file is put in place by a link when its name is free, else by a rename over what is there:
// the old file is replaced whole, a hard link to a file outside is not written through, and no
// temporary name is left either way.
TEST(Extractor, ReplacesExistingFilesAndLeavesNoTemporary) {
    const DestAndOutside t;
    const std::string& dest = t.dest;
    const std::string& outside = t.outside;
    WriteFile(dest + "/old.txt", "old content, longer than the new");
    WriteFile(outside + "/shared", "outside");
    ASSERT_EQ(link((outside + "/shared").c_str(), (dest + "/shared").c_str()), 0);
    ASSERT_EQ(ExtractAll(dest, {fake::File("old.txt", "new"), fake::File("shared", "replaced"),
                                fake::File("fresh.txt", "fresh")}),
              arc::kOk);
    EXPECT_EQ(ReadFile(dest + "/old.txt"), "new");
    EXPECT_EQ(ReadFile(dest + "/shared"), "replaced");
    EXPECT_EQ(ReadFile(dest + "/fresh.txt"), "fresh");
    EXPECT_EQ(ReadFile(outside + "/shared"), "outside");
    for (const char* f : {"/old.txt", "/shared", "/fresh.txt"}) {
        struct stat st;
        ASSERT_EQ(stat((dest + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << f;
    }
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"fresh.txt", "old.txt", "shared"}));
}

// The archive being read and its other volumes are never replaced, however their names are
// reached: a file or a link of that name is refused with its reason, the protected file stays
// byte for byte, and the other entries are written. A file the writer was not told of is
// replaced as ever.
TEST(Extractor, NeverReplacesTheArchiveOrItsVolumes) {
    TempDir t;
    const std::string dir = t / "arc";
    mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/data.zip", "the archive");
    WriteFile(dir + "/data.z01", "another volume");
    WriteFile(dir + "/other.txt", "not protected");
    ASSERT_EQ(link((dir + "/data.z01").c_str(), (dir + "/alias.bin").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (t / "through").c_str()), 0);
    // The destination is the archive's folder, reached through a link: names differ, inodes do not.
    fake::Reader reader({fake::File("data.zip", "member"), fake::File("one.txt", "1"), fake::File("alias.bin", "x"),
                         fake::Link("data.z01", "one.txt"), fake::File("other.txt", "replaced")});
    arc::Extractor writer;
    std::string reason;
    ASSERT_EQ(writer.Open(t / "through", reason), arc::kOk);
    writer.Protect({dir + "/data.zip", t / "through/data.z01", dir + "/never-there"});
    std::vector<std::pair<int, std::string>> results;
    for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
        const int rc = writer.Extract(reader, i, reason);
        results.push_back({rc, rc == arc::kOk ? std::string() : reason});
    }
    EXPECT_EQ(results,
              (std::vector<std::pair<int, std::string>>{
                  {arc::kErrWrite, "data.zip: 読んでいる書庫を置き換えることになるため、書き出しません"},
                  {arc::kOk, ""},
                  {arc::kErrWrite,
                   "alias.bin: 読んでいる書庫の分割ファイル data.z01 を置き換えることになるため、書き出しません"},
                  {arc::kErrWrite,
                   "data.z01: 読んでいる書庫の分割ファイル data.z01 を置き換えることになるため、書き出しません"},
                  {arc::kOk, ""}}));
    EXPECT_EQ(ReadFile(dir + "/data.zip"), "the archive");
    EXPECT_EQ(ReadFile(dir + "/data.z01"), "another volume");
    EXPECT_EQ(ReadFile(dir + "/other.txt"), "replaced");
    EXPECT_EQ(ReadFile(dir + "/one.txt"), "1");
    EXPECT_EQ(Tree(dir), (std::vector<std::string>{"alias.bin", "data.z01", "data.zip", "one.txt", "other.txt"}));
}

TEST(Extractor, ArchiveMadeLinkIsNotFollowedByLaterEntries) {
    TempDir t;
    std::string dest = t / "dest";
    std::vector<std::string> reasons;
    // "up" is allowed (it points inside), but an entry below it must not go through it.
    int rc = ExtractAll(dest, {fake::Folder("d"), fake::Link("d/up", ".."), fake::File("d/up/x", "y")}, &reasons);
    EXPECT_EQ(rc, arc::kErrUnsafePath);
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"d", "d/up"}));
}

TEST(Extractor, FailedCheckLeavesNoFileAndKeepsTheOldOne) {
    TempDir t;
    std::string dest = t / "dest";
    mkdir(dest.c_str(), 0755);
    WriteFile(dest + "/keep.txt", "old content");
    std::vector<std::string> reasons;
    int rc = ExtractAll(dest,
                        {fake::File("keep.txt", "new content that is damaged", true),
                         fake::File("fresh.txt", "also damaged", true), fake::File("good.txt", "ok")},
                        &reasons);
    EXPECT_EQ(rc, arc::kErrData);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_NE(reasons[0].find("keep.txt"), std::string::npos);
    EXPECT_EQ(ReadFile(dest + "/keep.txt"), "old content");
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"good.txt", "keep.txt"}));
}

TEST(Extractor, MoreDataThanDeclaredIsRefused) {
    TempDir t;
    auto item = fake::File("big", "0123456789");
    item.entry.size = 4;  // the reader delivers more than the entry claims
    EXPECT_EQ(ExtractAll(t / "d", {item}), arc::kErrData);
    EXPECT_TRUE(Tree(t / "d").empty());
}

// Careless makers' names land where every other tool puts them; a "./" folder entry is the
// destination itself and a file named "." is still refused.
TEST(Extractor, DoubledSeparatorsAndDotComponentsAreOneSeparator) {
    TempDir t;
    std::string dest = t / "d";
    std::vector<std::string> reasons;
    int rc = ExtractAll(
        dest,
        {fake::Folder("./"), fake::File("a//b.txt", "ab"), fake::File("./c/./d.txt", "cd"), fake::File("./", "x")},
        &reasons);
    EXPECT_EQ(rc, arc::kErrUnsafePath);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(ReadFile(dest + "/a/b.txt"), "ab");
    EXPECT_EQ(ReadFile(dest + "/c/d.txt"), "cd");
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a", "a/b.txt", "c", "c/d.txt"}));
}

TEST(Extractor, FileWhereAFolderIsNeeded) {
    TempDir t;
    std::vector<std::string> reasons;
    EXPECT_NE(
        ExtractAll(t / "d", {fake::File("a", "x"), fake::File("a/b", "y"), fake::Folder("c"), fake::File("c", "z")},
                   &reasons),
        arc::kOk);
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_EQ(Tree(t / "d"), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
