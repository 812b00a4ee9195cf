#include "LocalTime.h"

namespace arc {

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The proleptic Gregorian calendar fields of a count of seconds since 1970 (no leap seconds).
void Breakdown(std::int64_t s, std::tm& tm) {
    std::int64_t days = FloorDiv(s, 86400);
    std::int64_t rest = s - days * 86400;
    tm.tm_hour = static_cast<int>(rest / 3600);
    tm.tm_min = static_cast<int>(rest / 60 % 60);
    tm.tm_sec = static_cast<int>(rest % 60);
    tm.tm_wday = static_cast<int>(FloorDiv(days + 4, 7) * -7 + days + 4);  // 1970-01-01 was a Thursday
    std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    tm.tm_yday = kBefore[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
}

bool Make(int year, int month, int day, int hour, int minute, int second, std::int64_t& out) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    out = static_cast<std::int64_t>(t);
    return true;
}

unsigned Slot(std::uint64_t key, unsigned slots) {
    return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 58) % slots;
}

}  // namespace

bool LocalClock::ToUnix(int year, int month, int day, int hour, int minute, int second, std::int64_t& out) {
    const bool plain = year >= 1900 && year < 1900 + 65536 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    if (!plain) return Make(year, month, day, hour, minute, second, out);
    const std::uint64_t key = ((((static_cast<std::uint64_t>(year) * 16 + month) * 32) + day) * 32) + hour;
    Hour& h = fields_[Slot(key, kSlots)];
    if (h.key != key) {
        std::int64_t start = 0, end = 0;
        const bool even = Make(year, month, day, hour, 0, 0, start) && Make(year, month, day, hour, 59, 59, end) &&
                          end - start == 3599;
        h.key = key;
        h.value = even ? start : kUneven;
    }
    if (h.value == kUneven) return Make(year, month, day, hour, minute, second, out);
    out = h.value + minute * 60 + second;
    return true;
}

bool LocalClock::FromDos(std::uint16_t date, std::uint16_t time, std::int64_t& out) {
    return ToUnix(((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F, date & 0x1F, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                  (time & 0x1F) * 2, out);
}

bool LocalClock::ToLocal(std::int64_t t, std::tm& out) {
    const std::int64_t hour = FloorDiv(t, 3600);
    const std::uint64_t key = static_cast<std::uint64_t>(hour);
    Hour& h = offsets_[Slot(key, kSlots)];
    if (h.key != key) {
        h.key = key;
        h.value = kUneven;
        // The hour is even when its first and last second have the same offset and the zone
        // counts no leap seconds (its fields are then plain arithmetic on the offset).
        const std::time_t first = static_cast<std::time_t>(hour * 3600), last = first + 3599;
        std::tm a{}, b{}, plain{};
        if (localtime_r(&first, &a) && localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff) {
            Breakdown(hour * 3600 + a.tm_gmtoff, plain);
            if (plain.tm_year == a.tm_year && plain.tm_mon == a.tm_mon && plain.tm_mday == a.tm_mday &&
                plain.tm_hour == a.tm_hour && plain.tm_min == a.tm_min && plain.tm_sec == a.tm_sec)
                h.value = a.tm_gmtoff;
            isdst_[Slot(key, kSlots)] = a.tm_isdst;
        }
    }
    if (h.value == kUneven) {
        const std::time_t tt = static_cast<std::time_t>(t);
        return localtime_r(&tt, &out) != nullptr;
    }
    out = std::tm{};
    Breakdown(t + h.value, out);
    out.tm_gmtoff = static_cast<long>(h.value);
    out.tm_isdst = isdst_[Slot(key, kSlots)];
    return true;
}

DosFit DosFromUnix(std::int64_t t, LocalClock& clock, std::uint16_t& date, std::uint16_t& time) {
    std::tm tm{};
    if (!clock.ToLocal(t, tm) || tm.tm_year < 80) return DosFit::Before;
    if (tm.tm_year > 80 + 127) return DosFit::After;
    date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return DosFit::Inside;
}

}  // namespace arc
