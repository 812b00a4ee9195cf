#pragma once
// Whether bytes are UTF-16 text and in which byte order: a byte-order mark, or, without one, the
// zero bytes that Latin letters, digits and line breaks leave on one side of each pair. The
// program takes a printed member whole rather than up to its first zero byte only when it reads
// so, and the viewer decodes it by the same rule. No dependencies.
#include <cstddef>
#include <string_view>

namespace arc {

enum class Utf16Order { None, Little, Big };

// The order a mark at the start says; None without one.
inline Utf16Order Utf16Mark(std::string_view s) {
    if (s.size() < 2) return Utf16Order::None;
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    if (a == 0xFF && b == 0xFE) return Utf16Order::Little;
    if (a == 0xFE && b == 0xFF) return Utf16Order::Big;
    return Utf16Order::None;
}

// Without a mark: zero bytes on one side of the pairs, in one pair of 200 at least (a line break in
// Japanese text of lines up to 200 characters: no byte of a kana or kanji is zero, so such text has
// few), and on the other side hardly any: under a twentieth of the pairs and a quarter of the first
// side's. Binary data has its zero bytes on both sides alike; a text of some other encoding ended by
// a stray zero byte has too few. A last odd byte, as a cut text may have, is not counted.
inline Utf16Order Utf16Unmarked(std::string_view s) {
    const std::size_t pairs = s.size() / 2;
    if (pairs == 0) return Utf16Order::None;
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < 2 * pairs; ++i)
        if (s[i] == '\0') ++(i % 2 ? odd : even);
    const auto oneSide = [&](std::size_t many, std::size_t few) {
        return many > 0 && many * 200 >= pairs && few * 20 < pairs && few * 4 < many;
    };
    if (oneSide(odd, even)) return Utf16Order::Little;
    if (oneSide(even, odd)) return Utf16Order::Big;
    return Utf16Order::None;
}

// The mark's order, else the unmarked guess.
inline Utf16Order Utf16OrderOf(std::string_view s) {
    const Utf16Order marked = Utf16Mark(s);
    return marked != Utf16Order::None ? marked : Utf16Unmarked(s);
}

}  // namespace arc
