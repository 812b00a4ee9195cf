// Members named like the safe writer's own temporaries (".tovra-<pid>-<n>-<x>.tmp"), with the pid
// of the very process that extracts them: they are members like any other, written whole under
// their names, and a file of that form already in the destination is the user's and stays.
#include "Hostile.h"

using namespace hostile;

namespace {

std::string TempLike(int n) {
    return ".tovra-" + std::to_string(getpid()) + "-" + std::to_string(n) + "-" + std::to_string(n) + ".tmp";
}

class HostileTemporaries : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostileTemporaries, AreWrittenAsMembersAndNothingElseIsTouched) {
    const Fmt fmt = GetParam();
    const Kind kind = KindOf(fmt);
    ASSERT_TRUE(LibFor(kind).Loaded());
    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    const std::string sep = fmt == Fmt::Zip ? "/" : "\\";

    const auto before = Snapshot(box.Root(), "dest");
    // The names need the pid of the process that extracts, so the child builds the archive too.
    const Outcome o = RunIsolated([&](std::string& out) {
        std::vector<Member> members = {
            File(TempLike(0), "zero\n"),
            // Twice: the second replaces the first, by the writer's rename over a taken name.
            File(TempLike(1), "one, first\n"),
            File(TempLike(1), "one, second\n"),
            File("sub" + sep + TempLike(2), "two\n"),
            File("ok.txt", "fine\n"),
        };
        std::map<std::string, std::string> expected = {
            {TempLike(0), "f:zero\n"},         {TempLike(1), "f:one, second\n"}, {"sub", "d"},
            {"sub/" + TempLike(2), "f:two\n"}, {"ok.txt", "f:fine\n"},           {TempLike(9), "f:the user's\n"}};
        if (StoresLinks(fmt)) {
            // Links are put in place from a named temporary of their own.
            members.push_back(Link(TempLike(3), "ok.txt"));
            expected[TempLike(3)] = "l:ok.txt";
        }
        WriteFile(archive, Build(fmt, members).bytes);
        std::filesystem::create_directories(box.Dest());
        WriteFile(box.Dest() + "/" + TempLike(9), "the user's\n");
        LibFor(kind).List(archive);
        const int rc = LibFor(kind).Command(ExtractLine(kind, archive, box.Dest()), out);
        if (rc != 0) return rc;
        const auto tree = Snapshot(box.Dest());
        if (tree == expected) return 0;
        out = "the destination holds";
        for (const auto& [path, what] : tree) out += " [" + path + "=" + what.substr(0, 20) + "]";
        return -1;
    });
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << Describe(o);
    auto after = Snapshot(box.Root(), "dest");
    after.erase("a" + std::string(Extension(fmt)));
    EXPECT_EQ(after, before) << "something beside the destination changed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileTemporaries, ::testing::ValuesIn(AllFormats()), FmtTestName);

}  // namespace
