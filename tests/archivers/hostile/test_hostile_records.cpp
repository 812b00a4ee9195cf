// ZIP end records that lie about a sound central directory (a wrong entry count or directory size,
// as other tools' damaged test archives have them): every entry is read from the directory itself
// and extracted, the output's first line says the end record was wrong, and the result is 16, never
// 0, so that deleting the archive after extracting it never removes a damaged one. A directory that
// is not sound either is still refused.
#include "Hostile.h"

using namespace hostile;

namespace {

const std::map<std::string, std::string> kFiles = {
    {"a.txt", "alpha\n"}, {"b.txt", "bravo bravo\n"}, {"c.txt", "charlie charlie charlie\n"}};

std::vector<Member> Members() {
    std::vector<Member> out;
    for (const auto& [name, data] : kFiles) out.push_back(File(name, data));
    return out;
}

std::uint64_t Read(const Built& b, const std::string& key) {
    const Field f = b.fields.at(key);
    std::uint64_t v = 0;
    for (int i = 0; i < f.width; ++i) v |= std::uint64_t{static_cast<unsigned char>(b.bytes[f.offset + i])} << (8 * i);
    return v;
}

struct RecordCase {
    const char* label;
    void (*damage)(Built&);
    std::string junkBefore;  // bytes before the archive that its offsets do not count
};

void SetCount(Built& b, std::uint64_t n) {
    b.Patch("eocd.count", n);
    b.Patch("eocd.diskcount", n);
}

const std::vector<RecordCase>& Cases() {
    static const std::vector<RecordCase> cases = {
        {"CountTooLarge", [](Built& b) { SetCount(b, 7); }, ""},
        {"CountTooSmall", [](Built& b) { SetCount(b, 1); }, ""},
        {"CountThatCannotFit", [](Built& b) { SetCount(b, 60000); }, ""},
        {"DirectorySizeTooLarge", [](Built& b) { b.Patch("eocd.cdsize", Read(b, "eocd.cdsize") + 100); }, ""},
        {"DirectorySizeTooSmall", [](Built& b) { b.Patch("eocd.cdsize", Read(b, "eocd.cdsize") - 10); }, ""},
        {"CountTooLargeAfterJunk", [](Built& b) { SetCount(b, 9); }, std::string(100, 'J')},
    };
    return cases;
}

class HostileEndRecord : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileEndRecord, EveryEntryIsReadFromTheDirectoryAndTheResultSaysSo) {
    const RecordCase& c = Cases()[GetParam()];
    Built b = Build(Fmt::Zip, Members());
    c.damage(b);
    Sandbox box;
    const std::string archive = box.Root() + "/a.zip";
    WriteFile(archive, c.junkBefore + b.bytes);
    const Lib& lib = LibFor(Kind::Zip);
    // Listed as every other tool lists it.
    EXPECT_EQ(lib.Check(archive), 1);
    EXPECT_EQ(lib.Count(archive), 3);
    EXPECT_EQ(lib.Names(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const std::string& only : {std::string(), std::string("b.txt")}) {
        SCOPED_TRACE(only.empty() ? "everything" : "named alone");
        const Outcome o = ExtractInto(Kind::Zip, archive, box.Dest(), only);
        ASSERT_TRUE(o.finished) << Describe(o);
        EXPECT_EQ(o.rc, 16) << Describe(o);
        EXPECT_EQ(o.reason.rfind("ZIP: 中央ディレクトリの終わりのレコードが間違っています（", 0), 0u) << o.reason;
        EXPECT_EQ(o.reason.find('\n'), std::string::npos) << "one line when nothing else failed: " << o.reason;
        std::map<std::string, std::string> want;
        for (const auto& [name, data] : kFiles)
            if (only.empty() || name == only) want[name] = "f:" + data;
        EXPECT_EQ(Snapshot(box.Dest()), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEndRecord, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return Cases()[info.param].label; });

// Another failure in such an archive decides the result; the note still comes first.
TEST(HostileEndRecordMore, AnotherFailureKeepsItsCodeAndTheNoteComesFirst) {
    std::vector<Member> members = Members();
    members[1].badCrc = true;
    Built b = Build(Fmt::Zip, members);
    SetCount(b, 7);
    Sandbox box;
    const std::string archive = box.Root() + "/a.zip";
    WriteFile(archive, b.bytes);
    const Outcome o = ListAndExtract(Kind::Zip, archive, box.Dest());
    EXPECT_EQ(o.rc, 8) << Describe(o);
    const std::size_t nl = o.reason.find('\n');
    ASSERT_NE(nl, std::string::npos) << o.reason;
    EXPECT_EQ(o.reason.rfind("ZIP: 中央ディレクトリの終わりのレコードが間違っています", 0), 0u) << o.reason;
    EXPECT_EQ(o.reason.substr(nl + 1, 12), "ZIP: b.txt: ") << o.reason;
    EXPECT_EQ(Snapshot(box.Dest()).size(), 2u);
}

// A wrong count over a directory whose headers do not run up to the end record: nothing to read
// around, the archive is refused and nothing is written.
TEST(HostileEndRecordMore, AnUnsoundDirectoryIsStillRefused) {
    Built b = Build(Fmt::Zip, Members());
    SetCount(b, 7);
    const std::size_t second = b.fields.at("m1.ccrc").offset - 16;
    b.bytes[second + 2] = '\x07';  // its signature broken
    Sandbox box;
    const std::string archive = box.Root() + "/a.zip";
    WriteFile(archive, b.bytes);
    EXPECT_EQ(LibFor(Kind::Zip).Check(archive), 0);
    const Outcome o = ListAndExtract(Kind::Zip, archive, box.Dest());
    EXPECT_EQ(o.rc, 3) << Describe(o);
    EXPECT_TRUE(Snapshot(box.Dest()).empty());
}

}  // namespace
