// Extraction on several threads must give exactly what one thread gives: the same files, the
// same result code, the same reason text, whatever the order the threads finish in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "Commands.h"
#include "FakeFormat.h"
#include "support/Files.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;

struct RunResult {
    int rc;
    std::string text;
    std::vector<std::string> tree;
    bool operator==(const RunResult& o) const { return rc == o.rc && text == o.text && tree == o.tree; }
};

// Deterministic file contents of varying length (some empty, some larger than a write piece).
std::string Content(std::size_t i) {
    std::string s;
    const std::size_t n = (i * 7919) % 3000;
    for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + (i + k * 31) % 26);
    return s;
}

class ParallelExtractTest : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {
protected:
    void SetUp() override {
        arc::SetExtractThreads(std::get<0>(GetParam()));
        fake::Concurrent() = std::get<1>(GetParam());
        fake::Overlapped() = false;
    }
    void TearDown() override {
        arc::SetExtractThreads(0);
        fake::Concurrent() = false;
        EXPECT_FALSE(fake::Overlapped()) << "a reader without concurrent decoding was used by two threads";
    }
    RunResult Extract(const std::string& dest, const std::string& members = "") {
        char out[4096];
        std::string line = "x -d1 \"arc\" \"" + dest + "/\" " + members;
        int rc = arc::RunCommand(fake::kFormat, line.c_str(), out, sizeof out);
        return {rc, out, Tree(dest)};
    }
    // The same extraction on one thread: what every thread count must reproduce.
    RunResult Reference(const std::string& dest, const std::string& members = "") {
        arc::SetExtractThreads(1);
        RunResult r = Extract(dest, members);
        arc::SetExtractThreads(std::get<0>(GetParam()));
        return r;
    }
};

// Temporary files never remain anywhere below `root`.
bool NoTemporaryFiles(const std::vector<std::string>& tree) {
    for (const auto& p : tree)
        if (p.find(".tovra-") != std::string::npos) return false;
    return true;
}

TEST_P(ParallelExtractTest, BadMembersAmongManyGoodOnes) {
    // 1,300 files over several folders (more than one batch of work), three of them failing
    // their check value: only those are missing, the first one in archive order is named.
    std::vector<fake::Item> items;
    const std::size_t kFiles = 1300, bad[] = {777, 1030, 1299};
    for (std::size_t i = 0; i < kFiles; ++i) {
        bool fails = i == bad[0] || i == bad[1] || i == bad[2];
        items.push_back(
            fake::File("d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt", Content(i), fails));
    }
    fake::Items() = items;
    TempDir t;
    RunResult r = Extract(t / "par");
    EXPECT_EQ(r.rc, arc::kErrData);
    EXPECT_EQ(r.text, "FAKE: d10/f777.txt: CRC が一致しません（ほかに 2 件の失敗）");
    EXPECT_EQ(r.tree.size(), 13 + kFiles - 3);
    EXPECT_TRUE(NoTemporaryFiles(r.tree));
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string path = t / ("par/d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt");
        if (i == bad[0] || i == bad[1] || i == bad[2]) {
            EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
        } else {
            ASSERT_EQ(ReadFile(path), Content(i)) << path;
        }
    }
    RunResult ref = Reference(t / "seq");
    EXPECT_EQ(r, ref);
    // A repeated run reports the same text, whatever order the threads finished in.
    EXPECT_EQ(Extract(t / "again"), ref);
}

