#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "archive/CommandLine.h"
#include "archive/TArcDll.h"
#include "support/FakeArchiver.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {
// Talks to the copy of the recording library that TArcDll loaded for one kind.
class Fake : public testsupport::FakeArchiver {
public:
    using FakeArchiver::Add;
    using FakeArchiver::FakeArchiver;
    void Add(const std::string& name, const std::string& attr, std::uint32_t size = 10) {
        Add(testsupport::EntryRecord(name, attr, size));
    }
};

class ArcDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "folder.lzh");
        for (const char* n : {"a.lzh", "b.zip", "c.cab", "d.arj", "q\"x.lzh"}) std::ofstream(dir / n) << "x";
    }
    std::string P(const std::string& n) { return (dir / n).string(); }
    testsupport::TempDir tmp;
    fs::path dir = tmp.Path();
    // A folder holding only the LZH and ZIP libraries.
    std::string LzhAndZipOnly() {
        const fs::path only = dir / "libs";
        fs::create_directories(only);
        for (const char* lib : {"UnLha32.so", "UnZip32.so"}) fs::copy_file(fs::path(FAKE_DIR) / lib, only / lib);
        return only.string();
    }
};

TEST(SelectKind, ByExtensionInAnyCase) {
    TArcDll dll({FAKE_DIR}, false);
    ASSERT_TRUE(dll.FLoaded[akLzh] && dll.FLoaded[akZip] && dll.FLoaded[akCab] && dll.FLoaded[akArj]);
    struct Case {
        const char* name;
        std::int32_t kind;
    } cases[] = {{"DATA.LZH", akLzh},       {"data.lzh", akLzh},      {"data.Lzh", akLzh},      {"/x/y.zip", akZip},
                 {"a.CAB", akCab},          {"a.arj", akArj},         {"data.lzh.bak", akNone}, {"data", akNone},
                 {"dir.zip\\file", akNone}, {"dir.zip/file", akNone}, {"abc.", akNone},         {".lzh", akLzh},
                 {"a.lzhx", akNone},        {"a.lz", akNone}};
    for (const Case& c : cases) {
        EXPECT_EQ(dll.SelectKind(c.name), c.kind != akNone) << c.name;
        EXPECT_EQ(dll.FKind, c.kind) << c.name;
    }
    // A failing selection after a good one leaves akNone, not the earlier kind.
    EXPECT_TRUE(dll.SelectKind("a.zip"));
    EXPECT_FALSE(dll.SelectKind("a.txt"));
    EXPECT_EQ(dll.FKind, akNone);
}

TEST_F(ArcDllTest, QueriesForwardWithTheirArguments) {
    TArcDll dll({FAKE_DIR}, false);
    int marker;
    dll.SetOwnerWindow(&marker);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    ASSERT_TRUE(lzh.Loaded());
    lzh.Add("dir/one.txt", "A", 100);
    lzh.Add("two", "-rw-r--", 5);
    lzh.Set("open", "42");

    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    EXPECT_TRUE(dll.CheckArchive(P("a.lzh")));
    EXPECT_EQ(dll.GetFileCount(P("a.lzh")), 2);
    HARC h = dll.OpenArchive(P("a.lzh"));
    EXPECT_EQ(h, 42u);
    TEntryRow row;
    ASSERT_EQ(dll.FindFirst(h, row), 0);
    EXPECT_EQ(row.FullName, "dir/one.txt");
    EXPECT_EQ(row.Name, "one");
    EXPECT_EQ(row.OrgSize, 100);
    ASSERT_EQ(dll.FindNext(h, row), 0);
    EXPECT_EQ(row.Name, "two");
    EXPECT_EQ(dll.FindNext(h, row), -1);
    EXPECT_EQ(dll.CloseArchive(h), 0);

    const std::string a = P("a.lzh");
    EXPECT_EQ(lzh.Log(), "UnlhaCheckArchive|" + a + "|0\n" + "UnlhaGetFileCount|" + a + "\n" + "UnlhaOpenArchive|" + a +
                             "|0|wnd\n" + "UnlhaFindFirst|42|*.*\n" + "UnlhaFindNext|42\n" + "UnlhaFindNext|42\n" +
                             "UnlhaCloseArchive|42\n");

    lzh.Set("check", "0");
    EXPECT_FALSE(dll.CheckArchive(a));
}

