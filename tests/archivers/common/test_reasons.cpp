// The table of the libraries' reasons: every key has Japanese words of its own, the fills go where
// the words say, and a system error reads in Japanese with the system's own words after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "Reasons.h"
#include "support/ReasonWords.h"

namespace {

using reasonwords::HasJapanese;
using reasonwords::WithoutDetails;

TEST(Reasons, EveryKeyHasJapaneseWordsOfItsOwnInKeyOrder) {
    std::size_t count = 0;
    const arc::ReasonRow* rows = arc::ReasonTable(count);
    ASSERT_EQ(count, static_cast<std::size_t>(arc::Why::Count));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = rows[i].text ? rows[i].text : "";
        SCOPED_TRACE(text);
        EXPECT_EQ(static_cast<std::size_t>(rows[i].why), i);
        ASSERT_FALSE(text.empty());
        // Some keys are parts of a line (a count in parentheses, a kind of file), so Japanese
        // anywhere; but never an English sentence outside a detail.
        EXPECT_TRUE(HasJapanese(text));
        EXPECT_EQ(reasonwords::EnglishRun(WithoutDetails(text)), "");
        // Two keys with the same words would be one reason under two names.
        EXPECT_TRUE(seen.insert(text).second) << "the same words as another key";
        // Fills are numbered from 1 without a gap, each used once.
        int highest = 0;
        std::set<int> used;
        for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
            ASSERT_LT(at + 2, text.size());
            const int n = text[at + 1] - '0';
            EXPECT_TRUE(n >= 1 && n <= 9 && text[at + 2] == '}');
            EXPECT_TRUE(used.insert(n).second) << "{" << n << "} twice";
            highest = std::max(highest, n);
        }
        EXPECT_EQ(used.size(), static_cast<std::size_t>(highest)) << "a gap in the fills";
    }
}

TEST(Reasons, FillsGoWhereTheWordsSay) {
    EXPECT_EQ(arc::Reason(arc::Why::Cancelled), "中止しました");
    EXPECT_EQ(arc::Reason(arc::Why::CancelledWritten, {3, 40}), "中止しました（40 件のうち 3 件を書き出し済み）");
    EXPECT_EQ(arc::Reason(arc::Why::NoSuchMember, {"docs/a b.txt"}), "docs/a b.txt: 書庫の中にありません");
    EXPECT_EQ(arc::Reason(arc::Why::CannotOpenArchive, {std::string("/x/{2}.lzh"), "理由"}),
              "書庫 /x/{2}.lzh を開けません：理由")
        << "a fill is never read for placeholders";
    // Fills the words do not ask for are left out.
    EXPECT_EQ(arc::Reason(arc::Why::NotAFile, {"extra"}), "ファイルではありません");
    EXPECT_EQ(arc::Reason(arc::Why::Count), "内部エラーです");
}

TEST(Reasons, ADetailFollowsInFullWidthParentheses) {
    EXPECT_EQ(arc::WithDetail(arc::Reason(arc::Why::PackedDataDamaged), "deflate: invalid distance too far back"),
              "圧縮データが壊れています（deflate: invalid distance too far back）");
    EXPECT_EQ(arc::WithDetail("テキスト", ""), "テキスト");
}

TEST(Reasons, SystemErrorsReadInJapaneseWithTheSystemsWords) {
    struct Case {
        int err;
        const char* words;
    } cases[] = {
        {ENOSPC, "空き容量が足りません"},  {EACCES, "権限がありません"},
        {EROFS, "読み込み専用の場所です"}, {ENOENT, "ファイルかフォルダがありません"},
        {EFBIG, "ファイルが大きすぎます"}, {EXDEV, "システムのエラーです"},
    };
    for (const Case& c : cases) {
        const std::string text = arc::SystemError(c.err);
        EXPECT_EQ(text, std::string(c.words) + "（" + std::strerror(c.err) + "）");
    }
}

}  // namespace
