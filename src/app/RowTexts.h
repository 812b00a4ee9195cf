#pragma once
// The texts the two lists and the status bar are made of. Numbers are formatted without regard
// to the user's locale: the lists are read back as numbers and sort as text, so the decimal
// mark is always ".".
#include <cstdint>
#include <string>
#include <string_view>

// "%d" / "%Nd" of a 64-bit value: right-aligned in `width` characters (0: no padding).
std::string FormatInt(std::int64_t value, int width = 0);
// "%W.1f": one decimal, right-aligned in `width` characters.
std::string FormatFixed1(double value, int width = 0);
// "%.1f" of a value given in tenths: 523 is "52.3".
std::string FormatPermille(std::uint32_t permille);
// "%4d/%2.2d/%2.2d %2.2d:%2.2d"
std::string FormatDateTime(int year, int month, int day, int hour, int minute);
// The integer a list text holds: leading blanks, an optional sign, decimal digits; anything
// after the digits ends the number, and a text without digits is 0. Saturates instead of wrapping.
std::int64_t ParseInt(std::string_view text);
