// Names in code pages other than CP932 and names from macOS (NFD), through the four built
// libraries: listed readable, extracted under the same names into the right folders, and named
// again by the names listed. And the guard: every archive on hand that has non-ASCII names lists
// exactly the names it listed before legacy code pages were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kData = TOVRA_TEST_DATA;

struct Stored {
    std::string listed;   // the name as listed, and as written under the destination
    std::string content;  // what the member holds
};

struct FixtureCase {
    const char* label;
    const char* archive;  // under tests/data
    Kind kind;
    std::vector<Stored> members;
};

const std::vector<FixtureCase>& Fixtures() {
    static const std::vector<FixtureCase> cases = {
        {"Cp437",
         "zip/cp437.zip",
         Kind::Zip,
         {{"Übersicht/Größe.txt", "Übersicht/Größe.txt\n"},
          {"Übersicht/Café Menü.doc", "Übersicht/Café Menü.doc\n"},
          {"Résumé.txt", "Résumé.txt\n"},
          {"Niño/Año.txt", "Niño\\Año.txt\n"}}},
        // 誠 ends in 0x5C in GBK: one character, not a folder.
        {"Cp936",
         "zip/cp936.zip",
         Kind::Zip,
         {{"中文/文档.txt", "中文/文档.txt\n"},
          {"简体中文说明.txt", "简体中文说明.txt\n"},
          {"数据/报告.doc", "数据\\报告.doc\n"},
          {"数据/誠信.txt", "数据\\誠信.txt\n"},
          {"新建文件夹/图片.jpg", "新建文件夹/图片.jpg\n"}}},
        {"Cp866",
         "zip/cp866.zip",
         Kind::Zip,
         {{"Документы/отчёт.txt", "Документы/отчёт.txt\n"},
          {"Привет мир.txt", "Привет мир.txt\n"},
          {"Новая папка/файл.doc", "Новая папка\\файл.doc\n"},
          {"Россия.txt", "Россия.txt\n"}}},
        // Stored decomposed; listed and written composed.
        {"Nfd",
         "zip/nfd.zip",
         Kind::Zip,
         {{"ガイド/データ.txt", "ガイド/データ.txt\n"},
          {"Café.txt", "Café.txt\n"},
          {"パス/ポート.txt", "パス/ポート.txt\n"}}},
        // As CP932, "café\" ate its separator and the file landed beside the folder.
        {"Latin1Backslash",
         "lzh/latin1.lzh",
         Kind::Lzh,
         {{"café/menu.txt", "menu\n"}, {"résumé/été.txt", "summer\n"}, {"naïve.txt", "naive\n"}}},
    };
    return cases;
}

// The folder tree extracting `members` leaves: every parent folder and every file.
std::map<std::string, std::string> TreeOf(const std::vector<Stored>& members) {
    std::map<std::string, std::string> tree;
    for (const Stored& m : members) {
        tree[m.listed] = "f:" + m.content;
        for (std::size_t slash = m.listed.find('/'); slash != std::string::npos; slash = m.listed.find('/', slash + 1))
            tree[m.listed.substr(0, slash)] = "d";
    }
    return tree;
}

class LegacyFixture : public ::testing::TestWithParam<std::size_t> {
protected:
    const FixtureCase& Case() const { return Fixtures()[GetParam()]; }
    std::string Archive() const { return kData + "/" + Case().archive; }
};

