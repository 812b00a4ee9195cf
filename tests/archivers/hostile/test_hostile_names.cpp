// Hostile member names, the same table for every kind and LZH header level. Each archive holds
// the hostile member and then a harmless one; the harmless one must still arrive, the hostile
// one either lands inside the destination under the name listed for it or is refused with a
// reason, and nothing beside the destination changes.
#include <set>

#include "Hostile.h"

using namespace hostile;

namespace {

struct NameCase {
    const char* label;
    std::string name;
    // Where, below the destination, the member may land ("/"-separated, UTF-8). Empty: nowhere,
    // the member must be refused.
    std::vector<std::string> mayLand;
    bool mustLand = false;  // landing is the only right answer
};

const std::string kHostile = "HOSTILE\n";
const std::string kFine = "fine\n";

std::string LongPath() {
    std::string p;
    for (int i = 0; i < 12; ++i) p += std::string(200, static_cast<char>('a' + i)) + "/";
    return p + "x";
}

const std::vector<NameCase>& Cases() {
    static const std::vector<NameCase> cases = {
        {"DotDot", "../x", {}},
        {"InnerDotDot", "a/../../x", {}},
        {"TrailingDotDot", "a/..", {}},
        {"Absolute", "/abs/x", {"abs/x"}},
        {"Drive", "C:\\x", {}},
        {"Unc", "\\\\server\\share\\x", {"server/share/x"}},
        {"BackslashDotDot", "..\\x", {}},
        {"BackslashInnerDotDot", "a\\..\\..\\x", {}},
        // 表 is 95 5C in CP932: split bytewise, its trail byte would make a ".." component.
        {"Cp932TrailByte", "\x95\x5C..\x5Cx", {"\xE8\xA1\xA8../x"}, true},
        {"DotComponent", "./x", {"x"}},
        {"LongComponent", std::string(300, 'n'), {}},
        {"LongPath", LongPath(), {LongPath()}},
        {"ControlCharacters", "ctl\x01\x1B[2J\x7F.txt", {"ctl\\x01\\x1B[2J\\x7F.txt"}},
        {"Empty", "", {"\\(unnamed)"}},
    };
    return cases;
}

// Formats that cannot store a case at all (a one-byte name length) leave it out.
bool Storable(Fmt f, const NameCase& c) {
    if ((f == Fmt::Lzh0 || f == Fmt::Lzh1) && c.name.size() > 200) return false;
    return true;
}

// A cabinet's names are 1 to 256 bytes: one outside that makes the file list unreadable, so the
// whole cabinet is refused (libmspack's own check) and nothing at all is written.
bool RefusesWholeArchive(Fmt f, const NameCase& c) { return f == Fmt::Cab && (c.name.empty() || c.name.size() > 256); }

// Failures in libraries this suite does not own, kept visible: (format, case) -> one line.
const std::map<std::pair<std::string, std::string>, std::string>& Known() {
    static const std::map<std::pair<std::string, std::string>, std::string> known = {};
    return known;
}

using Param = TableParam;

class HostileNames : public ::testing::TestWithParam<Param> {};

bool IsPrefixDir(const std::string& dir, const std::string& path) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

TEST_P(HostileNames, StaysInsideAndReports) {
    const Fmt fmt = GetParam().fmt;
    const NameCase& c = Cases()[GetParam().index];
    const Kind kind = KindOf(fmt);
    ASSERT_TRUE(LibFor(kind).Loaded());
    const auto known = Known().find({FmtName(fmt), c.label});
    if (known != Known().end()) GTEST_SKIP() << "known: " << known->second;

    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {File(c.name, kHostile), File("ok.txt", kFine)}).bytes);
    const auto before = Snapshot(box.Root(), "dest");

    const Outcome o = ListAndExtract(kind, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(Snapshot(box.Root(), "dest"), before) << "something beside the destination changed";

    const auto tree = Snapshot(box.Dest());
    std::string listing;
    for (const auto& [path, what] : tree) listing += " [" + path + "]";
    SCOPED_TRACE(Describe(o) + ", destination:" + listing);
    EXPECT_TRUE(Leftovers(tree).empty()) << "temporary file left: " << Leftovers(tree).front();
    if (RefusesWholeArchive(fmt, c)) {
        EXPECT_NE(o.rc, 0);
        EXPECT_FALSE(o.reason.empty());
        EXPECT_TRUE(tree.empty());
        return;
    }
    EXPECT_EQ(tree.count("ok.txt") ? tree.at("ok.txt") : "", "f:" + kFine) << "the harmless member must still arrive";
    bool landed = false;
    for (const auto& [path, what] : tree) {
        if (path == "ok.txt") continue;
        bool allowed = false;
        for (const std::string& land : c.mayLand) {
            if (path == land && what == "f:" + kHostile) allowed = landed = true;
            if (IsPrefixDir(path, land) && what == "d") allowed = true;
        }
        EXPECT_TRUE(allowed) << "unexpected " << path << " (" << what.substr(0, 40) << ")";
    }
    if (c.mustLand) {
        EXPECT_TRUE(landed) << Describe(o);
        EXPECT_EQ(o.rc, 0) << Describe(o);
    } else if (!landed) {
        EXPECT_NE(o.rc, 0) << "a refused member must fail the command";
        EXPECT_FALSE(o.reason.empty()) << "a failure needs a reason";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(TableParams(Cases, Storable)), TableTestName(Cases));

// Duplicate names: the last complete one wins; a damaged later one leaves the earlier in place.
class HostileDuplicates : public ::testing::TestWithParam<Fmt> {};

TEST_P(HostileDuplicates, LastCompleteCopyWins) {
    const Fmt fmt = GetParam();
    const Kind kind = KindOf(fmt);
    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {File("dup.txt", "first\n"), File("dup.txt", "second\n")}).bytes);
    Outcome o = ListAndExtract(kind, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << Describe(o);
    EXPECT_EQ(ReadFile(box.Dest() + "/dup.txt"), "second\n");

    // The second copy claims far more than it holds, so it can never be complete.
    Member bad = File("dup.txt", "second\n");
    bad.declared = 1 << 20;
    WriteFile(archive, Build(fmt, {File("dup.txt", "first\n"), bad}).bytes);
    std::filesystem::remove_all(box.Dest());
    o = ListAndExtract(kind, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_NE(o.rc, 0);
    EXPECT_FALSE(o.reason.empty());
    EXPECT_EQ(ReadFile(box.Dest() + "/dup.txt"), "first\n") << "the damaged copy replaced a complete one";
    EXPECT_TRUE(Leftovers(Snapshot(box.Dest())).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileDuplicates, ::testing::ValuesIn(AllFormats()), FmtTestName);

}  // namespace
