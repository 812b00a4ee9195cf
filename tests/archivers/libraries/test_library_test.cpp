// The test command of the four built libraries, through dlopen as the program reaches it: real
// tools' archives test sound and leave no file anywhere, a flipped data byte is found and its
// member named, named members, passwords, progress and cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Hostile.h"
#include "archive/CommandLine.h"
#include "support/ProgressRecorder.h"

using namespace hostile;
using testsupport::ProgressRecorder;
namespace fs = std::filesystem;

namespace {

std::string Data(const std::string& rel) { return std::string(TOVRA_TEST_DATA) + "/" + rel; }

// Everything below `root`, relative, folders and temporaries included.
std::set<std::string> Below(const std::string& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path().lexically_relative(root).string());
    return out;
}

// The test line the program sends, with a ready-made member list.
std::string TestLine(Kind k, const std::string& archive, const std::string& members = {}) {
    return TestCommand(static_cast<std::int32_t>(k), archive) + members;
}

struct Fixture {
    Kind kind;
    const char* file;  // made by a real tool; one of its members is stored
};
const Fixture kFixtures[] = {
    {Kind::Lzh, "lzh/jlha_h1_lh6.lzh"},
    {Kind::Zip, "zip/methods.zip"},
    {Kind::Cab, "cab/stored.cab"},
    {Kind::Arj, "arj/m0.arj"},
};

class LibraryTest : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib().Loaded()) << lib().Error();
        archive_ = box_.Root() + "/" + fs::path(GetParam().file).filename().string();
        fs::copy_file(Data(GetParam().file), archive_);
    }
    void TearDown() override { lib().SetProgress(nullptr, nullptr); }
    Kind kind() const { return GetParam().kind; }
    const Lib& lib() const { return LibFor(kind()); }
    int Test(std::string& text, const std::string& members = {}) const {
        return lib().ArchiverLib::Command(TestLine(kind(), archive_, members), &text, 1u << 16);
    }

    // A member whose bytes the archive holds as they are, found once, and where they start.
    bool StoredMember(std::string& name, std::size_t& at) const {
        testsupport::TempDir out("tovra-test-out");
        std::string text;
        if (lib().ArchiverLib::Command(ExtractLine(kind(), archive_, out.Path()), &text) != 0) return false;
        const std::string bytes = ReadFile(archive_);
        for (const std::string& rel : Below(out.Path())) {
            const std::string data = ReadFile(out / rel);
            if (data.size() < 4 || fs::is_directory(out / rel)) continue;
            const std::size_t first = bytes.find(data);
            if (first == std::string::npos || bytes.find(data, first + 1) != std::string::npos) continue;
            name = rel;
            at = first + data.size() / 2;
            return true;
        }
        return false;
    }

    // Flips a bit in the middle of such a member's bytes, in the archive itself; false where no
    // member qualifies.
    bool DamageStoredMember(std::string& name) const {
        std::size_t at = 0;
        if (!StoredMember(name, at)) return false;
        std::string bytes = ReadFile(archive_);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        WriteFile(archive_, bytes);
        return true;
    }

    Sandbox box_;
    std::string archive_;
};

TEST_P(LibraryTest, SoundArchiveIsZeroAndWritesNothingAnywhere) {
    const auto before = Below(box_.Root());
    const auto cwdBefore = Below(fs::current_path().string());
    std::string text = "x";
    EXPECT_EQ(Test(text), 0) << text;
    EXPECT_EQ(text, "");
    EXPECT_EQ(Below(box_.Root()), before);
    EXPECT_EQ(Below(fs::current_path().string()), cwdBefore);
}

TEST_P(LibraryTest, FlippedDataByteIsFoundAndItsMemberNamed) {
    std::string name;
    ASSERT_TRUE(DamageStoredMember(name));
    const auto before = Below(box_.Root());
    std::string text;
    EXPECT_EQ(Test(text), ARCHIVER_BAD_DATA) << text;
    EXPECT_NE(text.find(std::string(KindName(kind())) + ": " + name + ": "), std::string::npos) << text;
    EXPECT_EQ(Below(box_.Root()), before);
    // A CAB's members of one folder share data blocks, so they fail together.
    if (kind() == Kind::Cab) return;
    // Otherwise only the damaged member fails: the text has one line, and its neighbours test
    // sound on their own.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const std::string& other : lib().Names(archive_)) {
        if (other == name || other.back() == '/') continue;
        std::string t;
        EXPECT_EQ(Test(t, QuoteText(other) + " "), 0) << other << ": " << t;
    }
}

