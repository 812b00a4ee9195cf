#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings/TFileUtl.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {
// CP932 bytes: ソ = 83 5C, フ = 83 74, ト = 83 67, 表 = 95 5C.
const std::string kSo = "\x83\x5C";
const std::string kSoftLzh = kSo +
                             "\x83\x74\x83\x67"
                             ".lzh";
const std::string kHyo = "\x95\x5C";

enum class Rules { Windows, Posix };

struct PathCase {
    Rules rules;
    std::string path;
    std::string folder, name, base, ext;
};

// Windows rules with CP932, as the original program split its paths; POSIX rules with UTF-8, as
// this program does.
const PathCase kPathCases[] = {
    {Rules::Windows, "C:\\Arc\\a.lzh", "C:\\Arc\\", "a.lzh", "a", "lzh"},
    {Rules::Windows, "C:/Arc/a.lzh", "C:\\Arc\\", "/Arc/a.lzh", "/Arc/a", "lzh"},
    {Rules::Windows, "C:/Arc/", "C:\\Arc\\", "/Arc/", "/Arc/", ""},
    {Rules::Windows, "a.lzh", "", "a.lzh", "a", "lzh"},
    {Rules::Windows, "C:\\", "C:\\", "", "", ""},
    {Rules::Windows, "C:a.lzh", "C:\\", "a.lzh", "a", "lzh"},
    {Rules::Windows, "a.b.lzh", "", "a.b.lzh", "a.b", "lzh"},
    {Rules::Windows, "README", "", "README", "README", ""},
    {Rules::Windows, "abc.", "", "abc.", "abc.", ""},
    {Rules::Windows, "a..", "", "a..", "a", ""},
    {Rules::Windows, ".lzh", "", ".lzh", "", "lzh"},
    {Rules::Windows, "dir/a.txt", "dir\\", "dir/a.txt", "dir/a", "txt"},
    {Rules::Windows, "C:\\x.d\\file", "C:\\x.d\\", "file", "file", ""},
    {Rules::Windows, "dir.x/file", "dir.x\\", "dir.x/file", "dir", "x/file"},
    // The trail byte 0x5C of ソ and 表 is part of its character, never a separator.
    {Rules::Windows, "C:\\" + kSoftLzh, "C:\\", kSoftLzh, kSo + "\x83\x74\x83\x67", "lzh"},
    {Rules::Windows, "C:\\" + kSo, "C:\\", kSo, kSo, ""},
    {Rules::Windows, kHyo + ".txt", "", kHyo + ".txt", kHyo, "txt"},
    {Rules::Windows, "d\\" + kHyo + "\\x.c", "d\\" + kHyo + "\\", "x.c", "x", "c"},
    {Rules::Posix, "/arc/a.lzh", "/arc/", "a.lzh", "a", "lzh"},
    {Rules::Posix, "/", "/", "", "", ""},
    {Rules::Posix, "a.lzh", "", "a.lzh", "a", "lzh"},
    {Rules::Posix, "/a\\b/c.d\\e", "/a\\b/", "c.d\\e", "c", "d\\e"},
    {Rules::Posix, "/x.d/file", "/x.d/", "file", "file", ""},
    {Rules::Posix, "/home/u/ソフト.lzh", "/home/u/", "ソフト.lzh", "ソフト", "lzh"},
    {Rules::Posix, "docs/readme.txt", "docs/", "readme.txt", "readme", "txt"},
    {Rules::Posix, "C:a.lzh", "", "C:a.lzh", "C:a", "lzh"},
    {Rules::Posix, "abc.", "", "abc.", "abc.", ""},
    {Rules::Posix, "a..", "", "a..", "a", ""},
    // Other bytes after the last separator or dot, whole characters or not.
    {Rules::Posix, "dir/文書.テキスト", "dir/", "文書.テキスト", "文書", "テキスト"},
    {Rules::Posix, "a\xE3/b.c", "a\xE3/", "b.c", "b", "c"},
    {Rules::Posix, "x.y\xE3", "", "x.y\xE3", "x", "y\xE3"},
    {Rules::Posix, "\xE3\x81", "", "\xE3\x81", "\xE3\x81", ""},
};

