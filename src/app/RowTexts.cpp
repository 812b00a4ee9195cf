#include "app/RowTexts.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace {
std::string PadLeft(std::string text, int width) {
    if (width > 0 && static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
}  // namespace

std::string FormatInt(std::int64_t value, int width) { return PadLeft(std::to_string(value), width); }

std::string FormatFixed1(double value, int width) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    if (ec != std::errc()) return PadLeft("0.0", width);
    return PadLeft(std::string(buf, end), width);
}

std::string FormatDateTime(int year, int month, int day, int hour, int minute) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d/%2.2d/%2.2d %2.2d:%2.2d", year, month, day, hour, minute);
    return buf;
}

std::int64_t ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value > (kMax - digit) / 10) {
            value = kMax;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}