TEST_P(LibraryTest, NamedMembersAloneAndAMissingName) {
    std::string name;
    ASSERT_TRUE(DamageStoredMember(name));
    std::string text;
    EXPECT_EQ(Test(text, QuoteText(name) + " "), ARCHIVER_BAD_DATA) << text;
    // A name that is not there fails (and is named), and the damaged member still is.
    EXPECT_EQ(Test(text, MemberList({"no/such.txt", name})), ARCHIVER_NO_MATCH);
    EXPECT_NE(text.find("no/such.txt"), std::string::npos) << text;
    EXPECT_NE(text.find(name + ": "), std::string::npos) << text;
}

TEST_P(LibraryTest, ReportsProgressToTheEnd) {
    ProgressRecorder rec;
    ASSERT_EQ(lib().SetProgress(&ProgressRecorder::Callback, &rec), 0);
    std::string text;
    EXPECT_EQ(Test(text), 0) << text;
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls.back().info.EntriesDone, rec.calls.back().info.EntriesTotal);
    EXPECT_EQ(rec.calls.back().info.BytesDone, rec.calls.back().info.BytesTotal);
    EXPECT_GT(rec.calls.back().info.BytesTotal, 0u);
}

TEST_P(LibraryTest, CancelStopsWithResult14) {
    ProgressRecorder rec;
    rec.cancelWhen = [](const TProgressInfo&, std::size_t) { return true; };
    ASSERT_EQ(lib().SetProgress(&ProgressRecorder::Callback, &rec), 0);
    std::string text;
    EXPECT_EQ(Test(text), ARCHIVER_CANCELLED) << text;
    EXPECT_NE(text.find("中止しました（"), std::string::npos) << text;
    EXPECT_NE(text.find("件のうち 0 件を検査済み）"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LibraryTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(KindName(info.param.kind)); });

// Every failed member has its line; the last says how many did not fit.
TEST(LibraryTestText, EveryFailureHasALineUntilTheBufferIsFull) {
    Sandbox box;
    std::vector<Member> members;
    for (int i = 0; i < 40; ++i) {
        Member m = File("f" + std::to_string(i) + ".txt", "data of member " + std::to_string(i) + "\n");
        m.badCrc = i % 2 == 0;
        members.push_back(m);
    }
    const std::string archive = box.Root() + "/bad.zip";
    WriteFile(archive, Build(Fmt::Zip, members).bytes);
    std::string text;
    EXPECT_EQ(LibFor(Kind::Zip).ArchiverLib::Command(TestLine(Kind::Zip, archive), &text, 1u << 16), ARCHIVER_BAD_DATA);
    for (int i = 0; i < 40; ++i) {
        const bool named = text.find("ZIP: f" + std::to_string(i) + ".txt: ") != std::string::npos;
        EXPECT_EQ(named, i % 2 == 0) << i << "\n" << text;
    }
    // A small buffer: whole lines, then the count of the rest.
    EXPECT_EQ(LibFor(Kind::Zip).ArchiverLib::Command(TestLine(Kind::Zip, archive), &text, 200), ARCHIVER_BAD_DATA);
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find("件の失敗）"), std::string::npos) << text;
    EXPECT_EQ(text.find("ZIP: f0.txt: "), 0u) << text;
}

// Passwords work as for extraction; without one the member fails with result 7.
TEST(LibraryTestPasswords, EncryptedMembersNeedTheirPassword) {
    struct Case {
        Kind kind;
        const char* file;
    } cases[] = {{Kind::Zip, "zip/zipcrypto.zip"}, {Kind::Zip, "zip/7z_aes.zip"}, {Kind::Arj, "arj/secret.arj"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string line = TestLine(c.kind, Data(c.file));
        std::string text;
        EXPECT_EQ(LibFor(c.kind).ArchiverLib::Command(line, &text), ARCHIVER_ENCRYPTED) << text;
        EXPECT_EQ(LibFor(c.kind).ArchiverLib::Command(TestLine(c.kind, Data(c.file), "-p\"secret\" "), &text), 0)
            << text;
        EXPECT_EQ(LibFor(c.kind).ArchiverLib::Command(TestLine(c.kind, Data(c.file), "-pwrong "), &text),
                  ARCHIVER_WRONG_PASSWORD)
            << text;
        EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
    }
    // A library that takes no password refuses the switch.
    std::string text;
    EXPECT_EQ(
        LibFor(Kind::Lzh).ArchiverLib::Command(TestLine(Kind::Lzh, Data("lzh/jlha_h0_lh5.lzh"), "-psecret "), &text),
        ARCHIVER_BAD_COMMAND);
}

}  // namespace
