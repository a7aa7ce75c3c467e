/*
 * Checks date-time formatting: a fixed calendar time is formatted in the classic locale as date
 * then time, with the time dropped only at exactly midnight, and the current time must match its
 * local time formatted in the user's locale.
 */
#include "platform/runtime/DateTime.h"

#include <gtest/gtest.h>

namespace {

// Builds a std::tm from calendar values; tm counts years from 1900 and months from 0, so
// 2026-12-15 becomes tm_year 126 and tm_mon 11, with every other field zero.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

}  // namespace

TEST(DateTimeTest, DateThenTimeUnlessExactlyMidnight)
{
    const std::locale& c = std::locale::classic();
    EXPECT_EQ(platform::FormatDateTime(At(2026, 12, 15, 20, 23, 55), c), "12/15/26 20:23:55");
    EXPECT_EQ(platform::FormatDateTime(At(2026, 12, 15, 0, 0, 0), c), "12/15/26");
    EXPECT_EQ(platform::FormatDateTime(At(2026, 12, 15, 0, 0, 1), c), "12/15/26 00:00:01");
    EXPECT_EQ(platform::FormatDateTime(At(2026, 1, 2, 0, 1, 0), c), "01/02/26 00:01:00");
}

TEST(DateTimeTest, NowIsStampedInTheUserLocale)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    EXPECT_EQ(platform::DateTimeToString(now), platform::FormatDateTime(local, platform::UserLocale()));
}
