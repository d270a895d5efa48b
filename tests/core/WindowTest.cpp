// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

// An unambiguous wall time in a zone.
Instant wall(const char* zone, int y, unsigned m, unsigned d, int h = 0, int mi = 0,
             double s = 0.0) {
  // Chrono seconds hold integers, so the fraction is split off first; floor keeps it non-negative,
  // e.g. 0.6 gives whole 0 and fraction 0.6.
  const auto whole = std::floor(s);
  const auto local = date::local_days{date::year{y} / m / d} + std::chrono::hours{h} +
                     std::chrono::minutes{mi} + std::chrono::seconds{static_cast<long long>(whole)};
  // Throws for a skipped or repeated wall time, so callers must pick one that occurs once;
  // ambiguous cases are written with utc instead.
  const auto sys = date::locate_zone(zone)->to_sys(local);
  // The fraction is added back after the zone conversion, which only handles whole seconds.
  return Instant::fromUnix(static_cast<double>(sys.time_since_epoch().count()) + (s - whole));
}

// No entries are added; only the window arithmetic is under test in this file.
Pool pool(ResetRule rule, const char* zone, Instant activated) {
  Pool p;
  p.id = Uuid::random();
  p.name = "Credits";
  p.capacity = 100;
  p.rule = rule;
  p.zoneID = zone;
  p.activated = activated;
  return p;
}

// Floors the Unix seconds and prints them as ISO UTC. Any fraction shows only as "+frac", so two
// instants inside the same second with different fractions print alike. Flooring makes -0.5 print
// as 1969-12-31T23:59:59Z+frac.
std::string text(Instant t) {
  const auto whole = std::floor(t.unix());
  const date::sys_seconds s{std::chrono::seconds{static_cast<long long>(whole)}};
  return date::format("%FT%TZ", s) + (t.unix() != whole ? "+frac" : "");
}

std::string text(const std::optional<Window>& w) {
  // A missing window prints "none"; a present one prints as a half-open interval.
  return w ? "[" + text(w->start) + ", " + text(w->end) + ")" : "none";
}

// ---- anniversaryInstant ----

struct AnniversaryCase {
  const char* name;
  const char* zone;
  Instant activated;
  std::int64_t year;
  std::int64_t month;
  Instant expected;
};

class AnniversaryTest : public testing::TestWithParam<AnniversaryCase> {};

// The anniversary keeps the activation's wall time in the pool's zone on the activation's day of
// month, clamped to the month's length.
TEST_P(AnniversaryTest, FallsOnTheActivationDayAndTime) {
  const AnniversaryCase& c = GetParam();
  const Pool p = pool(ResetRule::subscriptionMonth, c.zone, c.activated);
  EXPECT_EQ(text(p.anniversaryInstant(c.year, c.month)), text(c.expected));
}

