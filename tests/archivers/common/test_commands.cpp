#include <gtest/gtest.h>

#include <cstring>

#include "Commands.h"
#include "FakeFormat.h"
#include "support/Files.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Tree;

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Items() = {fake::Folder("docs"), fake::File("docs/a.txt", "alpha"), fake::File("docs/b.txt", "bravo"),
                         fake::File("bad.txt", "damaged data", true), fake::File("c.txt", "charlie")};
    }
    int Run(const std::string& line, std::size_t size = 2000) {
        buf_.assign(size + 16, '\x7F');
        return arc::RunCommand(fake::kFormat, line.c_str(), buf_.data(), static_cast<std::uint32_t>(size));
    }
    std::string Text() const { return std::string(buf_.data()); }
    std::vector<char> buf_;
};

TEST_F(CommandsTest, PrintDeliversTheMember) {
    EXPECT_EQ(Run("p \"arc\" \"docs/b.txt\""), arc::kOk);
    EXPECT_EQ(Text(), "bravo");
}

TEST_F(CommandsTest, PrintNeverPassesTheBuffer) {
    // size 4: three bytes and the NUL; nothing written at or beyond index 4.
    EXPECT_EQ(Run("p \"arc\" \"c.txt\"", 4), arc::kErrBuffer);
    EXPECT_EQ(Text(), "cha");
    EXPECT_EQ(buf_[4], '\x7F');
    // Exactly fitting: size - 1 bytes is the whole member.
    EXPECT_EQ(Run("p \"arc\" \"c.txt\"", 8), arc::kOk);
    EXPECT_EQ(Text(), "charlie");
    EXPECT_EQ(buf_[8], '\x7F');
    EXPECT_EQ(Run("p \"arc\" \"c.txt\"", 0), arc::kErrBuffer);
}

TEST_F(CommandsTest, PrintFailureGivesAnEmptyTextWithTheReasonAfterIt) {
    struct Case {
        const char* line;
        int rc;
        const char* inReason;
    };
    const Case cases[] = {
        {"p \"arc\" \"bad.txt\"", arc::kErrData, "CRC"},       {"p \"arc\" \"nothing\"", arc::kErrNoMatch, "nothing"},
        {"p \"arc\" \"docs\"", arc::kErrNoMatch, "docs"},  // a folder has no content
        {"p \"missing\" \"c.txt\"", arc::kErrOpen, "missing"}, {"p \"arc\"", arc::kErrCommand, "表示の命令"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.line), c.rc) << c.line;
        EXPECT_EQ(Text(), "") << c.line;
        EXPECT_NE(std::string(buf_.data() + 1).find(c.inReason), std::string::npos) << c.line;
    }
}

TEST_F(CommandsTest, ExtractEverythingReportsTheFailureButDoesTheRest) {
    TempDir t;
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/out/\" "), arc::kErrData);
    EXPECT_NE(Text().find("bad.txt"), std::string::npos);
    EXPECT_EQ(Text().find('\n'), std::string::npos);
    EXPECT_EQ(Tree(t / "out"), (std::vector<std::string>{"c.txt", "docs", "docs/a.txt", "docs/b.txt"}));
}

TEST_F(CommandsTest, ExtractNamedMembers) {
    TempDir t;
    std::string dest = t.Path() + "/out/";
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + dest + "\" \"c.txt\" \"docs/a.txt\" "), arc::kOk);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Tree(t / "out"), (std::vector<std::string>{"c.txt", "docs", "docs/a.txt"}));
    EXPECT_EQ(ReadFile(t / "out/docs/a.txt"), "alpha");
}

