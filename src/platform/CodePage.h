#pragma once
// Multibyte code pages the path and name scanners understand. The one rule every separator
// scan obeys: only the first byte of a character can be a separator, so the 0x5C trail byte of
// a CP932 character such as ソ (83 5C) or 表 (95 5C) never splits a path.
#include <cstddef>
#include <string>
#include <string_view>

enum class CodePage { Utf8, Cp932 };

// The code page of names and paths on this host.
constexpr CodePage HostCodePage() { return CodePage::Utf8; }

// Byte length of the character that starts at s[0], never more than `remaining` and at least 1.
std::size_t CharLength(CodePage cp, const unsigned char* s, std::size_t remaining);

// Calls f(offset, length) for each character of text in order.
template <typename F>
void ForEachChar(CodePage cp, std::string_view text, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = CharLength(cp, p + i, text.size() - i);
        f(i, n);
        i += n;
    }
}