TEST_F(ArcDllTest, EachKindReachesItsOwnLibrary) {
    TArcDll dll({FAKE_DIR}, false);
    const char* files[4] = {"UnLha32.so", "UnZip32.so", "Cab32.so", "UnArj32j.so"};
    const char* archives[4] = {"a.lzh", "b.zip", "c.cab", "d.arj"};
    const char* prefixes[4] = {"Unlha", "UnZip", "Cab", "Unarj"};
    for (int k = 0; k < 4; ++k) {
        Fake f(FAKE_DIR, files[k]);
        ASSERT_TRUE(dll.SelectKind(P(archives[k])));
        dll.GetFileCount(P(archives[k]));
        EXPECT_EQ(f.Log(), std::string(prefixes[k]) + "GetFileCount|" + P(archives[k]) + "\n");
    }
}

// The values of TArcDll's operations, or of one kind's library, when they call nothing.
template <class Operations>
void ExpectNothingCalled(Operations& ops, const std::string& archive) {
    TEntryRow row;
    EXPECT_EQ(ops.OpenArchive(archive), 0u);
    EXPECT_EQ(ops.CloseArchive(5), 1);
    EXPECT_FALSE(ops.CheckArchive(archive));
    EXPECT_EQ(ops.GetFileCount(archive), -1);
    EXPECT_EQ(ops.FindFirst(5, row), 1);
    EXPECT_EQ(ops.FindNext(5, row), 1);
    EXPECT_EQ(ops.PrintMember(archive, "m"), "");
    EXPECT_EQ(ops.ExtractArchive(archive, "/tmp/out/", ""), TArcDll::kNoLibrary);
    EXPECT_EQ(ops.SetProgress(nullptr, nullptr), -1);
}

TEST_F(ArcDllTest, NothingIsCalledWithoutAKind) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    EXPECT_FALSE(dll.SelectKind(P("x.txt")));
    ExpectNothingCalled(dll, P("a.lzh"));
    EXPECT_EQ(dll.DeleteMembers(P("a.lzh"), "\"m\" "), TArcDll::kNoLibrary);
    EXPECT_EQ(lzh.Log(), "");
}

TEST_F(ArcDllTest, AbsentLibraryMeansNoKind) {
    // CAB and ARJ are not offered.
    TArcDll dll({LzhAndZipOnly()}, false);
    EXPECT_TRUE(dll.FLoaded[akLzh]);
    EXPECT_TRUE(dll.FLoaded[akZip]);
    EXPECT_FALSE(dll.FLoaded[akCab]);
    EXPECT_FALSE(dll.FLoaded[akArj]);
    EXPECT_EQ(dll.FDll[akCab], nullptr);
    EXPECT_FALSE(dll.SelectKind(P("c.cab")));
    EXPECT_EQ(dll.FKind, akNone);
    TEntryRow row;
    EXPECT_EQ(dll.OpenArchive(P("c.cab")), 0u);
    EXPECT_EQ(dll.GetFileCount(P("c.cab")), -1);
    EXPECT_FALSE(dll.CheckArchive(P("c.cab")));
    EXPECT_EQ(dll.FindFirst(1, row), 1);
    EXPECT_EQ(dll.ExtractArchive(P("c.cab"), "/o/", ""), TArcDll::kNoLibrary);
}