// Jan 31 clamps to Feb 28 in 2025 and Feb 29 in 2024, and 10:00 CEST on Mar 31 is 08:00 UTC. A
// skipped 02:30 moves forward by the gap (Berlin 03:30 CEST = 01:30 UTC), and a repeated one takes
// the first, daylight occurrence. The 0.6 s fraction is dropped. In Tokyo the activation reads as
// Feb 1 08:30, so April's anniversary is Apr 1 08:30 JST = Mar 31 23:30 UTC. Years before 1970 and
// below zero are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnniversaryTest,
    testing::Values(
        AnniversaryCase{"Jan31ToCommonFebruary", "Europe/Berlin",
                        wall("Europe/Berlin", 2025, 1, 31, 10), 2025, 2,
                        wall("Europe/Berlin", 2025, 2, 28, 10)},
        AnniversaryCase{"Jan31ToLeapFebruary", "Europe/Berlin",
                        wall("Europe/Berlin", 2025, 1, 31, 10), 2024, 2,
                        wall("Europe/Berlin", 2024, 2, 29, 10)},
        AnniversaryCase{"Jan31ToMarchAfterClocksMove", "Europe/Berlin",
                        wall("Europe/Berlin", 2025, 1, 31, 10), 2025, 3, utc(2025, 3, 31, 8)},
        AnniversaryCase{"Jan31ToApril30", "Europe/Berlin", wall("Europe/Berlin", 2025, 1, 31, 10),
                        2025, 4, wall("Europe/Berlin", 2025, 4, 30, 10)},
        AnniversaryCase{"LeapDayToCommonYear", "America/New_York",
                        wall("America/New_York", 2024, 2, 29, 8), 2025, 2,
                        wall("America/New_York", 2025, 2, 28, 8)},
        // 02:00 → 03:00 on 30 March 2025: 02:30 does not exist and becomes 03:30 CEST.
        AnniversaryCase{"BerlinSkipped0230", "Europe/Berlin",
                        wall("Europe/Berlin", 2025, 1, 30, 2, 30), 2025, 3,
                        utc(2025, 3, 30, 1, 30)},
        AnniversaryCase{"NewYorkSkipped0230", "America/New_York",
                        wall("America/New_York", 2025, 2, 9, 2, 30), 2025, 3,
                        utc(2025, 3, 9, 7, 30)},
        // 01:00–02:00 repeats on 2 November 2025: the first 01:30 is still daylight time.
        AnniversaryCase{"NewYorkRepeated0130TakesFirst", "America/New_York",
                        wall("America/New_York", 2025, 10, 2, 1, 30), 2025, 11,
                        utc(2025, 11, 2, 5, 30)},
        AnniversaryCase{"BerlinRepeated0230TakesFirst", "Europe/Berlin",
                        wall("Europe/Berlin", 2025, 9, 26, 2, 30), 2025, 10,
                        utc(2025, 10, 26, 0, 30)},
        // 02:00 → 02:30 on 5 October 2025: a skipped 02:15 keeps its minutes in the next hour.
        AnniversaryCase{"LordHoweSkippedKeepsMinutes", "Australia/Lord_Howe",
                        wall("Australia/Lord_Howe", 2025, 9, 5, 2, 15), 2025, 10,
                        utc(2025, 10, 4, 16, 15)},
        AnniversaryCase{"LordHoweAfterHalfHourShift", "Australia/Lord_Howe",
                        wall("Australia/Lord_Howe", 2025, 9, 5, 10), 2025, 10,
                        utc(2025, 10, 4, 23)},
        AnniversaryCase{"MidnightGivesStartOfDay", "Asia/Tokyo", wall("Asia/Tokyo", 2025, 1, 5),
                        2025, 3, wall("Asia/Tokyo", 2025, 3, 5)},
        AnniversaryCase{"FractionDropped", "Asia/Tokyo",
                        wall("Asia/Tokyo", 2025, 3, 10, 10, 0, 0.6), 2025, 4,
                        wall("Asia/Tokyo", 2025, 4, 10, 10)},
        // 30 December 2011 never happened in Apia: the next 10:00 is on the 31st (UTC+14).
        AnniversaryCase{"ApiaSkippedDay", "Pacific/Apia", wall("Pacific/Apia", 2011, 11, 30, 10),
                        2011, 12, utc(2011, 12, 30, 20)},
        AnniversaryCase{"ApiaSkippedDayMidnight", "Pacific/Apia",
                        wall("Pacific/Apia", 2011, 11, 30), 2011, 12, utc(2011, 12, 30, 10)},
        // São Paulo skipped 00:00–01:00 on 4 November 2018: that day began at 01:00.
        AnniversaryCase{"MidnightSkippedGivesFirstExistingTime", "America/Sao_Paulo",
                        wall("America/Sao_Paulo", 2018, 10, 4), 2018, 11, utc(2018, 11, 4, 3)},
        // The same activation is the 31st at 23:30 in UTC and the 1st at 08:30 in Tokyo.
        AnniversaryCase{"ReadInUtc", "UTC", utc(2025, 1, 31, 23, 30), 2025, 4,
                        utc(2025, 4, 30, 23, 30)},
        AnniversaryCase{"ReadInTokyo", "Asia/Tokyo", utc(2025, 1, 31, 23, 30), 2025, 4,
                        utc(2025, 3, 31, 23, 30)},
        AnniversaryCase{"BeforeTheReferenceDate", "UTC", utc(2001, 1, 15, 12), 1969, 12,
                        utc(1969, 12, 15, 12)},
        AnniversaryCase{"NegativeYear", "UTC", utc(2001, 1, 15, 12), -1, 12, utc(-1, 12, 15, 12)}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- window ----

struct WindowCase {
  const char* name;
  ResetRule rule;
  const char* zone;
  Instant activated;
  Instant t;
  // nullopt means the rule gives no window at all, not an empty one.
  std::optional<Window> expected;
};

class WindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, ContainsTheInstant) {
  const WindowCase& c = GetParam();
  const Pool p = pool(c.rule, c.zone, c.activated);
  EXPECT_EQ(text(p.window(c.t)), text(c.expected));
}

