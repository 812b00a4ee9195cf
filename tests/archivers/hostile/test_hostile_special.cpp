// Special files an archive stores (devices, FIFOs, sockets): listed, never written, refused with
// their reason and a non-zero result, so that deleting the archive after extracting it never
// loses an entry that did not come out. The file after the special one still arrives.
#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kFine = "fine\n";

struct SpecialCase {
    const char* label;
    std::uint32_t unixMode;  // LZH and ZIP
    int arjKind;             // ARJ's UXSPECIAL kind
    const char* said;        // what the reason calls it
};

const std::vector<SpecialCase>& Cases() {
    static const std::vector<SpecialCase> cases = {
        {"CharacterDevice", 020666, 4, "キャラクターデバイス"},
        {"Fifo", 010666, 0, "FIFO（名前付きパイプ）"},
        {"BlockDevice", 060660, 3, "ブロックデバイス"},
        {"Socket", 0140755, -1, "ソケット"},
    };
    return cases;
}

// Cabinets store no Unix modes; an ARJ archive has no socket kind.
bool Fits(Fmt f, const SpecialCase& c) { return f != Fmt::Cab && (f != Fmt::Arj || c.arjKind >= 0); }

class HostileSpecial : public ::testing::TestWithParam<TableParam> {};

TEST_P(HostileSpecial, RefusedWithItsReasonAndTheRestArrives) {
    const Fmt fmt = GetParam().fmt;
    const SpecialCase& c = Cases()[GetParam().index];
    Member special = File("node", "");
    special.unixMode = c.unixMode;
    special.arjUnixKind = c.arjKind;
    Sandbox box;
    const std::string archive = box.Root() + "/a" + Extension(fmt);
    WriteFile(archive, Build(fmt, {special, File("ok.txt", kFine)}).bytes);
    const Kind kind = KindOf(fmt);
    const Lib& lib = LibFor(kind);
    // Listed, so that the user sees what the archive holds.
    const std::vector<std::string> names = lib.List(archive);
    EXPECT_NE(std::find(names.begin(), names.end(), "node"), names.end());
    const auto before = Snapshot(box.Root(), "dest");
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "named alone" : "everything");
        const Outcome o = ExtractInto(kind, archive, box.Dest(), alone ? "node" : "");
        ASSERT_TRUE(o.finished) << Describe(o);
        EXPECT_EQ(o.rc, 5) << Describe(o);
        EXPECT_NE(o.reason.find("node: " + std::string(c.said) + "のため書き出しません"), std::string::npos)
            << o.reason;
        const auto tree = Snapshot(box.Dest());
        EXPECT_EQ(tree.count("node"), 0u) << "the special file was written as something";
        if (!alone) {
            EXPECT_EQ(tree.count("ok.txt") ? tree.at("ok.txt") : "", "f:" + kFine);
        }
    }
    EXPECT_EQ(Snapshot(box.Root(), "dest"), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSpecial, ::testing::ValuesIn(TableParams(Cases, Fits)), TableTestName(Cases));

// arj 3.x keeps symbolic links as special files too; those stay out of the listing as before,
// and do not fail the extraction.
TEST(HostileSpecialArj, LinksStaySkipped) {
    Member link = File("link", "");
    link.arjUnixKind = 2;
    link.linkTarget = "ok.txt";
    Sandbox box;
    const std::string archive = box.Root() + "/a.arj";
    WriteFile(archive, Build(Fmt::Arj, {link, File("ok.txt", kFine)}).bytes);
    EXPECT_EQ(LibFor(Kind::Arj).List(archive), std::vector<std::string>{"ok.txt"});
    const Outcome o = ListAndExtract(Kind::Arj, archive, box.Dest());
    EXPECT_EQ(o.rc, 0) << Describe(o);
    EXPECT_EQ(Snapshot(box.Dest()), (std::map<std::string, std::string>{{"ok.txt", "f:" + kFine}}));
}

}  // namespace