TEST_F(ArcDllTest, OpenNeedsAFile) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    ASSERT_TRUE(dll.SelectKind(P("missing.lzh")));
    EXPECT_EQ(dll.OpenArchive(P("missing.lzh")), 0u);
    ASSERT_TRUE(dll.SelectKind(P("folder.lzh")));
    EXPECT_EQ(dll.OpenArchive(P("folder.lzh")), 0u);
    ASSERT_EQ(mkfifo(P("pipe.lzh").c_str(), 0600), 0);
    EXPECT_EQ(dll.OpenArchive(P("pipe.lzh")), 0u);
    EXPECT_EQ(lzh.Log(), "");
}

TEST_F(ArcDllTest, MissingExportsFailOnlyTheirOperation) {
    TArcDll dll({FAKE_PARTIAL_DIR}, false);
    Fake lzh(FAKE_PARTIAL_DIR, "UnLha32.so");
    lzh.Add("a.txt", "A");
    lzh.Add("b.txt", "A");
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    TEntryRow row;
    HARC h = dll.OpenArchive(P("a.lzh"));
    EXPECT_EQ(dll.FindFirst(h, row), 0);
    EXPECT_EQ(dll.FindNext(h, row), 1);  // no export: the value of "nothing called"
    EXPECT_EQ(dll.PrintMember(P("a.lzh"), "a.txt"), "");
    EXPECT_EQ(dll.DeleteMembers(P("a.lzh"), "\"a.txt\" "), TArcDll::kNoLibrary);
    EXPECT_EQ(dll.ExtractArchive(P("a.lzh"), "/o/", ""), TArcDll::kNoLibrary);
    EXPECT_EQ(lzh.Log(), "UnlhaOpenArchive|" + P("a.lzh") + "|0|null\nUnlhaFindFirst|7|*.*\n");
}

TEST_F(ArcDllTest, CommandLinesPerKind) {
    TArcDll dll({FAKE_DIR}, false);
    struct Case {
        const char* archive;
        const char* file;
        std::string print, del, extract, test;
    };
    const std::string out = "/o u t/";
    const std::vector<Case> cases = {
        {"a.lzh", "UnLha32.so", "Unlha|p \"A\" \"m/x.txt\"|640000|null",
         "Unlha|d -d1 \"A\" \"m/x.txt\" \"y\" |2000|null", "Unlha|x -d1 \"A\" \"/o u t/\" \"m/x.txt\" \"y\" |2000|null",
         "Unlha|t \"A\" \"m/x.txt\" \"y\" |64000|null"},
        {"b.zip", "UnZip32.so", "UnZip|-p \"A\" \"m/x.txt\"|640000|null", "",
         "UnZip|-x \"A\" \"/o u t/\" \"m/x.txt\" \"y\" |2000|null", "UnZip|-t \"A\" \"m/x.txt\" \"y\" |64000|null"},
        {"c.cab", "Cab32.so", "", "", "Cab|-x \"A\" \"/o u t/\" \"m/x.txt\" \"y\" |2000|null",
         "Cab|-t \"A\" \"m/x.txt\" \"y\" |64000|null"},
        {"d.arj", "UnArj32j.so", "Unarj|p \"A\" \"m/x.txt\"|640000|null", "",
         "Unarj|x \"A\" \"/o u t/\" \"m/x.txt\" \"y\" |2000|null", "Unarj|t \"A\" \"m/x.txt\" \"y\" |64000|null"},
    };
    const std::string members = MemberList({"m/x.txt", "y"});
    for (const Case& c : cases) {
        Fake f(FAKE_DIR, c.file);
        const std::string a = P(c.archive);
        auto expect = [&](std::string line) {
            std::size_t at = line.find("\"A\"");
            if (at != std::string::npos) line.replace(at, 3, "\"" + a + "\"");
            return line.empty() ? std::string() : line + "\n";
        };
        ASSERT_TRUE(dll.SelectKind(a));
        dll.PrintMember(a, "m/x.txt");
        EXPECT_EQ(f.Log(), expect(c.print)) << c.archive;
        Fake g(FAKE_DIR, c.file);  // fresh log
        // A kind without a delete command says so, apart from a library that is missing.
        EXPECT_EQ(dll.DeleteMembers(a, members), c.del.empty() ? TArcDll::kNoCommand : 0);
        EXPECT_EQ(g.Log(), expect(c.del)) << c.archive;
        Fake h(FAKE_DIR, c.file);
        dll.ExtractArchive(a, out, members);
        EXPECT_EQ(h.Log(), expect(c.extract)) << c.archive;
        Fake t(FAKE_DIR, c.file);
        dll.TestArchive(a, members);
        EXPECT_EQ(t.Log(), expect(c.test)) << c.archive;
    }
}