// Short names keep the rows within one line each.
constexpr auto kDay = ResetRule::day;
constexpr auto kMonth = ResetRule::month;
constexpr auto kSub = ResetRule::subscriptionMonth;
constexpr auto kYear = ResetRule::anniversary;
// Later than every instant in the calendar rows, showing that day and month windows ignore the
// activation.
const Instant kAnyActivation = utc(2030, 1, 1);

// Windows are half-open: Berlin's Mar 30 starts at 23:00 UTC on the 29th and contains that
// instant, while 22:59:59.999 UTC still belongs to the 29th. Day lengths follow the zone, e.g.
// Lord Howe's 13:30 to 13:00 UTC is 23.5 hours. In Apia the Dec 29 window ends where Dec 31
// begins, at Dec 30 10:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Calendar, WindowTest,
    testing::Values(
        WindowCase{"RollingHasNone", ResetRule::rolling, "UTC", kAnyActivation, utc(2025, 1, 1),
                   std::nullopt},
        WindowCase{"BerlinSpringDayIs23Hours", kDay, "Europe/Berlin", kAnyActivation,
                   utc(2025, 3, 30, 12), Window{utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)}},
        WindowCase{"BerlinAutumnDayIs25Hours", kDay, "Europe/Berlin", kAnyActivation,
                   utc(2025, 10, 26, 12), Window{utc(2025, 10, 25, 22), utc(2025, 10, 26, 23)}},
        WindowCase{"NewYorkSpringDayIs23Hours", kDay, "America/New_York", kAnyActivation,
                   utc(2025, 3, 9, 12), Window{utc(2025, 3, 9, 5), utc(2025, 3, 10, 4)}},
        WindowCase{"NewYorkAutumnDayIs25Hours", kDay, "America/New_York", kAnyActivation,
                   utc(2025, 11, 2, 12), Window{utc(2025, 11, 2, 4), utc(2025, 11, 3, 5)}},
        WindowCase{"FirstInstantBelongsToItsDay", kDay, "Europe/Berlin", kAnyActivation,
                   utc(2025, 3, 29, 23), Window{utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)}},
        WindowCase{"LastFractionBelongsToDayBefore", kDay, "Europe/Berlin", kAnyActivation,
                   utc(2025, 3, 29, 22, 59, 59.999),
                   Window{utc(2025, 3, 28, 23), utc(2025, 3, 29, 23)}},
        WindowCase{"LordHoweDayIs23AndAHalfHours", kDay, "Australia/Lord_Howe", kAnyActivation,
                   utc(2025, 10, 5, 1), Window{utc(2025, 10, 4, 13, 30), utc(2025, 10, 5, 13)}},
        WindowCase{"TokyoDayIs24Hours", kDay, "Asia/Tokyo", kAnyActivation, utc(2025, 3, 30, 12),
                   Window{utc(2025, 3, 29, 15), utc(2025, 3, 30, 15)}},
        WindowCase{"ApiaDayBeforeSkippedDayEndsAtStartOf31st", kDay, "Pacific/Apia", kAnyActivation,
                   utc(2011, 12, 29, 12), Window{utc(2011, 12, 29, 10), utc(2011, 12, 30, 10)}},
        WindowCase{"ApiaDayAfterSkippedDay", kDay, "Pacific/Apia", kAnyActivation,
                   utc(2011, 12, 30, 10), Window{utc(2011, 12, 30, 10), utc(2011, 12, 31, 10)}},
        WindowCase{"DayStartingAt0100", kDay, "America/Sao_Paulo", kAnyActivation,
                   utc(2018, 11, 4, 12), Window{utc(2018, 11, 4, 3), utc(2018, 11, 5, 2)}},
        WindowCase{"MonthAcrossClockChange", kMonth, "America/New_York", kAnyActivation,
                   utc(2025, 3, 15), Window{utc(2025, 3, 1, 5), utc(2025, 4, 1, 4)}},
        WindowCase{"LeapFebruary", kMonth, "Europe/Berlin", kAnyActivation, utc(2024, 2, 29, 22),
                   Window{utc(2024, 1, 31, 23), utc(2024, 2, 29, 23)}},
        WindowCase{"DecemberEndsInNextYear", kMonth, "Asia/Tokyo", kAnyActivation,
                   utc(2025, 12, 31, 14), Window{utc(2025, 11, 30, 15), utc(2025, 12, 31, 15)}},
        WindowCase{"MonthIgnoresActivation", kMonth, "UTC", utc(2025, 3, 20), utc(2025, 3, 10),
                   Window{utc(2025, 3, 1), utc(2025, 4, 1)}}),
    [](const auto& param) { return std::string(param.param.name); });

