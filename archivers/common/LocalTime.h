#pragma once
// Local time both ways for the MS-DOS stamps archives carry. mktime() and localtime_r() consult
// the time zone again on every call (a stat() of the zone file each time), which cost more than
// all the rest of listing an archive of many files. Clocks change only between whole hours here
// (the converter checks that, hour by hour), so within one hour a time is the hour's start plus
// its minutes and seconds, and each zone rule lookup serves every entry stamped in that hour.
//
// One clock per walk: it remembers the zone as it was when first asked, and it is not shared
// between threads.
#include <cstdint>
#include <ctime>

namespace arc {

class LocalClock {
public:
    // What mktime() gives for these fields read as local time (the zone decides summer time);
    // fields out of their ranges are carried over as mktime() does. False where mktime() fails.
    bool ToUnix(int year, int month, int day, int hour, int minute, int second, std::int64_t& out);
    // The same for an MS-DOS date and time (years from 1980, seconds in steps of two).
    bool FromDos(std::uint16_t date, std::uint16_t time, std::int64_t& out);
    // What localtime_r() gives for `t` (the calendar fields and tm_gmtoff); false where it fails.
    bool ToLocal(std::int64_t t, std::tm& out);

private:
    static constexpr std::int64_t kUneven = INT64_MIN;  // the offset changes inside this hour
    static constexpr unsigned kSlots = 64;
    struct Hour {
        std::uint64_t key = ~std::uint64_t{0};
        std::int64_t value = 0;  // ToUnix: the hour's start; ToLocal: the offset from UTC
    };
    Hour fields_[kSlots];   // by local calendar hour
    Hour offsets_[kSlots];  // by UTC hour
    int isdst_[kSlots] = {};
};

// Where a time falls against what an MS-DOS stamp can hold: local years 1980 to 2107.
enum class DosFit { Inside, Before, After };

// The MS-DOS date and time of `t` in local time, set only when it fits. A time the clock cannot
// place counts as Before.
DosFit DosFromUnix(std::int64_t t, LocalClock& clock, std::uint16_t& date, std::uint16_t& time);

}  // namespace arc
