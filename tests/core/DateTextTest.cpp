// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <limits>
#include <optional>
#include <string>

#include "quorvel/core/DateText.h"

namespace quorvel {
namespace {

// One row is an instant, a zone name and the exact text dateText should give.
struct DateCase {
  const char* name;
  Instant at;
  const char* zone;
  const char* expected;
};

class DateTextTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTextTest, Formats) {
  // The expected texts read "Mon D, YYYY · h:mm AM/PM" in the zone's local time.
  EXPECT_EQ(dateText(GetParam().at, GetParam().zone), GetParam().expected);
}

// In March, 20:07 UTC is 3:07 PM in New York and already the next morning in Tokyo. Hour 0 reads
// 12 AM and hour 12 reads 12 PM. Seconds are cut, not rounded: 59.9 still reads 3:07, and a half
// second before the reference date stays in the earlier minute. Berlin is still on +2 at 00:30 UTC
// on 26 October. Years below 1000 are padded to four digits, and an unknown zone reads as UTC.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTextTest,
    testing::Values(
        DateCase{"Afternoon", utc(2025, 3, 5, 20, 7), "America/New_York", "Mar 5, 2025 · 3:07 PM"},
        DateCase{"SameInstantInTokyo", utc(2025, 3, 5, 20, 7), "Asia/Tokyo",
                 "Mar 6, 2025 · 5:07 AM"},
        DateCase{"MidnightIsTwelveAm", utc(2025, 12, 24, 15, 5), "Asia/Tokyo",
                 "Dec 25, 2025 · 12:05 AM"},
        DateCase{"NoonIsTwelvePm", utc(2025, 7, 1, 12), "UTC", "Jul 1, 2025 · 12:00 PM"},
        DateCase{"SecondsAreDropped", utc(2025, 3, 5, 20, 7, 59.9), "America/New_York",
                 "Mar 5, 2025 · 3:07 PM"},
        DateCase{"FractionBeforeReferenceDate", utc(2000, 12, 31, 23, 59, 59.5), "UTC",
                 "Dec 31, 2000 · 11:59 PM"},
        DateCase{"DaylightTime", utc(2025, 10, 26, 0, 30), "Europe/Berlin",
                 "Oct 26, 2025 · 2:30 AM"},
        DateCase{"EarlyYearPadded", utc(999, 9, 9, 9, 9), "UTC", "Sep 9, 0999 · 9:09 AM"},
        DateCase{"UnknownZoneReadsUtc", utc(2025, 3, 5, 20, 7), "Nowhere/Atlantis",
                 "Mar 5, 2025 · 8:07 PM"}),
    [](const auto& param) { return std::string(param.param.name); });

// One row is a signed gap in seconds with the expected menu text and overview text.
struct CountdownCase {
  const char* name;
  double seconds;
  const char* menu;
  const char* overview;
};

class CountdownTest : public testing::TestWithParam<CountdownCase> {};

// The argument orders differ: menuCountdown takes (from, to), while countdownText takes the target
// first and then the present.
TEST_P(CountdownTest, RoundsMinutesUp) {
  // `from` carries a half second, so `to` never falls on a whole second.
  const Instant from = utc(2025, 3, 5, 12, 0, 0.5);
  const Instant to = from + Seconds{GetParam().seconds};
  EXPECT_EQ(menuCountdown(from, to), GetParam().menu);
  EXPECT_EQ(countdownText(to, from), GetParam().overview);
}

constexpr double kMinute = 60.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Partial minutes round up: 10 s gives 1m, 61 s gives 2m and 3601 s gives 1h 1m. From an hour on,
// the overview pads minutes to two digits. 86399 s rounds up to a whole day. From a day on, the
// menu shows days alone and the overview shows days and hours, with hours cut, so 3d 5h 59m reads
// 3d 5h. Zero, negative, −∞ and NaN gaps all read 1m, and +∞ is clamped to a finite count.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountdownTest,
    testing::Values(
        CountdownCase{"TenSeconds", 10, "1m", "1m"}, CountdownCase{"ThirtySeconds", 30, "1m", "1m"},
        CountdownCase{"SixtyOneSeconds", 61, "2m", "2m"},
        CountdownCase{"FortyFiveMinutes", 45 * kMinute, "45m", "45m"},
        CountdownCase{"OneHour", 60 * kMinute, "1h 0m", "1h 00m"},
        CountdownCase{"OneHourAndASecond", 60 * kMinute + 1, "1h 1m", "1h 01m"},
        CountdownCase{"TwoHoursFive", 125 * kMinute, "2h 5m", "2h 05m"},
        CountdownCase{"LastMinuteOfDay", 1439 * kMinute, "23h 59m", "23h 59m"},
        CountdownCase{"SecondShortOfDay", 86399, "1d", "1d 0h"},
        CountdownCase{"OneDay", 1440 * kMinute, "1d", "1d 0h"},
        CountdownCase{"TwoDays23Hours", (2 * 1440 + 23 * 60) * kMinute, "2d", "2d 23h"},
        CountdownCase{"ThreeDays5h59m", (3 * 1440 + 5 * 60 + 59) * kMinute, "3d", "3d 5h"},
        CountdownCase{"Now", 0, "1m", "1m"}, CountdownCase{"Past", -3 * kMinute, "1m", "1m"},
        CountdownCase{"FarPast", -kInfinity, "1m", "1m"},
        CountdownCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), "1m", "1m"},
        CountdownCase{"FarFutureIsClamped", kInfinity, "694444444d", "694444444d 10h"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CountdownText, WithoutNextReturn) {
  // With no next instant, the text ignores the present.
  EXPECT_EQ(countdownText(std::nullopt, utc(2025, 1, 1)), "No active usage");
}

// The time alone on the same day in the pool's zone, else the whole date text.
TEST(WhenText, TimeAloneOnTheSameLocalDay) {
  // `now` is 10:30 PM on 5 March in New York. 04:59 UTC on 6 March is 11:59 PM the same local day,
  // so the time stands alone. 05:00 UTC starts 6 March locally, so the whole date is shown. A
  // same-date instant a year earlier also gets the whole date.
  const Instant now = utc(2025, 3, 6, 3, 30);  // 10:30 PM on 5 March in New York
  // clockText gives only the time part that whenText uses on the same day.
  EXPECT_EQ(clockText(utc(2025, 3, 5, 20, 7), "America/New_York"), "3:07 PM");
  EXPECT_EQ(whenText(utc(2025, 3, 6, 4, 59), now, "America/New_York"), "11:59 PM");
  EXPECT_EQ(whenText(utc(2025, 3, 6, 5, 0), now, "America/New_York"), "Mar 6, 2025 · 12:00 AM");
  // The same two instants fall on one day in UTC.
  EXPECT_EQ(whenText(utc(2025, 3, 6, 5, 0), now, "UTC"), "5:00 AM");
  EXPECT_EQ(whenText(utc(2024, 3, 5, 20, 7), now, "America/New_York"), "Mar 5, 2024 · 3:07 PM");
}

}  // namespace
}  // namespace quorvel
