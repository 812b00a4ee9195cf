// Paths deeper and names longer than the file system takes, and long names in reasons: a path
// the system could not open by its name is refused with the system's "File name too long" before
// anything is made, and a reason that starts with a long name still says what happened in the
// program's 2,000-byte output buffer. Files many folders deep that the system does take arrive,
// several threads extracting them at once.
#include <algorithm>

#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kFine = "fine\n";
constexpr std::uint32_t kProgramBuffer = 2000;  // what the program hands the command entry

// The formats run store names of thousands of bytes: ZIP, LZH level 2 (a name extended header),
// ARJ up to its basic header's 2,600 bytes. LZH level 0 and 1 names stop at 255 bytes, CAB's at 256.
bool LongNames(Fmt f, std::size_t bytes) { return f != Fmt::Arj || bytes < 2500; }

std::string Deep(std::size_t depth, const std::string& sep) {
    std::string p;
    for (std::size_t i = 0; i < depth; ++i) p += "d" + sep;
    return p + "f.txt";
}

// The separator a format's tools write.
std::string Sep(Fmt f) { return f == Fmt::Zip ? "/" : "\\"; }

// Extracts `members` with the program's buffer; the destination holds what came out.
Outcome ExtractWithProgramBuffer(Fmt fmt, const Sandbox& box, const std::vector<Member>& members,
                                 const std::string& only = {}) {
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, members).bytes);
    const Lib& lib = LibFor(KindOf(fmt));
    return RunIsolated([&](std::string& reason) {
        lib.List(archive);
        return lib.ArchiverLib::Command(
            ExtractLine(KindOf(fmt), archive, box.Dest()) + (only.empty() ? "" : Quote(only)), &reason, kProgramBuffer);
    });
}

class HostileDeep : public ::testing::TestWithParam<Fmt> {};

// 2,100 folders deep: 4,205 bytes of path, more than PATH_MAX with any destination.
TEST_P(HostileDeep, DeeperThanThePathLimitIsRefusedBeforeAnythingIsMade) {
    const Fmt fmt = GetParam();
    const std::string name = Deep(2100, Sep(fmt));
    if (!LongNames(fmt, name.size())) GTEST_SKIP() << "names this long cannot be stored";
    Sandbox box;
    const Outcome o = ExtractWithProgramBuffer(fmt, box, {File(name, "deep\n"), File("ok.txt", kFine)});
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 9) << Describe(o);
    EXPECT_NE(o.reason.find("パスが長すぎます（解凍先フォルダを含めて "), std::string::npos) << o.reason;
    EXPECT_NE(o.reason.find("2101 階層"), std::string::npos) << o.reason;
    // Not one of its folders was made.
    EXPECT_EQ(Snapshot(box.Dest()), (std::map<std::string, std::string>{{"ok.txt", "f:" + kFine}}));
}

// One name of 5,000 bytes: longer than any file system's names.
TEST_P(HostileDeep, ANameTooLongForTheFileSystemKeepsItsReasonVisible) {
    const Fmt fmt = GetParam();
    const std::string name(5000, 'n');
    if (!LongNames(fmt, name.size())) GTEST_SKIP() << "names this long cannot be stored";
    Sandbox box;
    const Outcome o = ExtractWithProgramBuffer(fmt, box, {File(name, "long\n"), File("ok.txt", kFine)});
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 9) << Describe(o);
    EXPECT_LT(o.reason.size(), kProgramBuffer);
    EXPECT_NE(o.reason.find("\xE2\x80\xA6"), std::string::npos) << "the name is shortened in the middle";
    EXPECT_NE(o.reason.find(": 名前が長すぎます（パスの中に 5000 バイトの名前"), std::string::npos) << o.reason;
    EXPECT_EQ(Snapshot(box.Dest()), (std::map<std::string, std::string>{{"ok.txt", "f:" + kFine}}));
}

// 2,100 bytes of name, then a climb: refused as a climb, and the reason fits.
TEST_P(HostileDeep, AClimbAfterALongNameIsRefusedWithItsReasonVisible) {
    const Fmt fmt = GetParam();
    const std::string sep = Sep(fmt);
    const std::string name = std::string(2100, 'a') + sep + ".." + sep + ".." + sep + "evil.txt";
    if (!LongNames(fmt, name.size())) GTEST_SKIP() << "names this long cannot be stored";
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "named alone" : "everything");
        Sandbox box;
        const auto before = Snapshot(box.Root(), "dest");
        // The member is named by its listed name, with "/" between folders.
        const std::string listed = std::string(2100, 'a') + "/../../evil.txt";
        const Outcome o =
            ExtractWithProgramBuffer(fmt, box, {File(name, "evil\n"), File("ok.txt", kFine)}, alone ? listed : "");
        ASSERT_TRUE(o.finished) << Describe(o);
        EXPECT_EQ(o.rc, 5) << Describe(o);
        EXPECT_NE(o.reason.find("evil.txt: 危険な名前のため書き出しません：パスに「..」があります"), std::string::npos)
            << o.reason;
        auto after = Snapshot(box.Root(), "dest");
        after.erase(std::string("a") + Extension(fmt));
        EXPECT_EQ(after, before);
    }
}

// Files 600 folders deep (1,200 bytes of path each), in threes under shared top folders: every
// one arrives with its own bytes.
TEST_P(HostileDeep, ManyDeepFilesArriveWhole) {
    const Fmt fmt = GetParam();
    const std::string sep = Sep(fmt);
    const std::string deep = Deep(600, sep);
    if (!LongNames(fmt, deep.size() + 8)) GTEST_SKIP() << "names this long cannot be stored";
    std::vector<Member> members;
    std::map<std::string, std::string> want;
    for (int i = 0; i < 12; ++i) {
        const std::string top = "t" + std::to_string(i % 4) + sep + "u" + std::to_string(i);
        const std::string data = "file " + std::to_string(i) + "\n";
        members.push_back(File(top + sep + deep, data));
        std::string path = top + sep + deep;
        std::replace(path.begin(), path.end(), '\\', '/');
        want[path] = "f:" + data;
    }
    Sandbox box;
    const Outcome o = ExtractWithProgramBuffer(fmt, box, members);
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << Describe(o);
    std::map<std::string, std::string> files;
    for (const auto& [path, what] : Snapshot(box.Dest()))
        if (what != "d") files[path] = what;
    EXPECT_EQ(files, want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileDeep, ::testing::Values(Fmt::Lzh2, Fmt::Zip, Fmt::Arj), FmtTestName);

}  // namespace