TEST_F(ArcDllTest, ExtractWholeArchiveEndsWithTheBlank) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    lzh.Set("result", "3");
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    EXPECT_EQ(dll.ExtractArchive(P("a.lzh"), "/o/", ""), 3);
    EXPECT_EQ(lzh.Log(), "Unlha|x -d1 \"" + P("a.lzh") + "\" \"/o/\" |2000|null\n");
}

TEST_F(ArcDllTest, QuotesInNamesAreDoubled) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    const std::string a = P("q\"x.lzh");
    ASSERT_TRUE(dll.SelectKind(a));
    dll.ExtractArchive(a, "/o\"/", MemberList({"a\" -x \"b"}));
    const std::string qa = "\"" + (dir / "q\"\"x.lzh").string() + "\"";
    EXPECT_EQ(lzh.Log(), "Unlha|x -d1 " + qa + " \"/o\"\"/\" \"a\"\" -x \"\"b\" |2000|null\n");
    Fake again(FAKE_DIR, "UnLha32.so");
    dll.PrintMember(a, "m\"");
    EXPECT_EQ(again.Log(), "Unlha|p " + qa + " \"m\"\"\"|640000|null\n");
}

TEST_F(ArcDllTest, EmptyDeleteListSendsNothing) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    EXPECT_EQ(dll.DeleteMembers(P("a.lzh"), ""), ARCHIVER_BAD_COMMAND);
    EXPECT_EQ(lzh.Log(), "");
}

TEST_F(ArcDllTest, PrintStopsAtTheFirstNulAndAtTheLimit) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    lzh.Set("output", "abc\\0def");
    EXPECT_EQ(dll.PrintMember(P("a.lzh"), "m"), "abc");
    lzh.Set("output", std::string(700000, 'z'));  // the fake writes only the size it is told
    EXPECT_EQ(dll.PrintMember(P("a.lzh"), "m").size(), 640000u);
}

// Where the library tells how many bytes it printed, a UTF-16 text comes whole, zero bytes and
// all; any other text still ends at its first zero byte, and so does every text of a library
// that does not tell ("\\0" stands for a zero byte in the fake's output).
TEST_F(ArcDllTest, PrintSizeTakesUtf16Whole) {
    const std::string le("a\0b\0\n\0c\0", 8), be("\0a\0b\0\n\0c", 8);
    struct Case {
        const char* name;
        const char* folder;
        bool tells;
        std::string output;
        const char* result;
        std::string text;
    } cases[] = {
        {"utf-16le told", FAKE_DIR, true, "a\\0b\\0\n\\0c\\0", "0", le},
        {"utf-16be told", FAKE_DIR, true, "\\0a\\0b\\0\n\\0c", "0", be},
        {"utf-16 cut by the buffer", FAKE_DIR, true, "a\\0b\\0\n\\0c\\0", "12", le},
        {"marked utf-16le told", FAKE_DIR, true, "\xFF\xFE\\0\x30", "0", std::string("\xFF\xFE\0\x30", 4)},
        {"binary told", FAKE_DIR, true, "MZ\\0\\0\x01\\0\\0\\0\x02", "0", "MZ"},
        {"utf-16le not told", FAKE_DIR, false, "a\\0b\\0\n\\0c\\0", "0", "a"},
        {"utf-16be not told", FAKE_DIR, false, "\\0a\\0b\\0\n\\0c", "0", ""},
        {"library without the export", FAKE_PARTIAL_DIR, true, "a\\0b\\0", "0", ""},
        {"a failed print's reason is no text", FAKE_DIR, true, "\\0r\\0e\\0a\\0s\\0o\\0n", "8", ""},
    };
    for (const Case& c : cases) {
        TArcDll dll({c.folder}, false);
        Fake lzh(c.folder, "UnLha32.so");
        ASSERT_TRUE(dll.SelectKind(P("a.lzh"))) << c.name;
        lzh.Set("output", c.output);
        lzh.Set("result", c.result);
        if (c.tells) lzh.Set("printsize", "1");
        EXPECT_EQ(dll.Library(akLzh).HasPrintSize(), std::string(c.folder) == FAKE_DIR) << c.name;
        const TArcDll::Printed p = dll.PrintMemberResult(P("a.lzh"), "m.txt");
        EXPECT_EQ(p.Text, c.text) << c.name;
    }
}