// The program rebuilds a selected entry's member name from its listed name and extension,
// which loses the folders: such a name still finds its entry, but only when no entry has
// exactly that name, and never for delete.
// A bare file name never stands for a member in some folder: with the same name in two folders
// that guess would take the wrong member, or both.
TEST_F(CommandsTest, MembersAreNamedExactly) {
    fake::Items().push_back(fake::File("other/a.txt", "second alpha"));
    fake::Items().push_back(fake::File("c.txt.bak", "x"));
    TempDir t;
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/o/\" \"a.txt\" "), arc::kErrNoMatch);
    EXPECT_TRUE(Tree(t / "o").empty());
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/q/\" \"other/a.txt\" "), arc::kOk);
    EXPECT_EQ(Tree(t / "q"), (std::vector<std::string>{"other", "other/a.txt"}));
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/p/\" \"c.txt\" "), arc::kOk);
    EXPECT_EQ(Tree(t / "p"), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(Run("p \"arc\" \"b.txt\""), arc::kErrNoMatch);
    EXPECT_EQ(Run("p \"arc\" \"docs/b.txt\""), arc::kOk);
    EXPECT_EQ(Text(), "bravo");
    EXPECT_TRUE(arc::MatchMember(fake::Create()->Entries(), "a.txt").empty());
}