// Before the activation the window is the empty interval [activation, activation) rather than
// none. The first window starts exactly at the activation, fraction and all, but later boundaries
// drop it: the Tokyo row ends at 10:00:00 and the 1969 row at 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    Anniversaries, WindowTest,
    testing::Values(
        WindowCase{"MonthlyFirstWindowFromActivation", kSub, "America/New_York",
                   wall("America/New_York", 2025, 3, 10, 10), wall("America/New_York", 2025, 3, 12),
                   Window{wall("America/New_York", 2025, 3, 10, 10),
                          wall("America/New_York", 2025, 4, 10, 10)}},
        WindowCase{"MonthlyBeforeActivationIsEmpty", kSub, "America/New_York",
                   wall("America/New_York", 2025, 3, 10, 10),
                   wall("America/New_York", 2025, 3, 10, 9, 59, 59),
                   Window{wall("America/New_York", 2025, 3, 10, 10),
                          wall("America/New_York", 2025, 3, 10, 10)}},
        WindowCase{
            "MonthlyBeforeClampedAnniversary", kSub, "Europe/Berlin",
            wall("Europe/Berlin", 2025, 1, 31, 10), wall("Europe/Berlin", 2025, 2, 28, 9),
            Window{wall("Europe/Berlin", 2025, 1, 31, 10), wall("Europe/Berlin", 2025, 2, 28, 10)}},
        WindowCase{
            "MonthlyAfterClampedAnniversary", kSub, "Europe/Berlin",
            wall("Europe/Berlin", 2025, 1, 31, 10), wall("Europe/Berlin", 2025, 2, 28, 11),
            Window{wall("Europe/Berlin", 2025, 2, 28, 10), wall("Europe/Berlin", 2025, 3, 31, 10)}},
        WindowCase{"MonthlyKeepsActivationFraction", kSub, "Asia/Tokyo",
                   wall("Asia/Tokyo", 2025, 3, 10, 10, 0, 0.6), wall("Asia/Tokyo", 2025, 3, 20),
                   Window{wall("Asia/Tokyo", 2025, 3, 10, 10, 0, 0.6),
                          wall("Asia/Tokyo", 2025, 4, 10, 10)}},
        WindowCase{"MonthlyBackIntoPreviousYear", kSub, "UTC", utc(2024, 12, 20, 9),
                   utc(2025, 1, 5), Window{utc(2024, 12, 20, 9), utc(2025, 1, 20, 9)}},
        WindowCase{"MonthlyOnIntoNextYear", kSub, "UTC", utc(2024, 12, 20, 9), utc(2025, 12, 25),
                   Window{utc(2025, 12, 20, 9), utc(2026, 1, 20, 9)}},
        WindowCase{"MonthlyBeforeTheReferenceDate", kSub, "UTC", utc(1969, 12, 31, 23, 59, 59.5),
                   utc(1970, 1, 15),
                   Window{utc(1969, 12, 31, 23, 59, 59.5), utc(1970, 1, 31, 23, 59, 59)}},
        WindowCase{
            "YearlyBeforeThisYearsAnniversary", kYear, "Europe/Berlin",
            wall("Europe/Berlin", 2023, 6, 15, 8), wall("Europe/Berlin", 2025, 3, 1),
            Window{wall("Europe/Berlin", 2024, 6, 15, 8), wall("Europe/Berlin", 2025, 6, 15, 8)}},
        WindowCase{
            "YearlyAfterThisYearsAnniversary", kYear, "Europe/Berlin",
            wall("Europe/Berlin", 2024, 6, 15, 8), wall("Europe/Berlin", 2025, 7, 1),
            Window{wall("Europe/Berlin", 2025, 6, 15, 8), wall("Europe/Berlin", 2026, 6, 15, 8)}},
        WindowCase{
            "YearlyFirstWindowFromActivation", kYear, "Europe/Berlin",
            wall("Europe/Berlin", 2024, 6, 15, 8), wall("Europe/Berlin", 2024, 7, 1),
            Window{wall("Europe/Berlin", 2024, 6, 15, 8), wall("Europe/Berlin", 2025, 6, 15, 8)}},
        WindowCase{"YearlyFromLeapDay", kYear, "UTC", utc(2024, 2, 29, 8), utc(2025, 3, 1),
                   Window{utc(2025, 2, 28, 8), utc(2026, 2, 28, 8)}},
        WindowCase{"YearlyBeforeActivationIsEmpty", kYear, "UTC", utc(2024, 2, 29, 8),
                   utc(2023, 3, 1), Window{utc(2024, 2, 29, 8), utc(2024, 2, 29, 8)}}),
    [](const auto& param) { return std::string(param.param.name); });

