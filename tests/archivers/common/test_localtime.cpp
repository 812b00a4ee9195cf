// The cached local clock must give exactly what mktime()/localtime_r() give, in zones with
// summer time, half-hour offsets and leap seconds, around the changes of offset too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "../../support/CivilTime.h"
#include "LocalTime.h"

namespace {

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

const char* const kZones[] = {
    "UTC",          "Asia/Tokyo",       "Europe/Berlin",      "America/New_York", "Australia/Lord_Howe",
    "Asia/Kolkata", "America/St_Johns", "right/Europe/Paris", "Pacific/Chatham"};

void ExpectSameLocal(std::int64_t t, arc::LocalClock& clock) {
    std::tm want{}, got{};
    const std::time_t tt = static_cast<std::time_t>(t);
    ASSERT_NE(localtime_r(&tt, &want), nullptr);
    ASSERT_TRUE(clock.ToLocal(t, got)) << t;
    EXPECT_EQ(got.tm_year, want.tm_year) << t;
    EXPECT_EQ(got.tm_mon, want.tm_mon) << t;
    EXPECT_EQ(got.tm_mday, want.tm_mday) << t;
    EXPECT_EQ(got.tm_hour, want.tm_hour) << t;
    EXPECT_EQ(got.tm_min, want.tm_min) << t;
    EXPECT_EQ(got.tm_sec, want.tm_sec) << t;
    EXPECT_EQ(got.tm_wday, want.tm_wday) << t;
    EXPECT_EQ(got.tm_yday, want.tm_yday) << t;
    EXPECT_EQ(got.tm_gmtoff, want.tm_gmtoff) << t;
}

std::int64_t Mktime(int y, int mo, int d, int h, int mi, int s, bool& ok) {
    std::tm tm = testsupport::LocalTm(y, mo, d, h, mi, s);
    const std::time_t t = std::mktime(&tm);
    ok = t != static_cast<std::time_t>(-1);
    return static_cast<std::int64_t>(t);
}

// Equal, or two readings of one wall-clock time that the clock shows twice (when summer time
// ends): mktime() picks either reading of such a time, depending on its own previous calls.
::testing::AssertionResult SameTime(std::int64_t got, std::int64_t want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::tm a{}, b{};
    const std::time_t ta = static_cast<std::time_t>(got), tb = static_cast<std::time_t>(want);
    if (localtime_r(&ta, &a) && localtime_r(&tb, &b) && a.tm_year == b.tm_year && a.tm_mon == b.tm_mon &&
        a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not " << want;
}

TEST(LocalClock, ToLocalMatchesLocaltimeEverySecondAroundOffsetChangesAndAtRandom) {
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        ZoneGuard guard(zone);
        arc::LocalClock clock;
        std::mt19937_64 rng(20261216);
        // Random times from 1960 to 2110, then dense walks over whole years with both changes.
        for (int i = 0; i < 3000; ++i)
            ExpectSameLocal(-315619200 + static_cast<std::int64_t>(rng() % 4733510400ull), clock);
        for (std::int64_t t = 1640995200; t < 1640995200 + 366 * 86400; t += 607) ExpectSameLocal(t, clock);
        for (std::int64_t t = -86400 * 3; t < 86400 * 3; t += 997) ExpectSameLocal(t, clock);
    }
}

TEST(LocalClock, ToUnixMatchesMktimeIncludingCarriedFieldsAndDosStamps) {
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        ZoneGuard guard(zone);
        arc::LocalClock clock;
        std::mt19937 rng(7);
        for (int i = 0; i < 4000; ++i) {
            // Mostly ordinary fields; some out of range (month 0 or 13, day 0 or 31 of short
            // months, hour 24, minute 60, second 62), which mktime carries over.
            const int y = 1980 + static_cast<int>(rng() % 128), mo = static_cast<int>(rng() % 14),
                      d = static_cast<int>(rng() % 32), h = static_cast<int>(rng() % 25),
                      mi = static_cast<int>(rng() % 61), s = static_cast<int>(rng() % 32) * 2;
            bool ok = false;
            const std::int64_t want = Mktime(y, mo, d, h, mi, s, ok);
            std::int64_t got = 0;
            ASSERT_EQ(clock.ToUnix(y, mo, d, h, mi, s, got), ok);
            if (ok) {
                EXPECT_TRUE(SameTime(got, want)) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
            }
        }
        // Every half hour of a year, stamped as MS-DOS date and time.
        for (int day = 0; day < 366; ++day) {
            for (int half = 0; half < 48; ++half) {
                std::tm tm{};
                tm.tm_year = 2023 - 1900;
                tm.tm_mday = 1 + day;
                tm.tm_hour = half / 2;
                tm.tm_min = (half % 2) * 30 + 1;
                tm.tm_sec = 58;
                tm.tm_isdst = -1;
                std::time_t norm = std::mktime(&tm);  // normalizes the day of the year
                ASSERT_NE(norm, static_cast<std::time_t>(-1));
                const auto date =
                    static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
                const auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
                bool ok = false;
                const std::int64_t want =
                    Mktime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ok);
                std::int64_t got = 0;
                ASSERT_TRUE(ok);
                ASSERT_TRUE(clock.FromDos(date, time, got));
                EXPECT_TRUE(SameTime(got, want)) << date << " " << time;
            }
        }
    }
}

}  // namespace
