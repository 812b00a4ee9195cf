// The archive's comment through the four built libraries: where each format keeps one, how it is
// decoded, how a short buffer cuts it, and that a damaged record never reads past the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Hostile.h"
#include "support/Files.h"

using namespace hostile;
namespace fs = std::filesystem;

namespace {

std::string Data(const std::string& rel) { return std::string(TOVRA_TEST_DATA) + "/" + rel; }

// 日本語のコメント, a line break, 表示 (whose CP932 bytes end in 0x5C).
const std::string kJapanese = "日本語のコメント\n表示";

struct Case {
    Kind kind;
    const char* file;
    std::string comment;
};
const Case kCases[] = {
    // The end record's comment, as Info-ZIP stores it: CR LF between lines, CP932.
    {Kind::Zip, "zip/comment.zip", kJapanese},
    // CP866 names, and so a CP866 comment.
    {Kind::Zip, "zip/cp866_comment.zip", "Привет мир"},
    {Kind::Zip, "zip/methods.zip", ""},
    // The main header's comment; arj keeps the last line break.
    {Kind::Arj, "arj/comment.arj", kJapanese + "\n"},
    {Kind::Arj, "arj/m0.arj", ""},
    // The first header's comment extension; the second header's is not the archive's.
    {Kind::Lzh, "lzh/comment.lzh", kJapanese},
    {Kind::Lzh, "lzh/jlha_h2_lh7.lzh", ""},
    {Kind::Lzh, "lzh/empty.lzh", ""},
    {Kind::Cab, "cab/stored.cab", ""},
};

// The comment of `path` through `lib`, with a buffer of `size` bytes; `rc` gets the result.
std::string CommentOf(const Lib& lib, const std::string& path, std::uint32_t size, int& rc) {
    const HARC h = lib.Open(path);
    if (h == 0) {
        rc = -100;
        return "<not opened>";
    }
    std::vector<char> buffer(size + 8, '#');
    rc = lib.GetComment(h, buffer.data(), size);
    lib.Close(h);
    // Nothing is written past the size given.
    for (std::size_t i = size; i < buffer.size(); ++i)
        if (buffer[i] != '#') return "<written past the buffer>";
    if (size == 0) return "";
    if (std::memchr(buffer.data(), '\0', size) == nullptr) return "<not terminated>";
    return std::string(buffer.data());
}

class LibraryComment : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryComment, IsTheArchivesOwn) {
    const Lib& lib = LibFor(GetParam().kind);
    ASSERT_TRUE(lib.Loaded()) << lib.Error();
    int rc = 0;
    EXPECT_EQ(CommentOf(lib, Data(GetParam().file), 4096, rc), GetParam().comment);
    EXPECT_EQ(rc, ARCHIVER_OK);
}

// Cut to fit, at a character boundary, still terminated, and said to be cut.
TEST_P(LibraryComment, ShortBufferCutsAtACharacter) {
    const Lib& lib = LibFor(GetParam().kind);
    const std::string& whole = GetParam().comment;
    for (std::uint32_t size = 1; size <= whole.size() + 1; ++size) {
        int rc = 0;
        const std::string got = CommentOf(lib, Data(GetParam().file), size, rc);
        const bool fits = whole.size() < size;
        EXPECT_EQ(rc, fits ? ARCHIVER_OK : ARCHIVER_BUFFER_TOO_SMALL) << size;
        ASSERT_LE(got.size(), size - 1) << size;
        EXPECT_EQ(whole.compare(0, got.size(), got), 0) << size;
        // The next byte starts a character: the cut split none.
        if (!fits) {
            EXPECT_NE(static_cast<unsigned char>(whole[got.size()]) & 0xC0, 0x80) << size;
            // As much as fits: a whole character more would not have.
            std::size_t next = got.size() + 1;
            while (next < whole.size() && (static_cast<unsigned char>(whole[next]) & 0xC0) == 0x80) ++next;
            EXPECT_GT(next, size - 1) << size;
        }
    }
    int rc = 0;
    CommentOf(lib, Data(GetParam().file), 0, rc);
    EXPECT_EQ(rc, ARCHIVER_BUFFER_TOO_SMALL);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LibraryComment, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = fs::path(info.param.file).stem().string() + "_" + KindName(info.param.kind);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(LibraryCommentHandles, ClosedOrUnknownHandleIsRefused) {
    const Lib& lib = LibFor(Kind::Zip);
    char text[16] = "untouched";
    EXPECT_EQ(lib.GetComment(0, text, sizeof text), ARCHIVER_BAD_COMMAND);
    const HARC h = lib.Open(Data("zip/comment.zip"));
    ASSERT_NE(h, 0u);
    lib.Close(h);
    EXPECT_EQ(lib.GetComment(h, text, sizeof text), ARCHIVER_BAD_COMMAND);
    EXPECT_STREQ(text, "untouched");
}

// A comment length that runs past the end of the file (an archive cut short, or a hostile record)
// gives what is there, never bytes from beyond it; the archive still lists.
TEST(LibraryCommentDamage, ZipCommentLongerThanTheFile) {
    testsupport::TempDir box;
    const std::string bytes = testsupport::ReadFile(Data("zip/comment.zip"));
    const std::size_t end = bytes.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    std::string cut = bytes;
    cut[end + 20] = '\xFF';
    cut[end + 21] = '\xFF';
    const std::string path = box.File("long.zip", cut);
    const Lib& lib = LibFor(Kind::Zip);
    int rc = 0;
    EXPECT_EQ(CommentOf(lib, path, 1u << 20, rc), kJapanese);
    EXPECT_EQ(rc, ARCHIVER_OK);
    // Cut in the middle of 表 (95 5C): the lone lead byte is no character.
    testsupport::WriteFile(path, cut.substr(0, cut.size() - 3));
    EXPECT_EQ(CommentOf(lib, path, 1u << 20, rc), "日本語のコメント\n\xEF\xBF\xBD");
}

// An end record whose directory size is too large for the file: the directory is read around it,
// and the comment after that record is still the archive's.
TEST(LibraryCommentDamage, ZipCommentOfARecoveredEndRecord) {
    testsupport::TempDir box;
    std::string bytes = testsupport::ReadFile(Data("zip/comment.zip"));
    const std::size_t end = bytes.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    bytes[end + 13] = '\x10';  // 4 KiB more than the directory
    const std::string path = box.File("recovered.zip", bytes);
    const Lib& lib = LibFor(Kind::Zip);
    EXPECT_EQ(lib.Names(path), std::vector<std::string>{"a.txt"});
    int rc = 0;
    EXPECT_EQ(CommentOf(lib, path, 4096, rc), kJapanese);
    EXPECT_EQ(rc, ARCHIVER_OK);
}

// The comment extensions change nothing else: the entries list as without them.
TEST(LibraryCommentDamage, LzhCommentDoesNotDisturbTheListing) {
    const Lib& lib = LibFor(Kind::Lzh);
    EXPECT_EQ(lib.Names(Data("lzh/comment.lzh")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
