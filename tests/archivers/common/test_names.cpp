#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Names.h"

namespace {

using arc::DecodeName;
using arc::NameEncoding;

struct NameCase {
    std::string stored;
    NameEncoding enc;
    std::string expected;
};

TEST(DecodeName, Table) {
    const NameCase cases[] = {
        {"README.TXT", NameEncoding::Auto, "README.TXT"},  // letter case kept
        {"dir\\sub\\FILE.C", NameEncoding::Auto, "dir/sub/FILE.C"},
        {"dir\\sub\\FILE.C", NameEncoding::Utf8, "dir/sub/FILE.C"},
        {"dir\\sub\\FILE.C", NameEncoding::Cp932, "dir/sub/FILE.C"},
        {"\\", NameEncoding::Auto, "/"},
        {"dir/file", NameEncoding::Auto, "dir/file"},
        // 表 and ソ end in 0x5C: the trail byte stays part of its character.
        {"\x95\x5C.txt", NameEncoding::Auto, "表.txt"},
        {"\x83\x5C\x83\x74\x83\x67\\a", NameEncoding::Auto, "ソフト/a"},
        {"\x94\x5C\\\x95\x5C", NameEncoding::Cp932, "能/表"},
        {"\x8A\xBF\x8E\x9A.txt", NameEncoding::Auto, "漢字.txt"},
        {"\xB1\xB2\xB3", NameEncoding::Auto, "ｱｲｳ"},  // half-width katakana
        // Valid UTF-8 is taken as UTF-8, also when the archive does not say so.
        {"\xE8\xA1\xA8.txt", NameEncoding::Auto, "表.txt"},
        {"\xE8\xA1\xA8.txt", NameEncoding::Utf8, "表.txt"},
        // Bytes that decode to nothing become visible escapes.
        {"a\x80z", NameEncoding::Auto, "a\\x80z"},
        {"a\xFF", NameEncoding::Auto, "a\\xFF"},
        {std::string("a\0b", 3), NameEncoding::Auto, "a\\x00b"},
        {"\x1B[31mred", NameEncoding::Auto, "\\x1B[31mred"},
        {"tab\there", NameEncoding::Auto, "tab\\x09here"},
        // A lead byte at the end has no trail byte.
        {"x\x95", NameEncoding::Auto, "x\\x95"},
        // A lead byte before an invalid trail: both stand alone.
        {"\x95\x20", NameEncoding::Cp932, "\\x95 "},
        // An unassigned double-byte character stays one unit: its 0x5C is no separator.
        {"\x85\x5C", NameEncoding::Cp932, "\\x85\\x5C"},
        {"", NameEncoding::Auto, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeName(c.stored, c.enc), c.expected) << c.stored;
}

TEST(DecodeName, Utf16) {
    // "テスト\äöü.txt" in UTF-16LE; "\" becomes "/".
    std::u16string u = u"テスト\\äöü.txt";
    std::string bytes;
    for (char16_t c : u) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(arc::DecodeUtf16Name(bytes), "テスト/äöü.txt");
    // An unpaired surrogate becomes an escape; a pair is one character.
    EXPECT_EQ(arc::DecodeUtf16Name(std::string("\x00\xD8", 2)), "\\x00\\xD8");
    EXPECT_EQ(arc::DecodeUtf16Name(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(arc::DecodeUtf16Name(std::string("a\x00z", 3)), "a\\x7A");
}

// Different stored names never decode to the same text (apart from "\\" and "/", which are both
// separators, and one character stored once in UTF-8 and once in CP932). Random names from
// bytes that exercise every branch, fixed seed.
void ExpectDistinct(const std::vector<unsigned char>& alphabet, NameEncoding enc) {
    std::mt19937 rng(12345);
    std::set<std::string> stored;
    std::set<std::string> decoded;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        int len = 1 + rng() % 5;
        for (int k = 0; k < len; ++k) s += static_cast<char>(alphabet[rng() % alphabet.size()]);
        if (!stored.insert(s).second) continue;
        std::string d = DecodeName(s, enc);
        EXPECT_TRUE(decoded.insert(d).second) << "collision for " << d;
        EXPECT_TRUE(arc::IsValidUtf8(d)) << d;
    }
}

TEST(DecodeName, DistinctNamesStayDistinct) {
    ExpectDistinct({0x41, 0x78, 0x5C, 0x80, 0x81, 0x95, 0xA0, 0xB1, 0xE0, 0xE8, 0xA1, 0xA8, 0xFF, 0x00, 0x25, 0xC2,
                    0x85, 0x40, 0x7F},
                   NameEncoding::Cp932);
    ExpectDistinct(
        {0x41, 0x78, 0x5C, 0x80, 0x81, 0x95, 0xA0, 0xB1, 0xE0, 0xA1, 0xFF, 0x00, 0x25, 0xC2, 0x85, 0x40, 0x7F},
        NameEncoding::Auto);
}

// Legacy names in each code page: folders parted by "\" except where a double-byte character's
// trail byte is 0x5C; bytes a code page has no character for stay escapes.
struct PageCase {
    std::string stored;
    arc::CodePage page;
    std::string expected;
};

TEST(DecodeName, CodePages) {
    using arc::CodePage;
    const PageCase cases[] = {
        {"caf\xE9\\menu.txt", CodePage::Cp1252, "café/menu.txt"},
        {"caf\xE9\\menu.txt", CodePage::Cp932, "caf\xE9\xA5\x85menu.txt"},  // what CP932 made of it: 饅
        {"\x80\x9A", CodePage::Cp1252, "€š"},
        {"a\x81z", CodePage::Cp1252, "a\\x81z"},  // no character in Windows-1252
        {"R\x82sum\x82\\Ni\xA4o", CodePage::Cp437, "Résumé/Niño"},
        {"\xB5\xD2", CodePage::Cp850, "ÁÊ"},
        {"\xB5\xD2", CodePage::Cp437, "╡╥"},
        {"\x8F\xE0\xA8\xA2\xA5\xE2", CodePage::Cp866, "Привет"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", CodePage::Cp1251, "Привет"},
        {"\xCA\xFD\xBE\xDD\\\xD5\x5C", CodePage::Cp936, "数据/誠"},  // 誠 = D5 5C
        {"\x80", CodePage::Cp936, "€"},
        {"a\x81", CodePage::Cp936, "a\\x81"},     // a lead byte with nothing after it
        {"\xA5\x5C\\x", CodePage::Big5, "功/x"},  // 功 = A5 5C
        {"\xC7\xD1\\\xB1\xDB", CodePage::Cp949, "한/글"},
        {"\xC6\xFC\xCB\xDC\\\x8E\xB1", CodePage::EucJp, "日本/ｱ"},
        {"\xC6\\", CodePage::EucJp, "\\xC6/"},          // 0x5C is never an EUC trail byte
        {"\x1Bx\x7F", CodePage::Cp437, "\\x1Bx\\x7F"},  // controls stay escapes in every page
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeName(c.stored, NameEncoding::Auto, c.page), c.expected)
            << arc::CodePageName(c.page) << " " << c.stored;
    // A name that is valid UTF-8 stays UTF-8 whatever the archive's code page.
    EXPECT_EQ(DecodeName("\xC3\xA9t\xC3\xA9", NameEncoding::Auto, CodePage::Cp866), "été");
}

TEST(IsValidCp932, MappedCharactersOnly) {
    EXPECT_TRUE(arc::IsValidCp932("\x95\x5C\\\x83\x5C.txt"));
    EXPECT_TRUE(arc::IsValidCp932("\xB1\xB2 plain"));
    EXPECT_TRUE(arc::IsValidCp932("caf\xE9\\menu"));   // é + "\" happens to be a kanji
    EXPECT_FALSE(arc::IsValidCp932("\xE9t\xE9.txt"));  // a lead byte before "."
    EXPECT_FALSE(arc::IsValidCp932("x\x95"));          // cut short
    EXPECT_FALSE(arc::IsValidCp932("\x80"));
    EXPECT_FALSE(arc::IsValidCp932("\x85\x40"));  // a pair CP932 leaves empty
}

// The code page an archive's names are read in, from all of them together.
struct SurveyCase {
    const char* label;
    std::vector<std::string> names;
    arc::Maker maker;
    arc::CodePage chosen;
};

TEST(NameSurvey, ChoosesOneCodePage) {
    using arc::CodePage;
    const SurveyCase cases[] = {
        {"nothing legacy", {"plain.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}, arc::Maker::Unknown, CodePage::Cp932},
        {"all cp932",
         {"\x95\x5C\\\x83\x5C\x83\x74\x83\x67.txt", "\x94\x5C.txt", "caf\xE9\\menu.txt"},
         arc::Maker::Unknown,
         CodePage::Cp932},
        // One damaged name among Japanese ones: still CP932.
        {"japanese with a stray byte",
         {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67.txt",
          "\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67.txt",
          "\x8A\xBF\x8E\x9A\x82\xC6\x82\xD0\x82\xE7\x82\xAA\x82\xC8.txt", "x\x80.txt"},
         arc::Maker::Unknown,
         CodePage::Cp932},
        {"latin-1",
         {"caf\xE9\\menu.txt", "r\xE9sum\xE9\\\xE9t\xE9.txt", "na\xEFve.txt"},
         arc::Maker::Unknown,
         CodePage::Cp1252},
        {"cp437",
         {"\x9A"
          "bersicht/Gr\x94\xE1"
          "e.txt",
          "R\x82sum\x82.txt", "Ni\xA4o\\A\xA4o.txt"},
         arc::Maker::Dos,
         CodePage::Cp437},
        {"cp850",
         {"\xB5rbol.txt", "Canci\xA2n.txt", "Espa\xA4ol\\\xD6ndice.txt", "Caf\x82.txt"},
         arc::Maker::Dos,
         CodePage::Cp850},
        {"cp866",
         {"\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\xEB/\xAE\xE2\xE7\xF1\xE2.txt", "\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0.txt",
          "\x90\xAE\xE1\xE1\xA8\xEF.txt"},
         arc::Maker::Dos,
         CodePage::Cp866},
        {"cp1251",
         {"\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB/\xEE\xF2\xF7\xB8\xF2.txt", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0.txt",
          "\xD0\xEE\xF1\xF1\xE8\xFF.txt"},
         arc::Maker::Unknown,
         CodePage::Cp1251},
        {"gbk",
         {"\xD6\xD0\xCE\xC4/\xCE\xC4\xB5\xB5.txt", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\xCB\xB5\xC3\xF7.txt",
          "\xCA\xFD\xBE\xDD\\\xB1\xA8\xB8\xE6.doc"},
         arc::Maker::Unknown,
         CodePage::Cp936},
    };
    for (const auto& c : cases) {
        arc::NameSurvey survey;
        for (const std::string& n : c.names) survey.Add(n, c.maker);
        EXPECT_EQ(arc::CodePageName(survey.Choose()), std::string(arc::CodePageName(c.chosen))) << c.label;
    }
}

TEST(NameSurvey, OnlyLegacyNamesCount) {
    arc::NameSurvey survey;
    EXPECT_FALSE(survey.Add("ascii\\name.txt"));
    EXPECT_FALSE(survey.Add("\xE3\x83\x86.txt"));  // UTF-8
    EXPECT_TRUE(survey.Add("\x83\x65.txt"));
}

TEST(NormalizeNfc, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain/ascii.txt", "plain/ascii.txt"},
        {"\xE3\x82\xAB\xE3\x82\x99\xE3\x82\xA4\xE3\x83\x88\xE3\x82\x99", "ガイド"},  // カ + U+3099 ...
        {"Cafe\xCC\x81.txt", "Café.txt"},
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "한"},  // conjoining jamo
        {"日本語ｶﾅ", "日本語ｶﾅ"},                        // nothing NFC would touch
        {"\xEF\xA8\x90", "\xEF\xA8\x90"},                // U+FA10 塚 stays a compatibility ideograph
        {"\xEF\xA8\x90\xE3\x83\x8F\xE3\x82\x9A", "\xEF\xA8\x90パ"},
        {"\\x95a\xCC\x81", "\\x95á"},  // escapes are plain text
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(arc::NormalizeNfc(in), out) << in;
    // Names decoded from UTF-8 and UTF-16 come out composed.
    EXPECT_EQ(DecodeName("Cafe\xCC\x81/x"), "Café/x");
    EXPECT_EQ(arc::DecodeUtf16Name(std::string("e\0\x01\x03", 4)), "é");
}

TEST(Utf8Prefix, NeverCutsACharacter) {
    std::string s = "ab表";  // 2 + 3 bytes
    EXPECT_EQ(arc::Utf8Prefix(s, 5), "ab表");
    EXPECT_EQ(arc::Utf8Prefix(s, 4), "ab");
    EXPECT_EQ(arc::Utf8Prefix(s, 3), "ab");
    EXPECT_EQ(arc::Utf8Prefix(s, 2), "ab");
    EXPECT_EQ(arc::Utf8Prefix(s, 0), "");
}

TEST(IsValidUtf8, RejectsOverlongAndSurrogates) {
    EXPECT_TRUE(arc::IsValidUtf8("plain"));
    EXPECT_TRUE(arc::IsValidUtf8("\xE8\xA1\xA8"));
    EXPECT_FALSE(arc::IsValidUtf8("\xC0\xAF"));      // overlong "/"
    EXPECT_FALSE(arc::IsValidUtf8("\xE0\x80\xAF"));  // overlong "/"
    EXPECT_FALSE(arc::IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(arc::IsValidUtf8("\xE8\xA1"));      // cut short
    EXPECT_FALSE(arc::IsValidUtf8("\x95\x5C"));      // CP932 表
}

}  // namespace