class PathSplit : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSplit, FolderNameBaseAndExtension) {
    const PathCase& c = GetParam();
    const TFileUtl fu = c.rules == Rules::Windows ? TFileUtl(PathRules::Windows(), CodePage::Cp932)
                                                  : TFileUtl(PathRules::Posix(), CodePage::Utf8);
    EXPECT_EQ(fu.FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(fu.NameOf(c.path), c.name) << c.path;
    EXPECT_EQ(fu.BaseNameOf(c.path), c.base) << c.path;
    EXPECT_EQ(fu.ExtOf(c.path), c.ext) << c.path;
    // Into strings that held something longer before, as the contents list reuses its rows.
    std::string base(40, '#'), ext(40, '#');
    fu.SplitName(c.path, base, ext);
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Table, PathSplit, ::testing::ValuesIn(kPathCases));

TEST(JoinExt, Rules) {
    const TFileUtl fu;
    EXPECT_EQ(fu.JoinExt("base", "txt"), "base.txt");
    EXPECT_EQ(fu.JoinExt("base", ".txt"), "base.txt");
    EXPECT_EQ(fu.JoinExt("base", ""), "base");
    EXPECT_EQ(fu.JoinExt("a.tar", "gz"), "a.tar.gz");
    for (std::string n : {"a.b.lzh", "README", ".lzh", "x.c"}) EXPECT_EQ(fu.JoinExt(fu.BaseNameOf(n), fu.ExtOf(n)), n);
}

class FileAccess : public ::testing::Test {
protected:
    std::string P(const std::string& n) { return (dir / n).string(); }
    testsupport::TempDir tmp;
    fs::path dir = tmp.Path();
    TFileUtl fu;
};

TEST_F(FileAccess, OpenModes) {
    EXPECT_EQ(fu.Open(P("missing"), omRead), InvalidHandle);
    EXPECT_FALSE(fu.Close(InvalidHandle));
    EXPECT_EQ(fu.Open(P("x"), 4), InvalidHandle);

    FileHandle h = fu.Open(P("f"), omCreate);
    ASSERT_NE(h, InvalidHandle);
    EXPECT_EQ(fu.Write(h, "hello", 5), 5u);
    EXPECT_TRUE(fu.Close(h));

    h = fu.Open(P("f"), omAppend);
    EXPECT_EQ(fu.Write(h, "!!", 2), 2u);
    fu.Close(h);
    EXPECT_EQ(testsupport::ReadFile(P("f")), "hello!!");

    h = fu.Open(P("f"), omReadWrite);
    char buf[8] = {};
    EXPECT_EQ(fu.Read(h, buf, 8), 7u);
    fu.Close(h);

    h = fu.Open(P("f"), omCreate);  // empties the file
    fu.Close(h);
    EXPECT_EQ(fu.FileSize(P("f")), 0);
    h = fu.Open(P("new"), omReadWrite);  // created when absent
    EXPECT_NE(h, InvalidHandle);
    fu.Close(h);
}

TEST_F(FileAccess, SizeIsSixtyFourBit) {
    EXPECT_EQ(fu.FileSize(P("missing")), 0);
    EXPECT_EQ(fu.FileSize(dir.string()), 0);
    // A sparse 3 GiB file must not come out negative, nor a 4 GiB one as 0.
    for (std::int64_t size : {3LL << 30, 4LL << 30, (4LL << 30) + 5}) {
        std::string p = P("sparse");
        { std::ofstream(p, std::ios::binary | std::ios::trunc); }
        ASSERT_EQ(truncate(p.c_str(), size), 0);
        EXPECT_EQ(fu.FileSize(p), size);
    }
}

TEST_F(FileAccess, FileTimeIsLocal) {
    std::string p = P("t");
    { std::ofstream(p) << "x"; }
    std::tm tm{};
    tm.tm_year = 99;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 7;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timespec ts[2] = {{t, 0}, {t, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    TCalendarTime c = fu.FileTime(p);
    EXPECT_EQ(c.Year, 1999);
    EXPECT_EQ(c.Month, 3);
    EXPECT_EQ(c.Day, 5);
    EXPECT_EQ(c.DayOfWeek, 5);  // a Friday
    EXPECT_EQ(c.Hour, 9);
    EXPECT_EQ(c.Minute, 7);
    EXPECT_EQ(c.Second, 30);
    EXPECT_EQ(c.Milliseconds, 250);
}
}  // namespace
