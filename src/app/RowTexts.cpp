#include "app/RowTexts.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

namespace {
std::string PadLeft(std::string text, int width) {
    if (width > 0 && static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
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

std::string FormatPermille(std::uint32_t permille) {
    std::string text = std::to_string(permille / 10);
    text += '.';
    text += static_cast<char>('0' + permille % 10);
    return text;
}

namespace {
// printf's "%<width>.<digits>d" for one value: at least `digits` digits, the sign before them, spaces
// before that up to `width`. Called for every row of a listing, where snprintf's parsing of the
// format cost a twentieth of the window's time.
void AppendInt(std::string& out, int value, int width, int digits) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const int zeros = digits > static_cast<int>(text.size()) ? digits - static_cast<int>(text.size()) : 0;
    const int used = zeros + static_cast<int>(text.size()) + (negative ? 1 : 0);
    if (width > used) out.append(static_cast<std::size_t>(width - used), ' ');
    if (negative) out += '-';
    out.append(static_cast<std::size_t>(zeros), '0');
    out += text;
}
}  // namespace

std::string FormatDateTime(int year, int month, int day, int hour, int minute) {
    // "%4d/%2.2d/%2.2d %2.2d:%2.2d"
    std::string out;
    out.reserve(16);
    AppendInt(out, year, 4, 1);
    out += '/';
    AppendInt(out, month, 2, 2);
    out += '/';
    AppendInt(out, day, 2, 2);
    out += ' ';
    AppendInt(out, hour, 2, 2);
    out += ':';
    AppendInt(out, minute, 2, 2);
    return out;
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
