#pragma once
// What the tests call a reason in Japanese: Japanese words outside any technical detail in
// full-width parentheses, and no English sentence there. Names of members stay what they are.
#include <string>
#include <string_view>

namespace reasonwords {

// Whether `s` holds a kana, a CJK ideograph or a full-width form (UTF-8, from U+3000 on).
inline bool HasJapanese(std::string_view s) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const auto d = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE3 && d >= 0x80) || (c >= 0xE4 && c <= 0xE9) || (c == 0xEF && (d == 0xBC || d == 0xBD)))
            return true;
    }
    return false;
}

// `s` with every part between `open` and `close` taken out, nested ones included.
inline std::string Without(std::string_view s, std::string_view open, std::string_view close) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, open.size()) == open) {
            ++depth;
            i += open.size();
        } else if (depth > 0 && s.substr(i, close.size()) == close) {
            --depth;
            i += close.size();
        } else {
            if (depth == 0) out += s[i];
            ++i;
        }
    }
    return out;
}

// `s` without its technical details, the parts in full-width parentheses （…）.
inline std::string WithoutDetails(std::string_view s) { return Without(s, "（", "）"); }

// `s` without the names it quotes in corner brackets 「…」 (a method's, a link target's).
inline std::string WithoutQuotedNames(std::string_view s) { return Without(s, "「", "」"); }

// The first two English words in a row in `s` ("no member", "is not"), or "" when there are none:
// words of two letters or more with only blanks, commas or semicolons between them.
inline std::string EnglishRun(std::string_view s) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t i = 0;
    std::string_view last;
    std::size_t lastEnd = std::string_view::npos;
    while (i < s.size()) {
        if (!letter(s[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && letter(s[i])) ++i;
        // A word ends at a letter's end: "a.txt" and "-lh5-" are no words of a sentence.
        const bool word = i - start >= 2 && (i == s.size() || s[i] == ' ' || s[i] == ',' || s[i] == ';') &&
                          (start == 0 || s[start - 1] == ' ' || s[start - 1] == ',' || s[start - 1] == ';' ||
                           static_cast<unsigned char>(s[start - 1]) >= 0x80);
        if (word && lastEnd != std::string_view::npos &&
            s.substr(lastEnd, start - lastEnd).find_first_not_of(" ,;") == std::string_view::npos && start > lastEnd)
            return std::string(last) + std::string(s.substr(lastEnd, start - lastEnd)) +
                   std::string(s.substr(start, i - start));
        if (word) {
            last = s.substr(start, i - start);
            lastEnd = i;
        } else {
            lastEnd = std::string_view::npos;
        }
    }
    return {};
}

}  // namespace reasonwords