TEST_P(ParallelExtractTest, ClashingPathsKeepArchiveOrder) {
    // Each group is extracted exactly as one thread in archive order does it: the last of two
    // same-named files wins; a file standing where a later entry needs a folder fails that
    // entry; a link made by the archive is never followed by a later file; folders and files
    // interleave with their contents.
    std::vector<fake::Item> items;
    for (int i = 0; i < 40; ++i) items.push_back(fake::File("pad/" + std::to_string(i), Content(i)));
    items.push_back(fake::File("dup.txt", "first"));
    items.push_back(fake::File("x/y.txt", "inside"));
    items.push_back(fake::File("dup.txt", "second"));
    items.push_back(fake::File("x", "a file where a folder is"));
    items.push_back(fake::File("a", "plain file"));
    items.push_back(fake::File("a/b.txt", "below a file"));
    items.push_back(fake::File("trail/", "trailing slash names the same file as the next"));
    items.push_back(fake::File("trail", "last"));
    items.push_back(fake::Link("l", "pad"));
    items.push_back(fake::File("l/through.txt", "never through the link"));
    items.push_back(fake::Folder("f"));
    items.push_back(fake::File("f/in.txt", "in folder"));
    items.push_back(fake::File("../up.txt", "outside"));
    items.push_back(fake::File("ok.txt", "ok"));
    fake::Items() = items;
    TempDir t;
    RunResult r = Extract(t / "par");
    RunResult ref = Reference(t / "seq");
    EXPECT_EQ(r, ref);
    EXPECT_NE(r.rc, arc::kOk);
    EXPECT_EQ(ReadFile(t / "par/dup.txt"), "second");
    EXPECT_EQ(ReadFile(t / "par/trail"), "last");
    EXPECT_EQ(ReadFile(t / "par/a"), "plain file");
    EXPECT_EQ(ReadFile(t / "par/x/y.txt"), "inside");
    EXPECT_EQ(ReadFile(t / "par/f/in.txt"), "in folder");
    EXPECT_EQ(ReadFile(t / "par/ok.txt"), "ok");
    EXPECT_NE(access((t / "par/pad/through.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((t / "up.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(NoTemporaryFiles(r.tree));
}

TEST_P(ParallelExtractTest, FolderEntriesAmongTheFilesOfABatch) {
    // As zip -r writes them: a folder entry before each folder's files, many folders of a few
    // files each. Folder entries that clash with a file of the same batch -- a file where the
    // folder is to be, a file where a folder on its way is -- fail as they do on one thread, and
    // every result is reported in archive order, the first failure named.
    std::vector<fake::Item> items;
    for (int d = 0; d < 60; ++d) {
        const std::string folder = "d" + std::to_string(d);
        items.push_back(fake::Folder(folder + "/"));
        for (int f = 0; f < 3; ++f) items.push_back(fake::File(folder + "/f" + std::to_string(f), Content(d * 3 + f)));
        items.push_back(fake::Folder(folder + "/sub"));
        items.push_back(fake::File(folder + "/sub/g", Content(d)));
    }
    items.push_back(fake::File("plain", "a file"));
    items.push_back(fake::Folder("plain"));
    items.push_back(fake::Folder("plain/below"));
    items.push_back(fake::Folder("../outside"));
    items.push_back(fake::File("late/x", "made by its file"));
    items.push_back(fake::Folder("late"));
    auto restricted = fake::Folder("ro");
    restricted.entry.mode = 040500;
    items.push_back(restricted);
    items.push_back(fake::File("ro/in", "still written"));
    fake::Items() = items;
    TempDir t;
    RunResult r = Extract(t / "par");
    EXPECT_EQ(r, Reference(t / "seq"));
    EXPECT_NE(r.rc, arc::kOk);
    EXPECT_EQ(r.text.rfind("FAKE: plain:", 0), 0u) << r.text;
    EXPECT_EQ(ReadFile(t / "par/plain"), "a file");
    EXPECT_EQ(ReadFile(t / "par/d59/sub/g"), Content(59));
    EXPECT_EQ(ReadFile(t / "par/late/x"), "made by its file");
    EXPECT_EQ(ReadFile(t / "par/ro/in"), "still written");
    EXPECT_NE(access((t / "outside").c_str(), F_OK), 0);
    EXPECT_TRUE(NoTemporaryFiles(r.tree));
}

TEST_P(ParallelExtractTest, NamedSelections) {
    std::vector<fake::Item> items;
    items.push_back(fake::Folder("keep"));
    for (int i = 0; i < 1200; ++i) {
        const std::string folder = i % 2 ? "keep/" : "skip/";
        items.push_back(fake::File(folder + std::to_string(i), Content(i), i == 601));
    }
    items.push_back(fake::File("keep.txt", "not below keep/"));
    fake::Items() = items;
    std::string members = "\"keep\" \"skip/10\" \"missing\" \"skip/11\" ";
    TempDir t;
    RunResult r = Extract(t / "par", members);
    EXPECT_EQ(r, Reference(t / "seq", members));
    EXPECT_EQ(r.rc, arc::kErrNoMatch);  // the missing member is named first, before any decoding
    // Odd numbers lie below keep/, so skip/11 names nothing either; keep/601 fails its check.
    EXPECT_EQ(r.text, "FAKE: missing: 書庫の中にありません（ほかに 2 件の失敗）");
    // keep/, its 599 good files, skip/ and skip/10.
    EXPECT_EQ(r.tree.size(), 1 + 599 + 2u);
    EXPECT_EQ(ReadFile(t / "par/skip/10"), Content(10));
    EXPECT_NE(access((t / "par/keep.txt").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelExtractTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 4u), ::testing::Bool()), [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "threads" +
                                    (std::get<1>(info.param) ? "Concurrent" : "ReadAhead");
                         });

// The index must name exactly what a walk over every entry names.
std::vector<std::size_t> WalkMatch(const arc::EntryList& entries, const std::string& member) {
    bool folder = false;
    for (const auto& e : entries) folder = folder || (e.name == member && e.type == arc::EntryType::Folder);
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& n = entries[i].name;
        if (n == member || (folder && n.compare(0, member.size() + 1, member + "/") == 0)) hits.push_back(i);
    }
    return hits;
}

TEST(MemberIndex, NamesWhatAWalkNames) {
    fake::Items() = {fake::Folder("docs"),        fake::File("docs/a", "1"),     fake::File("docs-x", "2"),
                     fake::File("docs.txt", "3"), fake::File("docs/sub/b", "4"), fake::Folder("docs/sub"),
                     fake::File("docs", "5"),     fake::File("docsa/c", "6"),    fake::File("a.txt", "7"),
                     fake::File("a.txt", "8"),    fake::File("dir/a.txt", "9"),  fake::Folder("dir"),
                     fake::File("d/x", "10"),     fake::File("d", "11"),         fake::File("\xE8\xA1\xA8/y", "12"),
                     fake::Folder("\xE8\xA1\xA8")};
    auto reader = fake::Create();
    const auto& entries = reader->Entries();
    arc::MemberIndex index(entries);
    for (const char* m : {"docs", "docs/", "docs/a", "docs/sub", "docs-x", "a.txt", "dir", "d", "d/x", "x", "",
                          "\xE8\xA1\xA8", "doc", "docs/sub/b", "dir/"}) {
        EXPECT_EQ(index.Match(m), WalkMatch(entries, m)) << m;
        EXPECT_EQ(arc::MatchMember(entries, m), WalkMatch(entries, m)) << m;
    }
    EXPECT_EQ(index.Match("docs"), (std::vector<std::size_t>{0, 1, 4, 5, 6}));
    EXPECT_EQ(index.Match("a.txt"), (std::vector<std::size_t>{8, 9}));
    EXPECT_TRUE(index.Match("d").size() == 1);  // a file: nothing below it is taken
}

}  // namespace
