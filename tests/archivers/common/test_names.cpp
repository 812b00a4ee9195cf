#include <gtest/gtest.h>

#include <random>
#include <set>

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
    ExpectDistinct({0x41, 0x78, 0x5C, 0x80, 0x81, 0x95, 0xA0, 0xB1, 0xE0, 0xE8, 0xA1, 0xA8, 0xFF, 0x00,
                    0x25, 0xC2, 0x85, 0x40, 0x7F},
                   NameEncoding::Cp932);
    ExpectDistinct({0x41, 0x78, 0x5C, 0x80, 0x81, 0x95, 0xA0, 0xB1, 0xE0, 0xA1, 0xFF, 0x00, 0x25, 0xC2,
                    0x85, 0x40, 0x7F},
                   NameEncoding::Auto);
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
    EXPECT_FALSE(arc::IsValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(arc::IsValidUtf8("\xE0\x80\xAF"));      // overlong "/"
    EXPECT_FALSE(arc::IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(arc::IsValidUtf8("\xE8\xA1"));          // cut short
    EXPECT_FALSE(arc::IsValidUtf8("\x95\x5C"));          // CP932 表
}

}  // namespace
