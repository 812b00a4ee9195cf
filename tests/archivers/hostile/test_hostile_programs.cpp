// Windows programs in front of an archive whose headers lie: sections past the end of the file,
// sizes that overflow 32 bits, more sections than the file could hold, a program cut short. No
// library crashes, hangs or reads past what it bounds; an archive the window at the start still
// sees is found and extracted whole, and a lying program alone is no archive of any kind.
#include "Hostile.h"
#include "support/WindowsStub.h"

using namespace hostile;
using testsupport::StubLayout;
using testsupport::WindowsStub;

namespace {

// The archive is built from this table and the expected tree is derived from it too, so a change
// here reaches both.
const std::map<std::string, std::string> kFiles = {{"a.txt", "alpha\n"}, {"b.txt", std::string(5000, 'b')}};

std::vector<Member> Members() {
    std::vector<Member> out;
    for (const auto& [name, data] : kFiles) out.push_back(File(name, data));
    return out;
}

// Passing `declared` apart from `sections` lets a program claim more sections than it describes,
// as with 0xFFFF against a single one.
StubLayout Layout(std::vector<testsupport::StubSection> sections, bool write = false, int declared = -1) {
    StubLayout l;
    l.sections = std::move(sections);
    l.writeSections = write;
    l.declaredSections = declared;
    return l;
}

struct ProgramCase {
    const char* label;
    std::string stub;
};

// Built on the first call and kept, so an index means the same row in the parameters, the test
// bodies and the test names.
const std::vector<ProgramCase>& Cases() {
    static const std::vector<ProgramCase> cases = [] {
        std::string farPe = WindowsStub();
        // The field at 0x3C holds the PE header's offset. Adding the 4 signature bytes to
        // 0xFFFFFFFC gives 0 in 32 bits, so a bounds check done in that width would pass.
        testsupport::PutLe(farPe, 0x3C, 0xFFFFFFFCu, 4);
        std::string backwards = WindowsStub();
        testsupport::PutLe(backwards, 0x3C, 0, 4);  // the PE header "inside" the MS-DOS one
        StubLayout hugeHeaders = Layout({});
        hugeHeaders.headersSize = 0xFFFFFFFFu;
        std::string headersPastEnd = WindowsStub(Layout({}));
        // SizeOfHeaders: the PE header at 0x80, 4 signature and 20 file header bytes, then 60 into
        // the optional header, 0xD4 in all.
        testsupport::PutLe(headersPastEnd, 0x80 + 24 + 60, 0xFFFFFFFFu, 4);
        // In 32 bits 0xFFFFFFFF + 0xFFFFFFFF wraps to 0xFFFFFFFE, while 0x200 + 0x7FFFFFFF is
        // 0x800001FF, negative if held signed. A table of 0xFFFF sections at 40 bytes each would
        // need 2,621,400 bytes.
        return std::vector<ProgramCase>{
            {"SectionPastTheEnd", WindowsStub(Layout({{0x200, 0x7FFFFFFF}}))},
            {"SizesThatOverflow", WindowsStub(Layout({{0xFFFFFFFFu, 0xFFFFFFFFu}}))},
            {"SixtyFiveThousandSections", WindowsStub(Layout({{0x200, 0x10}}, true, 0xFFFF))},
            {"EndInsideTheArchive", WindowsStub(Layout({{0x200, 0x300}}))},
            {"PeOffsetFarAway", farPe},
            {"PeOffsetZero", backwards},
            {"HeadersPastTheEnd", headersPastEnd},
            {"CutInTheSectionTable", WindowsStub(Layout({{0x200, 0x200}, {0x400, 0x200}}, true)).substr(0, 0x1C0)},
        };
    }();
    return cases;
}

struct Param {
    Fmt fmt;
    std::size_t index;
};

std::vector<Param> Params() {
    std::vector<Param> out;
    for (Fmt f : AllFormats())
        for (std::size_t i = 0; i < Cases().size(); ++i) out.push_back({f, i});
    return out;
}

class HostilePrograms : public ::testing::TestWithParam<Param> {};

TEST_P(HostilePrograms, TheArchiveAfterALyingProgramIsStillFoundAndWhole) {
    const Param p = GetParam();
    const Kind k = KindOf(p.fmt);
    Sandbox box;
    const std::string archive = box.Root() + "/setup.exe";
    WriteFile(archive, Cases()[p.index].stub + Build(p.fmt, Members()).bytes);
    const Lib& lib = LibFor(k);
    // The answer travels back as the outcome's rc, which means something only once `finished` is
    // known to be true.
    const Outcome check = RunIsolated([&](std::string&) { return lib.Check(archive); });
    ASSERT_TRUE(check.finished) << Describe(check);
    EXPECT_EQ(check.rc, 1);
    const Outcome o = ListAndExtract(k, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_EQ(o.rc, 0) << o.reason;
    std::map<std::string, std::string> want;
    for (const auto& [name, data] : kFiles) want[name] = "f:" + data;
    // The whole tree is compared, so an extra file fails the test just as a missing or shortened
    // one does.
    EXPECT_EQ(Snapshot(box.Dest()), want);
}

TEST_P(HostilePrograms, ALyingProgramAloneIsNoArchive) {
    const Param p = GetParam();
    const Kind k = KindOf(p.fmt);
    Sandbox box;
    const std::string archive = box.Root() + "/setup.exe";
    WriteFile(archive, Cases()[p.index].stub);
    const Lib& lib = LibFor(k);
    // Packs two answers into one number: 0 and -1 give 0, whereas an archive recognised with two
    // files would give 1 * 10 + 3 = 13.
    const Outcome check = RunIsolated([&](std::string&) { return lib.Check(archive) * 10 + (lib.Count(archive) + 1); });
    ASSERT_TRUE(check.finished) << Describe(check);
    EXPECT_EQ(check.rc, 0);  // CheckArchive 0, GetFileCount -1
    const Outcome o = ListAndExtract(k, archive, box.Dest());
    ASSERT_TRUE(o.finished) << Describe(o);
    EXPECT_NE(o.rc, 0);
    EXPECT_FALSE(std::filesystem::exists(box.Dest() + "/a.txt"));
}

// Test names must be unique and hold only letters, digits and underscores, so a new label must
// too.
INSTANTIATE_TEST_SUITE_P(Table, HostilePrograms, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(FmtName(info.param.fmt)) + "_" + Cases()[info.param.index].label;
                         });

}  // namespace