TEST_F(ArcDllTest, CommandsHandTheLibrarysTextsOver) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    // A failed print leaves an empty text; the reason's first line follows its NUL.
    lzh.Set("output", "\\0LZH: m.txt: CRC が一致しません\r\n二行目");
    lzh.Set("result", "8");
    TArcDll::Printed p = dll.PrintMemberResult(P("a.lzh"), "m.txt");
    EXPECT_EQ(p.Text, "");
    EXPECT_EQ(p.Result, 8);
    EXPECT_EQ(p.Reason, "LZH: m.txt: CRC が一致しません");
    // A text that was delivered is never read as a reason.
    lzh.Set("output", "abc\\0not a reason");
    lzh.Set("result", "12");
    p = dll.PrintMemberResult(P("a.lzh"), "m.txt");
    EXPECT_EQ(p.Text, "abc");
    EXPECT_EQ(p.Result, 12);
    EXPECT_EQ(p.Reason, "");
    // No print command for CAB; no library for a name no kind serves.
    ASSERT_TRUE(dll.SelectKind(P("c.cab")));
    EXPECT_EQ(dll.PrintMemberResult(P("c.cab"), "m").Result, TArcDll::kNoCommand);
    dll.SelectKind(P("x.cpio"));
    EXPECT_EQ(dll.PrintMemberResult(P("x.cpio"), "m").Result, TArcDll::kNoLibrary);
    // Extract and delete hand their output text over as it is.
    ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
    lzh.Set("output", "LZH: x.txt: CRC が一致しません");
    lzh.Set("result", "8");
    std::string out;
    EXPECT_EQ(dll.ExtractArchive(P("a.lzh"), "/o/", "", &out), 8);
    EXPECT_EQ(out, "LZH: x.txt: CRC が一致しません");
    out.clear();
    EXPECT_EQ(dll.DeleteMembers(P("a.lzh"), "\"x.txt\" ", &out), 8);
    EXPECT_EQ(out, "LZH: x.txt: CRC が一致しません");
    out.clear();
    EXPECT_EQ(dll.TestArchive(P("a.lzh"), "", &out), 8);
    EXPECT_EQ(out, "LZH: x.txt: CRC が一致しません");
}