TEST_F(CommandsTest, ExtractNamedFolderTakesItsContents) {
    TempDir t;
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/o/\" \"docs\" "), arc::kOk);
    EXPECT_EQ(Tree(t / "o"), (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt"}));
}

TEST_F(CommandsTest, ExtractUnknownMemberFailsButTheOthersAreDone) {
    TempDir t;
    EXPECT_EQ(Run("x -d1 \"arc\" \"" + t.Path() + "/o/\" \"nope.txt\" \"c.txt\" \"bad.txt\" "), arc::kErrNoMatch);
    EXPECT_NE(Text().find("nope.txt"), std::string::npos);
    EXPECT_NE(Text().find("ほかに 1 件の失敗"), std::string::npos);
    EXPECT_EQ(Tree(t / "o"), std::vector<std::string>{"c.txt"});
}

TEST_F(CommandsTest, ExtractOfADamagedArchiveIsNotASuccess) {
    fake::Items() = {fake::File("c.txt", "charlie")};
    struct DamagedReader : fake::Reader {
        DamagedReader() : fake::Reader(fake::Items()) { damage = "header 2 is damaged"; }
    };
    static const arc::Format damaged{
        .kind = "FAKE",
        .create = [] { return std::unique_ptr<arc::Reader>(new DamagedReader); },
        .printWord = "p",
        .extractWord = "x",
    };
    TempDir t;
    char out[200];
    std::string line = "x -d1 \"arc\" \"" + t.Path() + "/o/\" ";
    EXPECT_EQ(arc::RunCommand(damaged, line.c_str(), out, sizeof out), arc::kErrFormat);
    EXPECT_NE(std::string(out).find("header 2"), std::string::npos);
    EXPECT_EQ(Tree(t / "o"), std::vector<std::string>{"c.txt"});
    // Named members that were listed are fine.
    line += "\"c.txt\"";
    EXPECT_EQ(arc::RunCommand(damaged, line.c_str(), out, sizeof out), arc::kOk);
    // No delete word: "d" is an unknown command.
    EXPECT_EQ(arc::RunCommand(damaged, "d \"arc\" \"c.txt\"", out, sizeof out), arc::kErrCommand);
}

TEST_F(CommandsTest, BadCommandLines) {
    TempDir t;
    const std::pair<std::string, int> cases[] = {
        {"", arc::kErrCommand},
        {"q \"arc\"", arc::kErrCommand},
        {"x \"arc", arc::kErrCommand},
        {"x -rf \"arc\" \"" + t.Path() + "/\"", arc::kErrCommand},
        {"x \"arc\"", arc::kErrCommand},
        {"x \"arc\" \"relative/\"", arc::kErrDestination},
        {"x \"arc\" \"\"", arc::kErrDestination},
        {"d \"arc\"", arc::kErrCommand},
    };
    for (const auto& [line, rc] : cases) {
        EXPECT_EQ(Run(line), rc) << line;
        EXPECT_FALSE(Text().empty()) << line;
    }
    EXPECT_TRUE(Tree(t.Path()).empty());
    // A reason never passes a small buffer either.
    EXPECT_EQ(Run("q", 5), arc::kErrCommand);
    EXPECT_EQ(Text().size(), 4u);
    EXPECT_EQ(buf_[5], '\x7F');
}

// The shared layer hands the -p password to the reader for print and extract of a format that
// decrypts, lets encrypted entries reach it then, and refuses the switch everywhere else.
TEST_F(CommandsTest, PasswordsReachTheReaderOnlyWhereTheyMayDecrypt) {
    fake::Items() = {fake::File("plain.txt", "plain"), fake::Encrypted("sealed.txt", "sealed")};
    auto run = [&](const arc::Format& f, const std::string& line) {
        buf_.assign(2000 + 16, '\x7F');
        return arc::RunCommand(f, line.c_str(), buf_.data(), 2000);
    };
    for (unsigned threads : {1u, 4u}) {
        arc::SetExtractThreads(threads);
        TempDir t;
        const std::string dest = " \"" + t.Path() + "/";
        EXPECT_EQ(run(fake::kDecryptingFormat, "x -p\"right\" \"arc\"" + dest + "ok/\""), arc::kOk) << Text();
        EXPECT_EQ(ReadFile(t.Path() + "/ok/sealed.txt"), "sealed");
        EXPECT_EQ(run(fake::kDecryptingFormat, "x -pwrong \"arc\"" + dest + "bad/\""), arc::kErrPassword);
        EXPECT_NE(Text().find("sealed.txt: パスワードが違います"), std::string::npos) << Text();
        EXPECT_EQ(Tree(t.Path() + "/bad"), std::vector<std::string>{"plain.txt"});
        EXPECT_EQ(run(fake::kDecryptingFormat, "x \"arc\"" + dest + "none/\""), arc::kErrEncrypted);
        EXPECT_EQ(Tree(t.Path() + "/none"), std::vector<std::string>{"plain.txt"});
    }
    arc::SetExtractThreads(0);
    EXPECT_EQ(run(fake::kDecryptingFormat, "p -pright \"arc\" \"sealed.txt\""), arc::kOk);
    EXPECT_EQ(Text(), "sealed");
    EXPECT_EQ(run(fake::kDecryptingFormat, "p -pwrong \"arc\" \"sealed.txt\""), arc::kErrPassword);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(run(fake::kDecryptingFormat, "p \"arc\" \"sealed.txt\""), arc::kErrEncrypted);
    // Refused: in a format without passwords, for delete, empty, twice; never repeated.
    const std::pair<const arc::Format*, const char*> refused[] = {
        {&fake::kFormat, "p -pright \"arc\" \"sealed.txt\""},
        {&fake::kFormat, "d -pright \"arc\" \"plain.txt\""},
        {&fake::kDecryptingFormat, "d -pright \"arc\" \"plain.txt\""},
        {&fake::kDecryptingFormat, "p -p \"arc\" \"sealed.txt\""},
        {&fake::kDecryptingFormat, "p -pright -pright \"arc\" \"sealed.txt\""},
    };
    for (const auto& [format, line] : refused) {
        EXPECT_EQ(run(*format, line), arc::kErrCommand) << line;
        EXPECT_EQ(Text().find("right"), std::string::npos) << Text();
    }
}

TEST_F(CommandsTest, DeleteGoesToTheFormatWithItsMembers) {
    EXPECT_EQ(Run("d -d1 \"arc\" \"c.txt\" \"docs/a.txt\" "), arc::kErrWrite);
    EXPECT_EQ(Text(), "FAKE: removed 2");
}

TEST_F(CommandsTest, HandleTableAndFind) {
    HARC h = arc::OpenArchive(fake::kFormat, "arc");
    ASSERT_NE(h, 0u);
    HARC h2 = arc::OpenArchive(fake::kFormat, "arc");
    EXPECT_NE(h, h2);
    EXPECT_EQ(arc::OpenArchive(fake::kFormat, "missing"), 0u);
    TEntryInfo info;
    std::vector<std::string> names;
    for (int rc = arc::FindFirst(h, "*.*", &info); rc == 0; rc = arc::FindNext(h, &info))
        names.push_back(info.FileName);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt", "bad.txt", "c.txt"}));
    EXPECT_EQ(arc::FindNext(h, &info), arc::kFindEnd);
    names.clear();
    for (int rc = arc::FindFirst(h2, "docs/?.*", &info); rc == 0; rc = arc::FindNext(h2, &info))
        names.push_back(info.FileName);
    EXPECT_EQ(names, (std::vector<std::string>{"docs/a.txt", "docs/b.txt"}));
    EXPECT_EQ(arc::CloseArchive(h), arc::kOk);
    EXPECT_NE(arc::CloseArchive(h), arc::kOk);
    EXPECT_NE(arc::FindFirst(h, "*", &info), arc::kOk);
    EXPECT_NE(arc::FindNext(h, &info), arc::kOk);
    EXPECT_EQ(arc::FindFirst(h2, "*", &info), arc::kOk);
    EXPECT_EQ(arc::CloseArchive(h2), arc::kOk);
    // A closed handle is never handed out again.
    HARC h3 = arc::OpenArchive(fake::kFormat, "arc");
    EXPECT_NE(h3, h);
    EXPECT_NE(h3, h2);
    arc::CloseArchive(h3);
    EXPECT_EQ(arc::GetFileCount(fake::kFormat, "arc"), 5);
    EXPECT_EQ(arc::GetFileCount(fake::kFormat, "missing"), -1);
    EXPECT_EQ(arc::CheckArchive(fake::kFormat, "arc"), 1);
    EXPECT_EQ(arc::CheckArchive(fake::kFormat, "missing"), 0);
}

TEST(FillEntryInfo, ClampsAndCuts) {
    arc::Entry e;
    e.name = std::string(513, 'a') + "表";  // 516 bytes: the last character does not fit
    e.size = 5000000000ull;
    e.packed = 2500000000ull;
    e.attr = "ABCDEFGHIJ";
    e.method = "-lh5-";
    e.crc = 0xBEEF;
    e.osType = 'U';
    e.dosDate = 0x5821;
    e.dosTime = 0x5C3F;
    TEntryInfo info;
    std::memset(&info, 0x55, sizeof info);
    arc::FillEntryInfo(e, info);
    EXPECT_EQ(info.OriginalSize, 0xFFFFFFFFu);
    EXPECT_EQ(info.CompressedSize, 2500000000u);
    EXPECT_EQ(info.Ratio, 500);
    EXPECT_EQ(std::string(info.FileName), std::string(513, 'a'));
    EXPECT_STREQ(info.Attribute, "ABCDEFG");
    EXPECT_STREQ(info.Mode, "-lh5-");
    EXPECT_EQ(info.Crc, 0xBEEFu);
    EXPECT_EQ(info.OsType, static_cast<std::uint32_t>('U'));
    EXPECT_EQ(info.Date, 0x5821);
    EXPECT_EQ(info.Time, 0x5C3F);
    e.size = 0;
    e.packed = 10;
    arc::FillEntryInfo(e, info);
    EXPECT_EQ(info.Ratio, 0);
    e.size = 1;
    e.packed = 1000;
    arc::FillEntryInfo(e, info);
    EXPECT_EQ(info.Ratio, 65535);
}

TEST(WildcardMatch, Table) {
    EXPECT_TRUE(arc::WildcardMatch("*.*", "README"));
    EXPECT_TRUE(arc::WildcardMatch("*", "a/b"));
    EXPECT_TRUE(arc::WildcardMatch("", "x"));
    EXPECT_TRUE(arc::WildcardMatch("*.txt", "a/b.txt"));
    EXPECT_FALSE(arc::WildcardMatch("*.txt", "a.txt.gz"));
    EXPECT_TRUE(arc::WildcardMatch("a?c", "abc"));
    EXPECT_FALSE(arc::WildcardMatch("a?c", "ac"));
    EXPECT_TRUE(arc::WildcardMatch("*a*a*a*b", std::string(60, 'a') + "b"));
    EXPECT_FALSE(arc::WildcardMatch("*a*a*a*b", std::string(5000, 'a')));
}

}  // namespace
