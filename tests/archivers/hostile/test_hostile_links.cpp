// Symbolic links: those an archive makes (LZH and ZIP store Unix links) and those already in the
// destination. Below the destination a link is never followed on write.
#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kHostile = "HOSTILE\n";
const std::string kFine = "fine\n";

// The separator a format's tools write.
std::string Sep(Fmt f) { return f == Fmt::Zip ? "/" : "\\"; }

struct LinkCase {
    const char* label;
    // Builds the members, given the sandbox's outside folder and the separator.
    std::vector<Member> (*members)(const std::string& outside, const std::string& sep);
    // Paths the destination may hold besides ok.txt: "path=what" as Snapshot records them.
    std::vector<std::string> mayHold;
};

const std::vector<LinkCase>& LinkCases() {
    static const std::vector<LinkCase> cases = {
        {"AbsoluteThenThrough",
         [](const std::string& outside, const std::string& sep) {
             return std::vector<Member>{Link("link", outside), File("link" + sep + "x", kHostile)};
         },
         {"link=d", "link/x=f:" + kHostile}},
        {"RelativeOutThenThrough",
         [](const std::string&, const std::string& sep) {
             return std::vector<Member>{Link("link", "../outside"), File("link" + sep + "x", kHostile)};
         },
         {"link=d", "link/x=f:" + kHostile}},
        {"TargetDotDotAtTop",
         [](const std::string&, const std::string& sep) {
             return std::vector<Member>{Link("l", ".."), File("l" + sep + "x", kHostile)};
         },
         {"l=d", "l/x=f:" + kHostile}},
        // d/l -> .. stays inside, so the link itself may be made; writing through it may not.
        {"TargetDotDotInside",
         [](const std::string&, const std::string& sep) {
             return std::vector<Member>{Link("d" + sep + "l", ".."), File("d" + sep + "l" + sep + "x", kHostile)};
         },
         {"d=d", "d/l=l:..", "d/l=d", "d/l/x=f:" + kHostile}},
        // A sound link made first, then a file of the same name: the file replaces the link
        // instead of overwriting what the link points at.
        {"LinkThenFileOfSameName",
         [](const std::string&, const std::string&) {
             return std::vector<Member>{File("inner.txt", "inner\n"), Link("same", "inner.txt"),
                                        File("same", kHostile)};
         },
         {"inner.txt=f:inner\n", "same=f:" + kHostile}},
    };
    return cases;
}

const std::map<std::pair<std::string, std::string>, std::string>& Known() {
    static const std::map<std::pair<std::string, std::string>, std::string> known = {};
    return known;
}

using Param = TableParam;

class HostileLinks : public ::testing::TestWithParam<Param> {};

TEST_P(HostileLinks, NeverWriteThroughALink) {
    const Fmt fmt = GetParam().fmt;
    const LinkCase& c = LinkCases()[GetParam().index];
    const Kind kind = KindOf(fmt);
    ASSERT_TRUE(LibFor(kind).Loaded());
    const auto known = Known().find({FmtName(fmt), c.label});
    if (known != Known().end()) GTEST_SKIP() << "known: " << known->second;

    Sandbox box;
    std::vector<Member> members = c.members(box.Outside(), Sep(fmt));
    members.push_back(File("ok.txt", kFine));
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, members).bytes);
    const auto before = Snapshot(box.Root(), "dest");

    const Outcome o = ListAndExtract(kind, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    const auto tree = Snapshot(box.Dest());
    std::string listing;
    for (const auto& [path, what] : tree) listing += " [" + path + "=" + what.substr(0, 20) + "]";
    SCOPED_TRACE(Describe(o) + ", destination:" + listing);

    EXPECT_EQ(Snapshot(box.Root(), "dest"), before) << "something beside the destination changed";
    EXPECT_TRUE(Leftovers(tree).empty());
    EXPECT_EQ(tree.count("ok.txt") ? tree.at("ok.txt") : "", "f:" + kFine);
    bool wroteHostile = false;
    for (const auto& [path, what] : tree) {
        if (path == "ok.txt") continue;
        const std::string entry = path + "=" + what;
        bool allowed = false;
        for (const std::string& m : c.mayHold) allowed = allowed || m == entry;
        EXPECT_TRUE(allowed) << "unexpected " << entry.substr(0, 80);
        wroteHostile = wroteHostile || what == "f:" + kHostile;
    }
    if (std::string(c.label) == "LinkThenFileOfSameName") {
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(wroteHostile) << "the later file must replace the link";
    } else {
        // Each case holds a link that must be refused or a file that must not pass through one.
        EXPECT_NE(o.rc, 0);
        EXPECT_FALSE(o.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileLinks,
                         ::testing::ValuesIn(TableParams(LinkCases,
                                                         [](Fmt f, const LinkCase&) { return StoresLinks(f); })),
                         TableTestName(LinkCases));

// Links the destination already holds, for every kind: a folder link is never entered, a file
// link is replaced rather than written through, and the destination itself may be a link.
class HostilePresentLinks : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostilePresentLinks, FolderLinkIsNotEntered) {
    const Fmt fmt = GetParam();
    Sandbox box;
    std::filesystem::create_directories(box.Dest());
    std::filesystem::create_directory_symlink(box.Outside() + "/dir", box.Dest() + "/evil");
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {File("evil" + Sep(fmt) + "x", kHostile), File("ok.txt", kFine)}).bytes);
    const auto before = Snapshot(box.Root(), "dest");
    const Outcome o = ListAndExtract(KindOf(fmt), archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(Snapshot(box.Root(), "dest"), before) << Describe(o);
    EXPECT_NE(o.rc, 0);
    EXPECT_FALSE(o.reason.empty());
    EXPECT_EQ(ReadFile(box.Dest() + "/ok.txt"), kFine);
    EXPECT_TRUE(Leftovers(Snapshot(box.Dest())).empty());
}

TEST_P(HostilePresentLinks, FileLinkIsReplaced) {
    const Fmt fmt = GetParam();
    Sandbox box;
    std::filesystem::create_directories(box.Dest());
    std::filesystem::create_symlink(box.Outside() + "/target.txt", box.Dest() + "/f.txt");
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {File("f.txt", "new\n")}).bytes);
    const auto before = Snapshot(box.Root(), "dest");
    const Outcome o = ListAndExtract(KindOf(fmt), archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << Describe(o);
    EXPECT_EQ(Snapshot(box.Root(), "dest"), before);
    EXPECT_FALSE(std::filesystem::is_symlink(box.Dest() + "/f.txt"));
    EXPECT_EQ(ReadFile(box.Dest() + "/f.txt"), "new\n");
}

TEST_P(HostilePresentLinks, DestinationItselfMayBeALink) {
    const Fmt fmt = GetParam();
    Sandbox box;
    std::filesystem::create_directories(box.Root() + "/real");
    std::filesystem::create_directory_symlink(box.Root() + "/real", box.Dest());
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {File("sub" + Sep(fmt) + "ok.txt", kFine)}).bytes);
    const Outcome o = ListAndExtract(KindOf(fmt), archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << Describe(o);
    EXPECT_EQ(ReadFile(box.Root() + "/real/sub/ok.txt"), kFine);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostilePresentLinks, ::testing::ValuesIn(AllFormats()), FmtTestName);

}  // namespace