// A member over 4 GiB: the record stops at 4 GiB - 1; the optional export gives the real sizes,
// and a library without it leaves the record's values.
TEST_F(ArcDllTest, SixtyFourBitSizesWhereTheLibraryHasThem) {
    struct Case {
        const char* folder;
        bool give64;
        std::int64_t org, comp;
    } cases[] = {
        {FAKE_DIR, true, 5368709120, 4294967296},
        {FAKE_DIR, false, 4294967295, 4294967295},
        {FAKE_PARTIAL_DIR, true, 4294967295, 4294967295},
    };
    for (const Case& c : cases) {
        TArcDll dll({c.folder}, false);
        Fake lzh(c.folder, "UnLha32.so");
        lzh.Add("huge.bin", "A", 0xFFFFFFFFu);
        if (c.give64) lzh.SetSize64(5368709120ull, 4294967296ull);
        ASSERT_TRUE(dll.SelectKind(P("a.lzh")));
        const HARC h = dll.OpenArchive(P("a.lzh"));
        TEntryRow row;
        row.CompSize = 0;
        ASSERT_EQ(dll.FindFirst(h, row), 0);
        EXPECT_EQ(row.OrgSize, c.org) << c.folder << c.give64;
        if (c.give64 && std::string(c.folder) == FAKE_DIR) {
            EXPECT_EQ(row.CompSize, c.comp);
        }
        dll.CloseArchive(h);
    }
}

TEST(CommandLine, QuoteText) {
    EXPECT_EQ(QuoteText(""), "\"\"");
    EXPECT_EQ(QuoteText("a b"), "\"a b\"");
    EXPECT_EQ(QuoteText("\""), "\"\"\"\"");
    EXPECT_EQ(MemberList({}), "");
    EXPECT_EQ(MemberList({"a", "b\"c"}), "\"a\" \"b\"\"c\" ");
}

// Each kind's library answers for its own kind whatever kind is current, and leaves the current
// kind alone; akNone, a value outside the table and a kind whose library is missing call nothing.
TEST_F(ArcDllTest, EachKindsLibraryAnswersOnItsOwn) {
    const std::string only = LzhAndZipOnly();
    TArcDll dll({only}, false);
    Fake lzh(only, "UnLha32.so");
    Fake zip(only, "UnZip32.so");
    lzh.Add("a.txt", "A");
    ASSERT_TRUE(dll.SelectKind(P("b.zip")));

    const TArcDll::KindLibrary& bound = dll.Library(akLzh);
    EXPECT_TRUE(bound.Loaded());
    EXPECT_EQ(bound.Kind(), akLzh);
    EXPECT_EQ(bound.Row(), &kArcKinds[akLzh]);
    EXPECT_EQ(bound.GetFileCount(P("a.lzh")), 1);
    TEntryRow row;
    const HARC h = bound.OpenArchive(P("a.lzh"));
    EXPECT_EQ(bound.FindFirst(h, row), 0);
    EXPECT_EQ(row.FullName, "a.txt");
    bound.CloseArchive(h);
    EXPECT_EQ(lzh.Count("Unlha"), 4);
    EXPECT_EQ(zip.Log(), "");
    EXPECT_EQ(dll.FKind, akZip);

    for (const std::int32_t kind : {std::int32_t(akArj), std::int32_t(akNone), std::int32_t(42)}) {
        SCOPED_TRACE(kind);
        const TArcDll::KindLibrary& none = dll.Library(kind);
        EXPECT_FALSE(none.Loaded());
        EXPECT_FALSE(none.HasProgress());
        ExpectNothingCalled(none, P("d.arj"));
    }
    EXPECT_EQ(lzh.Count("Unlha"), 4);
    EXPECT_EQ(zip.Log(), "");
}
}  // namespace

namespace {
// The row found by content (the .exe row): its kind, looked up by its name, as nothing else names it.
std::int32_t ProgramKind() { return TArcDll::KindOfName("setup.exe"); }
}  // namespace

