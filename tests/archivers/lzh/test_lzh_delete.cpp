#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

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
using testsupport::WriteFile;

std::vector<std::string> Names(const std::string& archive) {
    lzh::LzhReader r;
    std::string reason;
    std::vector<std::string> out;
    if (r.Open(archive, reason) != arc::kOk || !r.Damage().empty()) return {"<unreadable>"};
    for (const auto& e : r.Entries()) out.push_back(e.name);
    return out;
}

// lhasa, an independent reader, tests the archive (exit status 0: every entry checked out).
bool LhasaAccepts(const std::string& archive) {
    std::string cmd = "lhasa t " + Quote(archive) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool HaveLhasa() { return std::system("command -v lhasa >/dev/null 2>&1") == 0; }

std::string Copy(const TempDir& t, const std::string& fixture, const std::string& as = "a.lzh") {
    std::string p = t / as;
    WriteFile(p, ReadFile(Data(fixture)));
    return p;
}

TEST(LzhDelete, EachLevelVerifiedByAnIndependentReader) {
    for (const char* f : {"jlha_h0_lh5.lzh", "jlha_h1_lh6.lzh", "jlha_h2_lh7.lzh", "level3.lzh", "sfx.lzh"}) {
        SCOPED_TRACE(f);
        TempDir t;
        std::string a = Copy(t, f);
        chmod(a.c_str(), 0640);
        auto before = Names(a);
        ASSERT_GE(before.size(), 1u);
        std::string victim = before.size() > 1 ? before[1] : before[0];
        std::string out;
        ASSERT_EQ(TheLib().Command("d -d1 " + Quote(a) + " " + Quote(victim) + " ", &out), arc::kOk) << out;
        auto expect = before;
        expect.erase(std::find(expect.begin(), expect.end(), victim));
        EXPECT_EQ(Names(a), expect);
        if (HaveLhasa()) {
            EXPECT_TRUE(LhasaAccepts(a));
        }
        struct stat st;
        ASSERT_EQ(stat(a.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"a.lzh"});  // no temporary file
    }
}

TEST(LzhDelete, KeptMembersAreCopiedByteForByte) {
    TempDir t;
    std::string a = Copy(t, "jlha_h1_lh6.lzh");
    std::string original = ReadFile(a);
    ASSERT_EQ(TheLib().Command("d -d1 " + Quote(a) + " \"README.TXT\" "), 0);
    std::string now = ReadFile(a);
    // The first entry's header and data are gone; everything after it is unchanged.
    lzh::LzhReader r;
    std::string reason;
    ASSERT_EQ(r.Open(Data("jlha_h1_lh6.lzh"), reason), arc::kOk);
    std::uint64_t second = r.Headers()[1].offset;
    EXPECT_EQ(now, original.substr(second, r.EndOffset() - second) + std::string(1, '\0'));
}

TEST(LzhDelete, DeletingEveryMemberLeavesAValidEmptyArchive) {
    TempDir t;
    std::string a = Copy(t, "jlha_h2_lh7.lzh");
    std::string out;
    ASSERT_EQ(TheLib().Command("d -d1 " + Quote(a) + " \"README.TXT\" \"gpl.txt\" \"表示/ソフト.txt\" ", &out), 0)
        << out;
    EXPECT_TRUE(Names(a).empty());
    EXPECT_EQ(TheLib().Check(a), 1);
    EXPECT_EQ(TheLib().Count(a), 0);
    EXPECT_TRUE(TheLib().List(a).empty());
    if (HaveLhasa()) {
        EXPECT_TRUE(LhasaAccepts(a));
    }
}

TEST(LzhDelete, DeletingAFolderTakesItsContents) {
    TempDir t;
    std::string a = Copy(t, "level3.lzh");
    ASSERT_EQ(TheLib().Command("d -d1 " + Quote(a) + " \"deep\" "), arc::kErrNoMatch);  // not listed as a folder
    ASSERT_EQ(TheLib().Command("d -d1 " + Quote(a) + " \"emptydir\" "), arc::kOk);
    EXPECT_EQ(Names(a), std::vector<std::string>{"deep/er/L3.txt"});
}

// The names a command line of `members` sends, each quoted.
std::string MemberWords(const std::vector<std::string>& members) {
    std::string line;
    for (const auto& m : members) line += Quote(m) + " ";
    return line;
}

// Delete names members as extraction does: the exact name (in NFC), and a listed folder with
// everything below it. Each case runs on a fresh copy of one archive; the survivors are the
// listing afterwards, and a failed case leaves the archive as it was. A case that succeeds is
// extracted too, with the same arguments, from a fresh copy: it writes exactly what the delete took.
TEST(LzhDelete, NamesMembersAsExtractionDoes) {
    using testsupport::StoredLzhMember;
    const std::string cafe = "caf\xC3\xA9.txt", cafeNfd = "cafe\xCC\x81.txt";
    // "dir-a" sorts between "dir" and "dir/", "dirx.txt" after them: neither belongs to the folder.
    // "deep" holds a member but is not listed as a folder itself.
    const std::vector<std::string> names = {
        "a.txt",           "B.txt",        "b.txt",    "dir\\",          "dir\\x.txt",
        "dir\\sub\\y.txt", "dir-a\\z.txt", "dirx.txt", "deep\\only.txt", cafe};
    std::string bytes;
    for (const auto& n : names) bytes += StoredLzhMember(0, n, n.back() == '\\' ? "" : "data of " + n);
    bytes += std::string(1, '\0');
    const std::vector<std::string> all = {"a.txt",         "B.txt",       "b.txt",    "dir",           "dir/x.txt",
                                          "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe};
    struct Case {
        const char* what;
        std::vector<std::string> members;
        int rc;
        std::vector<std::string> survivors;  // in archive order; unused when rc is not kOk
    };
    const Case cases[] = {
        {"one exact name",
         {"a.txt"},
         arc::kOk,
         {"B.txt", "b.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe}},
        {"names differing in case are different members",
         {"b.txt"},
         arc::kOk,
         {"a.txt", "B.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe}},
        {"a folder takes everything below it, not its neighbours",
         {"dir"},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe}},
        {"a member inside a folder, alone",
         {"dir/sub/y.txt"},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir", "dir/x.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe}},
        {"a folder and members below it",
         {"dir/x.txt", "dir", "dir/sub/y.txt"},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt", cafe}},
        {"a name given twice",
         {"dirx.txt", "a.txt", "dirx.txt"},
         arc::kOk,
         {"B.txt", "b.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "deep/only.txt", cafe}},
        {"an NFD argument names the NFC member",
         {cafeNfd},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt"}},
        {"the NFC argument too",
         {cafe},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", "deep/only.txt"}},
        {"a member in an unlisted folder",
         {"deep/only.txt"},
         arc::kOk,
         {"a.txt", "B.txt", "b.txt", "dir", "dir/x.txt", "dir/sub/y.txt", "dir-a/z.txt", "dirx.txt", cafe}},
        {"everything", all, arc::kOk, {}},
        {"an unlisted folder names nothing", {"deep"}, arc::kErrNoMatch, {}},
        {"one absent name among present ones deletes nothing", {"a.txt", "nothere.txt", "b.txt"}, arc::kErrNoMatch, {}},
        {"case differs", {"A.TXT"}, arc::kErrNoMatch, {}},
        {"a prefix of a name", {"dir/x"}, arc::kErrNoMatch, {}},
        {"a folder written with its slash", {"dir/"}, arc::kErrNoMatch, {}},
        {"the stored separator", {"dir\\x.txt"}, arc::kErrNoMatch, {}},
        {"a wildcard is a name like any other", {"*.txt"}, arc::kErrNoMatch, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const std::string a = t / "a.lzh";
        WriteFile(a, bytes);
        ASSERT_EQ(Names(a), all);
        std::string out;
        EXPECT_EQ(TheLib().Command("d -d1 " + Quote(a) + " " + MemberWords(c.members), &out), c.rc) << out;
        if (c.rc != arc::kOk) {
            EXPECT_NE(out.find("書庫の中にありません"), std::string::npos) << out;
            EXPECT_EQ(ReadFile(a), bytes);
            continue;
        }
        EXPECT_EQ(Names(a), c.survivors);
        EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"a.lzh"});
        // Extraction of the same arguments writes exactly the files the delete took.
        TempDir x;
        WriteFile(x / "a.lzh", bytes);
        ASSERT_EQ(TheLib().Command(
                      "x -d1 " + Quote(x / "a.lzh") + " " + Quote(x / "out/") + " " + MemberWords(c.members), &out),
                  arc::kOk)
            << out;
        std::vector<std::string> taken, written;
        for (const auto& n : all)
            if (n != "dir" && std::find(c.survivors.begin(), c.survivors.end(), n) == c.survivors.end())
                taken.push_back(n);
        for (const auto& f : Tree(x / "out"))
            if (std::filesystem::is_regular_file(x / "out" + "/" + f)) written.push_back(f);
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(written, taken);
    }
}

// The program names every selected member on one command line: 10,000 of 20,000 names, quoted,
// some with blanks and quotes in them, go through the parser and the index in one command.
TEST(LzhDelete, TenThousandMembersOnOneCommandLine) {
    std::vector<std::string> all;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        std::string name =
            "d" + std::to_string(i % 37) + "\\f " + std::to_string(i) + (i % 1000 == 0 ? "\"q\".txt" : ".txt");
        bytes += testsupport::StoredLzhMember(0, name, std::to_string(i));
        std::replace(name.begin(), name.end(), '\\', '/');
        all.push_back(name);
    }
    bytes += std::string(1, '\0');
    std::vector<std::string> named, kept;
    for (std::size_t i = 0; i < all.size(); ++i) (i % 2 == 1 ? named : kept).push_back(all[i]);
    std::reverse(named.begin(), named.end());  // the order of the arguments is not the archive's
    TempDir t;
    const std::string a = t / "a.lzh";
    WriteFile(a, bytes);
    ASSERT_EQ(Names(a), all);
    std::string out;
    // One name that is not there among them: nothing is deleted, and the reason names it.
    auto absent = named;
    absent.insert(absent.begin() + 5000, "d0/f 20000.txt");
    EXPECT_EQ(TheLib().Command("d -d1 " + Quote(a) + " " + MemberWords(absent), &out), arc::kErrNoMatch);
    EXPECT_NE(out.find("d0/f 20000.txt: 書庫の中にありません"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(a), bytes);
    const std::string line = "d -d1 " + Quote(a) + " " + MemberWords(named);
    ASSERT_GT(line.size(), 150000u);
    ASSERT_EQ(TheLib().Command(line, &out), arc::kOk) << out;
    EXPECT_EQ(Names(a), kept);
}

TEST(LzhDelete, RefusalsChangeNothing) {
    struct Case {
        const char* fixture;
        std::vector<std::string> members;
        int rc;
    };
    const Case cases[] = {
        {"jlha_h1_lh6.lzh", {"gpl.txt", "nothere.txt"}, arc::kErrNoMatch},
        {"jlha_h1_lh6.lzh", {"GPL.TXT"}, arc::kErrNoMatch},  // names match exactly
        {"jlha_h1_lh6.lzh", {}, arc::kErrCommand},
        {"bad_header_crc.lzh", {"first.txt"}, arc::kErrFormat},  // a damaged archive is never rewritten
        {"bad_packed_size.lzh", {"first.txt"}, arc::kErrFormat},
        {"bad_level.lzh", {"lvl.txt"}, arc::kErrFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir t;
        std::string a = Copy(t, c.fixture);
        std::string original = ReadFile(a);
        std::string line = "d -d1 " + Quote(a) + " ";
        for (const auto& m : c.members) line += Quote(m) + " ";
        std::string out;
        EXPECT_EQ(TheLib().Command(line, &out), c.rc);
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(ReadFile(a), original);
        EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"a.lzh"});
    }
}

TEST(LzhDelete, WriteProtectedArchiveIsLeftAlone) {
    TempDir t;
    std::string a = Copy(t, "jlha_h0_lh5.lzh");
    chmod(a.c_str(), 0444);
    std::string original = ReadFile(a);
    std::string out;
    EXPECT_EQ(TheLib().Command("d -d1 " + Quote(a) + " \"gpl.txt\" ", &out), arc::kErrWrite);
    EXPECT_NE(out.find("書き込み禁止"), std::string::npos);
    EXPECT_EQ(ReadFile(a), original);
}

TEST(LzhDelete, ThroughASymlinkReplacesTheRealFile) {
    TempDir t;
    std::string a = Copy(t, "jlha_h0_lh5.lzh", "real.lzh");
    ASSERT_EQ(symlink(a.c_str(), (t / "link.lzh").c_str()), 0);
    ASSERT_EQ(TheLib().Command("d -d1 " + Quote(t / "link.lzh") + " \"gpl.txt\" "), 0);
    struct stat st;
    ASSERT_EQ(lstat((t / "link.lzh").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"README.TXT", "表示/ソフト.txt"}));
}

// Every step of the rewrite, made to fail: the old archive stays byte for byte, and no
// temporary file remains.
TEST(LzhDelete, FailureAtAnyStepKeepsTheOriginal) {
    const char* steps[] = {"write", "fsync", "verify", "chmod", "link", "rename"};
    for (bool unnamed : {true, false})
        for (const char* failing : steps) {
            for (int nth = 0; nth < 3; ++nth) {
                SCOPED_TRACE(std::string(failing) + " #" + std::to_string(nth));
                TempDir t;
                std::string a = Copy(t, "jlha_h2_lh7.lzh");
                std::string original = ReadFile(a);
                int seen = 0;
                std::string reason;
                int rc = lzh::RemoveMembers(a, {"README.TXT"}, reason, [&](const char* step) {
                    if (std::string(step) == "tmpfile") return unnamed;
                    return !(std::string(step) == failing && seen++ == nth);
                });
                if (seen <= nth) continue;  // this step does not happen that often
                EXPECT_NE(rc, arc::kOk);
                EXPECT_FALSE(reason.empty());
                EXPECT_EQ(ReadFile(a), original);
                EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"a.lzh"});
            }
        }
}

// Deletes gpl.txt from `archive` in a child that kills itself at hook step `killAt` (a step past
// the last lets the delete finish). `unnamed` picks the unnamed or the named temporary file.
bool DeleteKilledAt(const std::string& archive, int killAt, bool unnamed) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int n = 0;
        std::string why;
        lzh::RemoveMembers(archive, {"gpl.txt"}, why, [&](const char* step) {
            if (n++ == killAt) raise(SIGKILL);
            return std::string(step) == "tmpfile" ? unnamed : true;
        });
        _exit(0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid;
}

// A process killed at every point of the rewrite leaves either the old archive or the complete
// new one, never a mixture.
TEST(LzhDelete, KilledAtAnyPointLeavesOldOrNew) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TempDir ref;
        std::string refArchive = Copy(ref, "jlha_h1_lh6.lzh");
        std::string original = ReadFile(refArchive);
        std::string reason;
        int total = 0;
        ASSERT_EQ(lzh::RemoveMembers(refArchive, {"gpl.txt"}, reason,
                                     [&](const char* step) {
                                         ++total;
                                         return std::string(step) == "tmpfile" ? unnamed : true;
                                     }),
                  arc::kOk);
        std::string expected = ReadFile(refArchive);
        ASSERT_GT(total, 4);
        int sawOld = 0, sawNew = 0, leftovers = 0;
        for (int k = 0; k <= total; ++k) {
            SCOPED_TRACE("killed at step " + std::to_string(k));
            TempDir t;
            std::string a = Copy(t, "jlha_h1_lh6.lzh");
            ASSERT_TRUE(DeleteKilledAt(a, k, unnamed));
            std::string now = ReadFile(a);
            EXPECT_TRUE(now == original || now == expected);
            (now == original ? sawOld : sawNew)++;
            // A kill can leave the new file under its temporary name (with an unnamed file only
            // between naming it and the rename), never anything else.
            auto tree = Tree(t.Path());
            if (tree.size() > 1) {
                EXPECT_EQ(tree.size(), 2u);
                EXPECT_NE(tree[0].find(".tovra-del-"), std::string::npos);
                if (unnamed) ++leftovers;
            }
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
        if (unnamed) {
            EXPECT_LE(leftovers, 1);
        }
    }
}

// 200 deletions, each killed at a different point of the rewrite (the points drawn at random
// from every step a whole rewrite takes, half with an unnamed temporary file and half with a
// named one): each time the archive is the old one or the finished one byte for byte, and an
// independent reader tests every member of it.
TEST(LzhDelete, KilledAtTwoHundredRandomPoints) {
    std::string noise(800 * 1024, '\0');
    std::uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    std::string fixture = ReadFile(Data("jlha_h1_lh6.lzh"));
    ASSERT_FALSE(fixture.empty());
    fixture.pop_back();  // its end mark: more members follow
    const std::string original = testsupport::StoredLzhMember(0, "big1.bin", noise) + fixture +
                                 testsupport::StoredLzhMember(0, "big2.bin", noise.substr(1000)) + std::string(1, '\0');
    const bool lhasa = HaveLhasa();
    std::mt19937 rng(200);
    int kills = 0;
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TempDir ref;
        WriteFile(ref / "a.lzh", original);
        std::string reason;
        int total = 0;
        ASSERT_EQ(lzh::RemoveMembers(ref / "a.lzh", {"gpl.txt"}, reason,
                                     [&](const char* step) {
                                         ++total;
                                         return std::string(step) == "tmpfile" ? unnamed : true;
                                     }),
                  arc::kOk)
            << reason;
        const std::string expected = ReadFile(ref / "a.lzh");
        ASSERT_EQ(Names(ref / "a.lzh"),
                  (std::vector<std::string>{"big1.bin", "README.TXT", "表示/ソフト.txt", "big2.bin"}));
        if (lhasa) {
            ASSERT_TRUE(LhasaAccepts(ref / "a.lzh"));
        }
        // Every step is a kill point; draw 100 of them (each once while there are enough).
        std::vector<int> points;
        while (points.size() < 100) {
            std::vector<int> round(total + 1);
            for (int k = 0; k <= total; ++k) round[k] = k;
            std::shuffle(round.begin(), round.end(), rng);
            points.insert(points.end(), round.begin(), round.end());
        }
        points.resize(100);
        ASSERT_GT(total, 50);
        int sawOld = 0, sawNew = 0;
        for (int k : points) {
            SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(total));
            TempDir t;
            const std::string a = t / "a.lzh";
            WriteFile(a, original);
            ASSERT_TRUE(DeleteKilledAt(a, k, unnamed));
            ++kills;
            const std::string now = ReadFile(a);
            ASSERT_TRUE(now == original || now == expected) << "the archive is neither the old nor the new one";
            (now == original ? sawOld : sawNew)++;
            if (lhasa) {
                EXPECT_TRUE(LhasaAccepts(a));
            }
            for (const std::string& f : Tree(t.Path())) {
                if (f != "a.lzh") {
                    EXPECT_NE(f.find(".tovra-del-"), std::string::npos) << f;
                }
            }
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }
    EXPECT_EQ(kills, 200);
}

}  // namespace