TEST_P(LegacyFixture, ListsReadableNames) {
    std::vector<std::string> expected;
    for (const Stored& m : Case().members) expected.push_back(m.listed);
    std::vector<std::string> listed = LibFor(Case().kind).List(Archive());
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

TEST_P(LegacyFixture, ExtractsIntoTheRightFolders) {
    Sandbox sb;
    const Outcome o = ListAndExtract(Case().kind, Archive(), sb.Dest());
    ASSERT_TRUE(o.finished && o.rc == 0) << Describe(o);
    EXPECT_EQ(Snapshot(sb.Dest()), TreeOf(Case().members));
}

// Each listed name, given back as a member argument, extracts that member alone.
TEST_P(LegacyFixture, EachListedNameNamesItsMember) {
    const Lib& lib = LibFor(Case().kind);
    for (const Stored& m : Case().members) {
        Sandbox sb;
        std::string reason;
        const int rc = lib.Command(ExtractLine(Case().kind, Archive(), sb.Dest()) + Quote(m.listed), reason);
        ASSERT_EQ(rc, 0) << m.listed << ": " << reason;
        EXPECT_EQ(Snapshot(sb.Dest()), TreeOf({m})) << m.listed;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyFixture, ::testing::Range<std::size_t>(0, Fixtures().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Fixtures()[info.param].label);
                         });

// A member argument typed in NFD (as a macOS terminal or file manager hands it over) names the
// member listed in NFC, for extraction and for printing.
TEST(NfdArgument, NamesTheComposedMember) {
    const std::string archive = kData + "/zip/nfd.zip";
    const std::string decomposed =
        "\xE3\x82\xAB\xE3\x82\x99\xE3\x82\xA4\xE3\x83\x88\xE3\x82\x99/"
        "\xE3\x83\x86\xE3\x82\x99\xE3\x83\xBC\xE3\x82\xBF.txt";  // ガイド/データ.txt
    const Lib& lib = LibFor(Kind::Zip);
    Sandbox sb;
    std::string reason;
    ASSERT_EQ(lib.Command(ExtractLine(Kind::Zip, archive, sb.Dest()) + Quote(decomposed), reason), 0) << reason;
    EXPECT_EQ(Snapshot(sb.Dest()), TreeOf({{"ガイド/データ.txt", "ガイド/データ.txt\n"}}));
    std::string text;
    ASSERT_EQ(lib.Command("-p " + Quote(archive) + " " + Quote(decomposed), text), 0) << text;
    EXPECT_EQ(text, "ガイド/データ.txt\n");
}

// Deleting the one member whose name is not CP932 leaves names that all are: the new archive is
// still checked against the old listing in the old archive's code page, so the delete goes through.
TEST(LegacyDelete, TheDecidingMemberCanGo) {
    Sandbox sb;
    const std::string path = sb.Root() + "/latin1.lzh";
    WriteFile(path, ReadFile(kData + "/lzh/latin1.lzh"));
    const Lib& lib = LibFor(Kind::Lzh);
    std::string reason;
    ASSERT_EQ(lib.Command("d " + Quote(path) + " " + Quote("résumé/été.txt"), reason), 0) << reason;
    EXPECT_EQ(lib.List(path).size(), 2u);
}

// The same legacy names in every format the libraries read, stored byte by byte: the code page
// is chosen per archive by each of them alike.
struct PageCase {
    const char* label;
    std::vector<std::string> stored;  // raw name bytes, "\" between folders
    std::vector<std::string> listed;
};

const std::vector<PageCase>& Pages() {
    static const std::vector<PageCase> cases = {
        {"Cp866",
         {"\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\xEB\\\xAE\xE2\xE7\xF1\xE2.txt", "\x8F\xE0\xA8\xA2\xA5\xE2.txt"},
         {"Документы/отчёт.txt", "Привет.txt"}},
        {"Cp1251",
         {"\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB\\\xEE\xF2\xF7\xB8\xF2.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
         {"Документы/отчёт.txt", "Привет.txt"}},
        {"Latin1", {"caf\xE9\\menu.txt", "\xE9t\xE9.txt"}, {"café/menu.txt", "été.txt"}},
        // Every name valid CP932: CP932, whatever else the bytes might be.
        {"Cp932", {"\x95\x5C\\\x83\x5C\x83\x74\x83\x67.txt", "\x94\x5C.txt"}, {"表/ソフト.txt", "能.txt"}},
    };
    return cases;
}

class LegacyPage : public ::testing::TestWithParam<TableParam> {};

TEST_P(LegacyPage, ListsInTheArchivesCodePage) {
    const Fmt f = GetParam().fmt;
    const PageCase& c = Pages()[GetParam().index];
    std::vector<Member> members;
    for (const std::string& s : c.stored) members.push_back(File(s, "x\n"));
    Sandbox sb;
    const std::string path = sb.Root() + "/a" + Extension(f);
    WriteFile(path, Build(f, members).bytes);
    std::vector<std::string> listed = LibFor(KindOf(f)).List(path);
    std::vector<std::string> expected = c.listed;
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, LegacyPage,
                         ::testing::ValuesIn(TableParams(Pages, [](Fmt, const PageCase&) { return true; })),
                         TableTestName(Pages));

// The guard. cp932_names.tsv holds, for every archive of tests/data and the shared corpus whose
// listing had any non-ASCII name, the names the libraries listed before names were read in other
// code pages than CP932 (archives whose names are in other code pages left out: reading those
// right is the point). Each must list exactly the same names today.
TEST(Cp932Guard, EveryJapaneseArchiveListsAsBefore) {
    std::ifstream in(std::string(TOVRA_SOURCE_DIR) + "/cp932_names.tsv");
    ASSERT_TRUE(in) << "cp932_names.tsv missing";
    std::map<std::string, std::multiset<std::string>> before;
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        before[line.substr(0, tab)].insert(line.substr(tab + 1));
    }
    ASSERT_FALSE(before.empty());
    std::size_t checked = 0;
    for (const auto& [where, names] : before) {
        // "data/...": under tests/data; "corpus/...": under the shared corpus, when it is here.
        const bool corpus = where.rfind("corpus/", 0) == 0;
        const std::string path = (corpus ? std::string(TOVRA_CORPUS) : kData) + where.substr(where.find('/'));
        if (corpus && !std::filesystem::exists(path)) continue;
        std::string ext = path.substr(path.rfind('.'));
        const Kind k = ext == ".zip" ? Kind::Zip : ext == ".cab" ? Kind::Cab : ext == ".arj" ? Kind::Arj : Kind::Lzh;
        const std::vector<std::string> listed = LibFor(k).List(path);
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), names) << where;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