// Every rule's window holds the instant it was asked for, through a year of clock changes.
TEST(WindowSweep, EveryWindowHoldsItsInstant) {
  // Five zones with unusual transitions, each checked under every rule that has windows.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Pacific/Apia", "America/Sao_Paulo"}) {
    for (ResetRule rule : {kDay, kMonth, kSub, kYear}) {
      // The activation sits on a 31st that must clamp, at 02:30, a common transition hour, and
      // carries a 0.25 s fraction.
      const Pool p = pool(rule, zone, utc(2010, 1, 31, 2, 30, 0.25));
      // Steps of 7 h 13 min (25980 s) do not divide a day, so the samples drift through every hour
      // over about 1300 instants per zone and rule.
      for (Instant t = utc(2011, 1, 1); t < utc(2012, 2, 1); t = t + Seconds{7 * 3600 + 13 * 60}) {
        const auto w = p.window(t);
        // Stops at the first failure and names the zone, the rule's raw value, the instant and the
        // window it got.
        ASSERT_TRUE(w && w->contains(t))
            << zone << " " << rawValue(rule) << " " << text(t) << " " << text(w);
      }
    }
  }
}

// A zone name the database lacks falls back to UTC, so the day runs midnight to midnight UTC.
TEST(WindowFallback, UnknownZoneCountsInUtc) {
  const Pool p = pool(kDay, "Nowhere/Atlantis", kAnyActivation);
  EXPECT_EQ(text(p.window(utc(2025, 5, 5, 12))), text(Window{utc(2025, 5, 5), utc(2025, 5, 6)}));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The zone cases above were written against this database; an older one fails here first.
TEST(ZoneDatabase, IsAtLeastTheOneTheseCasesWereWrittenAgainst) {
  // Reads the first line of the compiled zone file, where the database writes its version label.
  std::ifstream data("/usr/share/zoneinfo/tzdata.zi");
  std::string line;
  ASSERT_TRUE(std::getline(data, line)) << "no /usr/share/zoneinfo/tzdata.zi";
  // rfind at position 0 tests only for the prefix, without searching the rest of the line.
  ASSERT_EQ(line.rfind("# version ", 0), 0u) << line;
  // The ten prefix characters are cut off and the label is compared as a string, which orders
  // labels of the same year-plus-letter form by year, then letter.
  EXPECT_GE(line.substr(10), "2025b");
}

}  // namespace
}  // namespace quorvel
