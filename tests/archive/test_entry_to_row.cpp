#include <gtest/gtest.h>

#include <cstring>

#include "archive/TEntryRow.h"

namespace {
TEntryInfo Info(const std::string& name, const std::string& attr, std::uint16_t ratio = 0, std::uint16_t date = 0,
                std::uint16_t time = 0) {
    TEntryInfo i;
    std::memset(&i, 0, sizeof i);
    std::memcpy(i.FileName, name.data(), std::min(name.size(), sizeof i.FileName - 1));
    std::memcpy(i.Attribute, attr.data(), std::min(attr.size(), sizeof i.Attribute - 1));
    std::strcpy(i.Mode, "-lh5-");
    i.Ratio = ratio;
    i.Date = date;
    i.Time = time;
    return i;
}

struct SplitCase {
    std::int32_t kind;
    std::string stored, attr, name, ext;
};

class NameSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NameSplit, WindowsRules) {
    const SplitCase& c = GetParam();
    const TFileUtl win(PathRules::Windows(), CodePage::Cp932);
    TEntryRow row;
    EntryToRow(row, Info(c.stored, c.attr), c.kind, win);
    EXPECT_EQ(row.FullName, c.stored);
    EXPECT_EQ(row.Name, c.name);
    EXPECT_EQ(row.Ext, c.ext);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameSplit,
                         ::testing::Values(SplitCase{akLzh, "src\\main.c", "A", "main", "c"},
                                           SplitCase{akLzh, "src\\main.c", "-rw-r--", "src\\main.c", ""},
                                           SplitCase{akZip, "src\\main.c", "-rw-r--", "src\\main.c", ""},
                                           SplitCase{akArj, "src\\main.c", "-rw-r--", "src\\main.c", ""},
                                           SplitCase{akCab, "src\\main.c", "-rw-r--", "main", "c"},
                                           SplitCase{akLzh, "README", "A", "README", ""},
                                           SplitCase{akLzh, "archive.tar.gz", "A", "archive.tar", "gz"},
                                           SplitCase{akLzh, "docs/readme.txt", "A", "docs/readme", "txt"},
                                           SplitCase{akLzh, "docs\\readme.txt", "A", "readme", "txt"},
                                           SplitCase{akLzh, "x.c", "", "x", "c"}));

TEST(EntryToRow, HostRulesSplitAtSlash) {
    TEntryRow row;
    EntryToRow(row, Info("docs/readme.txt", "A"), akZip);
    EXPECT_EQ(row.FullName, "docs/readme.txt");
    EXPECT_EQ(row.Name, "readme");
    EXPECT_EQ(row.Ext, "txt");
}

TEST(EntryToRow, UnknownKindLeavesAnEmptyRow) {
    TEntryRow row;
    row.Name = "stale";
    EntryToRow(row, Info("a.txt", "A", 500), akNone);
    EXPECT_TRUE(row.Name.empty());
    EXPECT_TRUE(row.FullName.empty());
    EXPECT_EQ(row.RatioPermille, 0);
}

// The MS-DOS fields are split as they stand: no month 0 or 15, hour 31 or second 62 is refused.
TEST(EntryToRow, DatesAndTimesAreNotValidated) {
    struct Case {
        std::uint16_t date, time;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {0, 0, 1980, 0, 0, 0, 0, 0},
        {(21 << 9) | (1 << 5) | 1, (11 << 11) | (33 << 5) | 31, 2001, 1, 1, 11, 33, 62},
        {0xFFFF, 0xFFFF, 2107, 15, 31, 31, 63, 62},
    };
    TEntryRow row;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "date " << c.date << ", time " << c.time);
        EntryToRow(row, Info("a", "A", 0, c.date, c.time), akLzh);
        EXPECT_EQ(row.Year, c.year);
        EXPECT_EQ(row.Month, c.month);
        EXPECT_EQ(row.Day, c.day);
        EXPECT_EQ(row.Hour, c.hour);
        EXPECT_EQ(row.Minute, c.minute);
        EXPECT_EQ(row.Second, c.second);
    }
}

TEST(EntryToRow, RatioAndWords) {
    TEntryRow row;
    // The library's tenths of a percent, kept as they are.
    for (int word : {0, 523, 1000, 1234, 65535}) {
        EntryToRow(row, Info("a", "A", static_cast<std::uint16_t>(word)), akLzh);
        EXPECT_EQ(row.RatioPermille, word);
    }
    TEntryInfo i = Info("a", "A");
    i.OriginalSize = 0xC0000000u;  // 3 GiB stays positive
    i.CompressedSize = 12;
    i.Crc = 0xBEEF;
    i.Flag = 7;
    i.OsType = 'U';
    EntryToRow(row, i, akLzh);
    EXPECT_EQ(row.OrgSize, 3221225472LL);
    EXPECT_EQ(row.CompSize, 12);
    EXPECT_EQ(row.Crc, 0xBEEFu);
    EXPECT_EQ(row.Flag, 7u);
    EXPECT_EQ(row.OsType, static_cast<std::uint32_t>('U'));
    EXPECT_EQ(row.Mode, "-lh5-");
}

TEST(EntryToRow, TextsWithoutTerminatorStayInsideTheirFields) {
    TEntryInfo i;
    std::memset(&i, 'x', sizeof i);
    i.Ratio = i.Date = i.Time = 0;
    TEntryRow row;
    EntryToRow(row, i, akLzh);
    EXPECT_EQ(row.FullName.size(), 516u);
    EXPECT_EQ(row.Attr, "xxxxxxxx");
    EXPECT_EQ(row.Mode, "xxxxxxxx");
}

TEST(EntryToRow, LongNamesStayWhole) {
    const std::string name = std::string(400, 'd') + "/file.txt";
    TEntryRow row;
    EntryToRow(row, Info(name, "A"), akLzh);
    EXPECT_EQ(row.FullName, name);
    EXPECT_EQ(row.Name, "file");
}
}  // namespace
