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
#include <thread>
#include <vector>

#include "Hostile.h"

using namespace hostile;

namespace {

const std::string kData = TOVRA_TEST_DATA;

// A page's name as GetCodePage gives it: in upper case, whatever case it was chosen in.
struct CodePageName {
    std::string text;
    std::string Upper() const {
        std::string out = text;
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
};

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
        // Short sets from Chinese, Korean, Taiwanese and Western systems, whose bytes CP932 reads too.
        {"GbkShort",
         "zip/gbk_short.zip",
         Kind::Zip,
         {{"新建文本文档.txt", "新建文本文档.txt\n"}, {"说明.txt", "说明.txt\n"}}},
        {"Cp949Short",
         "zip/cp949_short.zip",
         Kind::Zip,
         {{"새 텍스트 문서.txt", "새 텍스트 문서.txt\n"}, {"한글/자료.hwp", "한글\\자료.hwp\n"}}},
        {"Big5Short",
         "zip/big5_short.zip",
         Kind::Zip,
         {{"新增文字文件.txt", "新增文字文件.txt\n"}, {"說明/資料.doc", "說明\\資料.doc\n"}}},
        {"Cp437Short", "zip/cp437_short.zip", Kind::Zip, {{"Résumé.txt", "Résumé.txt\n"}, {"Café.doc", "Café.doc\n"}}},
        {"Latin1Short",
         "zip/latin1_short.zip",
         Kind::Zip,
         {{"café.txt", "café.txt\n"}, {"Zürich/Straße.txt", "Zürich\\Straße.txt\n"}, {"naïve.doc", "naïve.doc\n"}}},
        // Made on the Amiga: "català\" is E0 5C, one kanji to CP932.
        {"AmigaLevel0",
         "lzh/amiga_h0.lzh",
         Kind::Lzh,
         {{"català/mui.catalog", "catalan\n"}, {"català/Léame.txt", "readme\n"}}},
        {"AmigaLevel2",
         "lzh/amiga_h2.lzh",
         Kind::Lzh,
         {{"català/mui.catalog", "catalan\n"}, {"català/Léame.txt", "readme\n"}}},
        {"CabKoi8r",
         "cab/koi8r.cab",
         Kind::Cab,
         {{"Документы/отчёт.txt", "Документы\\отчёт.txt\n"},
          {"Привет.txt", "Привет.txt\n"},
          {"новая папка/файл.doc", "новая папка\\файл.doc\n"}}},
        {"CabLatin1",
         "cab/latin1.cab",
         Kind::Cab,
         {{"Café/menü.txt", "Café\\menü.txt\n"}, {"résumé.doc", "résumé.doc\n"}, {"Ça va.txt", "Ça va.txt\n"}}},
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
        // Russian Unix: lower case KOI8-R is half-width katakana to CP932.
        {"Koi8r",
         {"\xE4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xD9\\\xCF\xD4\xDE\xA3\xD4.txt", "\xF0\xD2\xC9\xD7\xC5\xD4.txt"},
         {"Документы/отчёт.txt", "Привет.txt"}},
        // Every Latin-1 letter and sign, as cabextract's own test of ISO-8859-1 names stores them.
        {"Latin1AllLetters",
         {"\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA"
          "\xBB\xBC\xBD\xBE\xBF",
          "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8"
          "\xD9\xDA\xDB\xDC\xDD\xDE\xDF",
          "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8"
          "\xF9\xFA\xFB\xFC\xFD\xFE\xFF"},
         {"\xC2\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2\xAC\xC2"
          "\xAD\xC2\xAE\xC2\xAF\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7\xC2\xB8\xC2\xB9\xC2\xBA"
          "\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF",
          "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß", "àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"}},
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

// LZH takes 0xFF (ÿ) between folders, so the row of every letter is not for it.
INSTANTIATE_TEST_SUITE_P(AllFormats, LegacyPage,
                         ::testing::ValuesIn(TableParams(Pages,
                                                         [](Fmt f, const PageCase& c) {
                                                             return KindOf(f) != Kind::Lzh ||
                                                                    std::string(c.label) != "Latin1AllLetters";
                                                         })),
                         TableTestName(Pages));

// A code page chosen by hand (SetCodePage) for the thread, reset at the end of the scope.
class HandPage {
public:
    HandPage(Kind k, const char* page) : lib_(LibFor(k)) { rc_ = lib_.SetCodePage(page); }
    ~HandPage() { lib_.SetCodePage(nullptr); }
    int Result() const { return rc_; }

private:
    const Lib& lib_;
    int rc_;
};

// Every page that can be chosen, with names stored in it byte by byte in every format: listed in
// that page, extracted under those names into those folders, and named by them again. Each set
// also reads in the automatic guess as something else, or not at all: the choice is what makes
// it right.
struct HandCase {
    const char* label;
    const char* page;
    std::vector<std::string> stored;  // raw name bytes, "\" between folders
    std::vector<std::string> listed;
};

const std::vector<HandCase>& HandCases() {
    static const std::vector<HandCase> cases = {
        // Valid UTF-8 stored without the flag, read as the page says, not as UTF-8.
        {"Cp932", "CP932", {"\x95\x5C\\\x83\x5C.txt", "\xE8\xA1\xA8.txt"}, {"表/ソ.txt", "陦ｨ.txt"}},
        {"Utf8", "UTF-8", {"\xE8\xA1\xA8\\a.txt", "\x95\x5C.txt"}, {"表/a.txt", "\\x95/.txt"}},
        {"EucJp", "EUC-JP", {"\xC6\xFC\xCB\xDC\\\xA4\xA2.txt"}, {"日本/あ.txt"}},
        {"Gbk", "CP936", {"\xD6\xD0\xCE\xC4.txt", "\xCA\xFD\xBE\xDD\\\xD5\x5C.txt"}, {"中文.txt", "数据/誠.txt"}},
        {"Big5", "BIG5", {"\xA4\xA4\xA4\xE5.txt", "\xA5\x5C\\x.txt"}, {"中文.txt", "功/x.txt"}},
        {"Cp949", "CP949", {"\xC7\xD1\xB1\xDB\\\xC0\xDA\xB7\xE1.txt"}, {"한글/자료.txt"}},
        {"Cp437", "CP437", {"R\x82sum\x82\\\xB5.txt"}, {"Résumé/╡.txt"}},
        {"Cp850", "CP850", {"R\x82sum\x82\\\xB5.txt"}, {"Résumé/Á.txt"}},
        {"Cp1252", "CP1252", {"caf\xE9\\\x80.txt", "\xC3\xA9.txt"}, {"café/€.txt", "Ã©.txt"}},
        {"Cp866", "CP866", {"\x8F\xE0\xA8\xA2\xA5\xE2.txt"}, {"Привет.txt"}},
        {"Koi8r", "KOI8-R", {"\xF0\xD2\xC9\xD7\xC5\xD4.txt"}, {"Привет.txt"}},
        {"Cp1251", "CP1251", {"\xCF\xF0\xE8\xE2\xE5\xF2.txt"}, {"Привет.txt"}},
        {"Iso8859_2", "iso-8859-2", {"\xB1\xE8\\\xBE.txt", "a\x85.txt"}, {"ąč/ž.txt", "a\\x85.txt"}},
    };
    return cases;
}

class HandChoice : public ::testing::TestWithParam<TableParam> {};

TEST_P(HandChoice, ListsAndExtractsInTheChosenPage) {
    const Fmt f = GetParam().fmt;
    const HandCase& c = HandCases()[GetParam().index];
    std::vector<Member> members;
    std::vector<Stored> expected;
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
        members.push_back(File(c.stored[i], "x\n"));
        expected.push_back({c.listed[i], "x\n"});
    }
    Sandbox sb;
    const std::string path = sb.Root() + "/a" + Extension(f);
    WriteFile(path, Build(f, members).bytes);
    const Kind k = KindOf(f);
    const HandPage page(k, c.page);
    ASSERT_EQ(page.Result(), 0);
    std::vector<std::string> listed = LibFor(k).List(path);
    std::vector<std::string> names = c.listed;
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
    const Outcome o = ListAndExtract(k, path, sb.Dest());
    ASSERT_TRUE(o.finished && o.rc == 0) << Describe(o);
    EXPECT_EQ(Snapshot(sb.Dest()), TreeOf(expected));
    // Named by the names listed in that page.
    Sandbox one;
    std::string reason;
    ASSERT_EQ(LibFor(k).Command(ExtractLine(k, path, one.Dest()) + Quote(c.listed[0]), reason), 0) << reason;
    EXPECT_EQ(Snapshot(one.Dest()), TreeOf({expected[0]}));
    // The handle says which page it read in.
    const HARC h = LibFor(k).Open(path);
    ASSERT_NE(h, 0u);
    char name[32];
    ASSERT_EQ(LibFor(k).GetCodePage(h, name, sizeof name), 0);
    CodePageName expectedName{c.page};
    EXPECT_EQ(expectedName.Upper(), name);
    LibFor(k).Close(h);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, HandChoice,
                         ::testing::ValuesIn(TableParams(HandCases, [](Fmt, const HandCase&) { return true; })),
                         TableTestName(HandCases));

// The fixtures' names chosen by hand: right in their own page, the old mojibake in CP932, and a
// name stored as UTF-8 (the flag, the Unicode path field) never read again.
struct FixtureChoice {
    const char* archive;
    Kind kind;
    const char* page;
    std::vector<std::string> listed;
};

TEST(HandChoice, FixturesListInTheChosenPage) {
    const FixtureChoice cases[] = {
        {"zip/gbk_short.zip", Kind::Zip, "CP936", {"新建文本文档.txt", "说明.txt"}},
        {"zip/gbk_short.zip", Kind::Zip, "CP932", {"ﾐﾂｽｨﾎﾄｱｾﾎﾄｵｵ.txt", "ﾋｵﾃ\\xF7.txt"}},
        {"zip/cp949_short.zip", Kind::Zip, "CP949", {"새 텍스트 문서.txt", "한글/자료.hwp"}},
        {"zip/big5_short.zip", Kind::Zip, "BIG5", {"新增文字文件.txt", "說明/資料.doc"}},
        {"lzh/amiga_h0.lzh", Kind::Lzh, "CP932", {"catal濬mui.catalog", "catal濬L饌me.txt"}},
        {"lzh/amiga_h2.lzh", Kind::Lzh, "CP1252", {"català/mui.catalog", "català/Léame.txt"}},
        {"cab/koi8r.cab", Kind::Cab, "CP1251", {"дПЛХНЕОФЩ/ПФЮЈФ.txt", "рТЙЧЕФ.txt", "ОПЧБС РБРЛБ/ЖБКМ.doc"}},
        {"zip/utf8.zip", Kind::Zip, "CP936", {"日本語", "日本語/ファイル.txt"}},
        // The first name comes from its Unicode path field; the second field's CRC is wrong, so
        // that name is the stored bytes, read in the page chosen.
        {"zip/unicode_path.zip", Kind::Zip, "CP437", {"ユニコード.txt", "╢┼.txt"}},
    };
    for (const FixtureChoice& c : cases) {
        const HandPage page(c.kind, c.page);
        std::vector<std::string> listed = LibFor(c.kind).List(kData + "/" + c.archive);
        std::vector<std::string> expected = c.listed;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << c.archive << " in " << c.page;
    }
}

// The choice belongs to the thread that made it, lasts until it is cleared, and a name no page
// has changes nothing.
TEST(HandChoice, PerThreadAndResettable) {
    const Lib& lib = LibFor(Kind::Zip);
    const std::string archive = kData + "/zip/gbk_short.zip";
    const std::vector<std::string> automatic = lib.List(archive);
    {
        const HandPage page(Kind::Zip, "CP932");
        EXPECT_NE(lib.SetCodePage("CP-NONE"), 0);
        EXPECT_NE(lib.List(archive), automatic);  // still CP932
        std::vector<std::string> elsewhere;
        std::thread([&] { elsewhere = lib.List(archive); }).join();
        EXPECT_EQ(elsewhere, automatic);
        EXPECT_EQ(lib.SetCodePage(""), 0);
        EXPECT_EQ(lib.List(archive), automatic);
    }
    EXPECT_EQ(lib.List(archive), automatic);
}

// What GetCodePage says of the automatic choice: the page guessed, UTF-8 where no name needed
// one, and the failures of a closed handle and a short buffer.
TEST(GetCodePage, NamesThePageTheNamesWereReadIn) {
    const std::pair<const char*, const char*> cases[] = {
        {"zip/gbk_short.zip", "CP936"}, {"zip/cp932.zip", "CP932"}, {"zip/utf8.zip", "UTF-8"},
        {"zip/cp866.zip", "CP866"},     {"zip/three.zip", "UTF-8"}, {"zip/latin1_short.zip", "CP1252"},
    };
    const Lib& lib = LibFor(Kind::Zip);
    for (const auto& [archive, page] : cases) {
        const std::string path = kData + "/" + archive;
        if (!std::filesystem::exists(path)) continue;
        const HARC h = lib.Open(path);
        ASSERT_NE(h, 0u) << archive;
        char name[32];
        ASSERT_EQ(lib.GetCodePage(h, name, sizeof name), 0) << archive;
        EXPECT_STREQ(name, page) << archive;
        char tiny[3];
        EXPECT_EQ(lib.GetCodePage(h, tiny, sizeof tiny), ARCHIVER_BUFFER_TOO_SMALL);
        lib.Close(h);
        EXPECT_NE(lib.GetCodePage(h, name, sizeof name), 0);
    }
    const HARC h = LibFor(Kind::Lzh).Open(kData + "/lzh/amiga_h2.lzh");
    char name[32];
    ASSERT_EQ(LibFor(Kind::Lzh).GetCodePage(h, name, sizeof name), 0);
    EXPECT_STREQ(name, "CP1252");
    LibFor(Kind::Lzh).Close(h);
}

// The corpus's KOI8-R ZIP (made on Unix, no flag), which CP932 read as ﾐﾒﾉﾗﾅﾔ and 鴒襁.
TEST(CorpusNames, TheKoi8rZipReadsAsRussian) {
    const std::string path = std::string(TOVRA_CORPUS) + "/zip/libarchive/test_read_format_zip_filename_koi8r.zip";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus here";
    std::vector<std::string> listed = LibFor(Kind::Zip).List(path);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"ПРИВЕТ", "привет"}));
}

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