TEST_F(ArcDllTest, AProgramIsServedByTheFirstKindInTableOrderWhoseLibraryTakesIt) {
    TArcDll dll({FAKE_DIR}, false);
    const ArcKindRow* row = KindRow(ProgramKind());
    ASSERT_TRUE(row && row->ByContent());
    EXPECT_EQ(row->NotFound, "自己解凍書庫ではありません");
    EXPECT_EQ(TArcDll::KindOfName("SETUP.EXE"), ProgramKind());
    EXPECT_TRUE(dll.FLoaded[static_cast<std::size_t>(ProgramKind())]);
    // The row's kind serves nothing itself: no library, no command.
    EXPECT_FALSE(dll.Library(ProgramKind()).Loaded());

    const std::string exe = P("setup.exe");
    std::ofstream(exe) << "MZ";
    // The libraries asked, in table order: every kind whose archives may follow a program.
    std::vector<std::int32_t> asked;
    std::vector<std::unique_ptr<Fake>> fakes;
    for (std::size_t k = 0; k < kKindCount; ++k)
        if (kArcKinds[k].SelfExtracts) {
            asked.push_back(static_cast<std::int32_t>(k));
            fakes.push_back(std::make_unique<Fake>(FAKE_DIR, std::string(kArcKinds[k].Library)));
        }
    ASSERT_GE(asked.size(), 4u);
    ASSERT_EQ(std::vector<std::int32_t>(asked.begin(), asked.begin() + 4),
              (std::vector<std::int32_t>{akLzh, akZip, akCab, akArj}));
    // Which of them takes the file: the first, the second, the last, none.
    for (const std::size_t taker : {std::size_t{0}, std::size_t{1}, asked.size() - 1, asked.size()}) {
        std::vector<int> before;
        for (std::size_t i = 0; i < fakes.size(); ++i) {
            fakes[i]->Set("check", i == taker ? "1" : "0");
            before.push_back(fakes[i]->Count(std::string(kArcKinds[asked[i]].Prefix) + "CheckArchive|" + exe + "|"));
        }
        const std::int32_t kind = taker < asked.size() ? asked[taker] : akNone;
        EXPECT_EQ(dll.KindOfFile(exe), kind);
        EXPECT_EQ(dll.SelectKind(exe), kind != akNone);
        EXPECT_EQ(dll.FKind, kind);
        for (std::size_t i = 0; i < fakes.size(); ++i)
            EXPECT_EQ(
                fakes[i]->Count(std::string(kArcKinds[asked[i]].Prefix) + "CheckArchive|" + exe + "|") - before[i],
                i <= taker ? 2 : 0)
                << kArcKinds[asked[i]].Name << " when " << taker << " takes it";
    }
    // What the current kind does then is that kind's: an LZH program deletes members.
    Fake& lzh = *fakes[0];
    lzh.Set("check", "1");
    ASSERT_TRUE(dll.SelectKind(exe));
    EXPECT_EQ(dll.FKind, akLzh);
    EXPECT_EQ(dll.DeleteMembers(exe, "\"a\" "), 0);
    EXPECT_EQ(lzh.Commands("Unlha").back(), "d -d1 \"" + exe + "\" \"a\" ");
}

TEST_F(ArcDllTest, AProgramThatIsNoFileIsAskedOfNoLibrary) {
    TArcDll dll({FAKE_DIR}, false);
    Fake lzh(FAKE_DIR, "UnLha32.so");
    fs::create_directories(dir / "folder.exe");
    for (const std::string& path : {P("missing.exe"), P("folder.exe")}) {
        EXPECT_EQ(dll.KindOfFile(path), akNone) << path;
        EXPECT_FALSE(dll.SelectKind(path)) << path;
    }
    EXPECT_EQ(lzh.Count("UnlhaCheckArchive|"), 0);
}

TEST_F(ArcDllTest, ProgramsAreServedWhileAnyLibraryTheyAskIsThere) {
    TArcDll some({LzhAndZipOnly()}, false);
    EXPECT_TRUE(some.FLoaded[static_cast<std::size_t>(ProgramKind())]);
    TArcDll none({P("no-libraries")}, false);
    EXPECT_FALSE(none.FLoaded[static_cast<std::size_t>(ProgramKind())]);
    std::ofstream(P("setup.exe")) << "MZ";
    EXPECT_FALSE(none.SelectKind(P("setup.exe")));
}
