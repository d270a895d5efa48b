// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorvel/core/Usage.h"

namespace quorvel {
namespace {

// A wall time in a zone that occurs once.
Instant wall(const char* zone, int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  // Builds the local wall time as a day count plus hours, minutes and seconds, with no zone
  // attached yet.
  const auto local = date::local_days{date::year{y} / m / d} + std::chrono::hours{h} +
                     std::chrono::minutes{mi} + std::chrono::seconds{s};
  // to_sys without a choose argument throws for a wall time that is skipped or repeated, so every
  // call here must name a time that occurs exactly once; the fall-back case therefore gives its
  // two 01:30 entries as raw Unix seconds.
  const auto sys = date::locate_zone(zone)->to_sys(local);
  // Only whole seconds reach this helper, so the double holds the Unix seconds exactly.
  return Instant::fromUnix(static_cast<double>(sys.time_since_epoch().count()));
}

// Each call draws a fresh random id and a fixed capacity of 100; the entries are moved in, so the
// caller's vector is left unspecified.
Pool pool(ResetRule rule, const char* zone, Instant activated, std::vector<Use> uses = {}) {
  Pool p;
  p.id = Uuid::random();
  p.name = "Credits";
  p.capacity = 100;
  p.rule = rule;
  p.zoneID = zone;
  p.activated = activated;
  p.uses = std::move(uses);
  return p;
}

Use use(Instant at, std::int64_t units) {
  // Aggregate order is id, instant, units, the same fields the hundred-thousand test reads back as
  // at and units.
  return {Uuid::random(), at, units};
}

// "Mar 8 2026 23h 5": first date, length in hours (fractions shown), units.
std::vector<std::string> described(const std::vector<UsageBucket>& buckets) {
  std::vector<std::string> lines;
  for (const UsageBucket& b : buckets) {
    // Span length in hours, e.g. the New York spring-forward day is 82800 s / 3600 = 23, printed
    // "23h".
    const double hours = (b.span.end - b.span.start).count() / 3600.0;
    char length[32];
    // A whole number prints without decimals and anything else with two, e.g. 23.5 hours becomes
    // "23.50h"; 32 bytes is far more than either form needs.
    std::snprintf(length, sizeof length, hours == std::floor(hours) ? "%.0fh" : "%.2fh", hours);
    // Joins date text, length and units with single spaces to match the expected rows such as "Mar
    // 8, 2026 23h 6".
    lines.push_back(shortDate(b.first, 0) + " " + length + " " + std::to_string(b.units));
  }
  return lines;
}

// One row of the bucket suites: now is the instant counted up to, count is how many buckets are
// asked for, perWindow picks windowUsage over dailyUsage, and expected lists the buckets oldest
// first.
struct BucketCase {
  const char* name;
  Pool pool;
  Instant now;
  int count;
  bool perWindow;
  std::vector<std::string> expected;
};

class UsageBucketsTest : public testing::TestWithParam<BucketCase> {};

TEST_P(UsageBucketsTest, CountsEachSpanOfThePoolsCalendar) {
  const BucketCase& c = GetParam();
  const auto buckets =
      c.perWindow ? windowUsage(c.pool, c.now, c.count) : dailyUsage(c.pool, c.now, c.count);
  EXPECT_EQ(described(buckets), c.expected);
  // Neighbouring buckets must touch exactly, so no instant falls into a gap or into two buckets;
  // this holds even across the skipped Apia day, where the Dec 29 bucket runs straight into Dec
  // 31.
  for (std::size_t i = 1; i < buckets.size(); ++i) {
    EXPECT_EQ(buckets[i - 1].span.end, buckets[i].span.start) << "gap before bucket " << i;
  }
}

constexpr auto NY = "America/New_York";
constexpr auto Berlin = "Europe/Berlin";

// Daily buckets follow calendar days in the pool's zone whatever its rule, as the month and
// rolling rows show. In the spring-forward row the 1 at 23:59:59 on the 7th stays in the 7th, 2 +
// 4 fill the 23-hour 8th, 8 at 11:00 on the 9th counts, 16 at 13:00 is after now, and 32 on the
// 6th is before the first bucket.
INSTANTIATE_TEST_SUITE_P(
    Days, UsageBucketsTest,
    testing::Values(
        // 2026-03-08 02:00 → 03:00 in New York.
        BucketCase{"NewYorkSpringForward",
                   pool(ResetRule::day, NY, wall(NY, 2020, 1, 1),
                        {use(wall(NY, 2026, 3, 7, 23, 59, 59), 1), use(wall(NY, 2026, 3, 8), 2),
                         use(wall(NY, 2026, 3, 8, 23, 30), 4), use(wall(NY, 2026, 3, 9, 11), 8),
                         use(wall(NY, 2026, 3, 9, 13), 16), use(wall(NY, 2026, 3, 6, 12), 32)}),
                   wall(NY, 2026, 3, 9, 12),
                   3,
                   false,
                   {"Mar 7, 2026 24h 1", "Mar 8, 2026 23h 6", "Mar 9, 2026 24h 8"}},
        // 2026-11-01 02:00 → 01:00: the day holds 01:30 twice.
        BucketCase{"NewYorkFallBack",
                   pool(ResetRule::day, NY, wall(NY, 2020, 1, 1),
                        {use(Instant::fromUnix(1793511000), 5),  // 01:30 EDT on Nov 1
                         use(Instant::fromUnix(1793514600), 7),  // 01:30 EST on Nov 1
                         use(wall(NY, 2026, 11, 1, 23, 59), 1)}),
                   wall(NY, 2026, 11, 2, 9),
                   3,
                   false,
                   {"Oct 31, 2026 24h 0", "Nov 1, 2026 25h 13", "Nov 2, 2026 24h 0"}},
        BucketCase{"BerlinBothChanges",
                   pool(ResetRule::month, Berlin, wall(Berlin, 2020, 1, 1),
                        {use(wall(Berlin, 2026, 3, 29, 3, 30), 3)}),
                   wall(Berlin, 2026, 3, 30, 10),
                   2,
                   false,
                   {"Mar 29, 2026 23h 3", "Mar 30, 2026 24h 0"}},
        BucketCase{"BerlinAutumn",
                   pool(ResetRule::rolling, Berlin, wall(Berlin, 2020, 1, 1)),
                   wall(Berlin, 2026, 10, 25, 23),
                   2,
                   false,
                   {"Oct 24, 2026 24h 0", "Oct 25, 2026 25h 0"}},
        // Samoa left out 2011-12-30 altogether.
        BucketCase{"SkippedDayPassedOver",
                   pool(ResetRule::day, "Pacific/Apia", wall("Pacific/Apia", 2011, 1, 1)),
                   wall("Pacific/Apia", 2011, 12, 31, 12),
                   2,
                   false,
                   {"Dec 29, 2011 24h 0", "Dec 31, 2011 24h 0"}},
        // An entry later today than now is not counted yet; nor is one before the first day.
        BucketCase{
            "FutureAndOlderEntriesLeftOut",
            pool(ResetRule::day, "UTC", wall("UTC", 2020, 1, 1),
                 {use(wall("UTC", 2026, 12, 17, 9), 2), use(wall("UTC", 2026, 12, 17, 11), 5),
                  use(wall("UTC", 2026, 12, 15, 23), 9), use(Instant::fromReference(NAN), 1)}),
            wall("UTC", 2026, 12, 17, 10),
            2,
            false,
            {"Dec 16, 2026 24h 0", "Dec 17, 2026 24h 2"}}),
    [](const auto& row) { return std::string(row.param.name); });

// October in Berlin is 31 × 24 + 1 = 745 hours because the clocks go back. Buckets start no
// earlier than the activation even when more are asked for, so the monthly row yields 4 of 12. The
// last bucket keeps the full window length though now falls inside it.
INSTANTIATE_TEST_SUITE_P(
    Windows, UsageBucketsTest,
    testing::Values(
        BucketCase{"CalendarMonthsInBerlin",
                   pool(ResetRule::month, Berlin, wall(Berlin, 2020, 1, 1),
                        {use(wall(Berlin, 2026, 10, 31, 23, 59), 4),
                         use(wall(Berlin, 2026, 11, 1), 6), use(wall(Berlin, 2026, 12, 17, 8), 1)}),
                   wall(Berlin, 2026, 12, 17, 12),
                   3,
                   true,
                   {"Oct 1, 2026 745h 4", "Nov 1, 2026 720h 6", "Dec 1, 2026 744h 1"}},
        // The first window opens at the activation; none comes before it.
        BucketCase{
            "MonthlyAnniversariesFromActivation",
            pool(ResetRule::subscriptionMonth, NY, wall(NY, 2026, 9, 10, 10),
                 {use(wall(NY, 2026, 11, 10, 9, 59), 2), use(wall(NY, 2026, 11, 10, 10), 3)}),
            wall(NY, 2026, 12, 17),
            12,
            true,
            {"Sep 10, 2026 720h 0", "Oct 10, 2026 745h 2", "Nov 10, 2026 720h 3",
             "Dec 10, 2026 744h 0"}},
        BucketCase{"AnnualAnniversaries",
                   pool(ResetRule::anniversary, "UTC", wall("UTC", 2024, 6, 15, 8),
                        {use(wall("UTC", 2025, 6, 15, 7), 1), use(wall("UTC", 2026, 1, 1), 2)}),
                   wall("UTC", 2026, 12, 17),
                   12,
                   true,
                   {"Jun 15, 2024 8760h 1", "Jun 15, 2025 8760h 2", "Jun 15, 2026 8760h 0"}},
        BucketCase{"BeforeActivationNone",
                   pool(ResetRule::anniversary, "UTC", wall("UTC", 2027, 1, 1)),
                   wall("UTC", 2026, 12, 17),
                   12,
                   true,
                   {}},
        BucketCase{"RollingHasNoWindows",
                   pool(ResetRule::rolling, "UTC", wall("UTC", 2026, 1, 1)),
                   wall("UTC", 2026, 12, 17),
                   12,
                   true,
                   {}}),
    [](const auto& row) { return std::string(row.param.name); });

// 100000 entries 30 s apart span about 34.7 days back from now, so some fall before the 30-day
// range; units cycle 1, 2, 3.
TEST(UsageBucketsTest, ThirtyDaysOfAHundredThousandEntriesAddUp) {
  std::vector<Use> uses;
  const Instant now = wall(NY, 2026, 11, 20, 12);
  for (int i = 0; i < 100'000; ++i) uses.push_back(use(now - Seconds{i * 30.0}, 1 + i % 3));
  const Pool p = pool(ResetRule::day, NY, wall(NY, 2020, 1, 1), uses);
  const auto buckets = dailyUsage(p, now, 30);
  ASSERT_EQ(buckets.size(), 30u);
  // The expected total counts every entry at or after the first bucket's start, including the one
  // exactly at now; none lie after now.
  std::int64_t expected = 0;
  for (const Use& u : uses) {
    if (u.at >= buckets.front().span.start) expected += u.units;
  }
  std::int64_t total = 0;
  for (const UsageBucket& b : buckets) total += b.units;
  EXPECT_EQ(total, expected);
}

// The span is left default; only the first date and units are set for the summary cases.
UsageBucket bucket(int y, int m, int d, std::int64_t units) {
  return {{}, {y, m, d}, units};
}

struct SummaryCase {
  const char* name;
  std::vector<UsageBucket> buckets;
  UsageSpan span;
  const char* expected;
};

class UsageSummaryTest : public testing::TestWithParam<SummaryCase> {};

// 2026 is the year against which dates are shortened: dates in it lose their year, and the 2025
// row keeps it.
TEST_P(UsageSummaryTest, SaysTotalAndBusiest) {
  const SummaryCase& c = GetParam();
  EXPECT_EQ(usageSummary(c.buckets, c.span, 2026), c.expected);
}

// Rows check the sum (300 + 58000 + 54 = 58354) and the busiest bucket. On a tie the later date is
// named (Dec 3 over Dec 2 at 5 each). A single bucket takes singular words, an all-zero list says
// "no units used", months show month and year, and windows name their start date.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageSummaryTest,
    testing::Values(SummaryCase{"Days",
                                {bucket(2026, 12, 2, 300), bucket(2026, 12, 3, 58 * 1000),
                                 bucket(2026, 12, 4, 54)},
                                UsageSpan::days,
                                "3 days: 58354 units, most on Dec 3 (58000)"},
                    SummaryCase{
                        "EqualDaysNameTheLatest",
                        {bucket(2026, 12, 2, 5), bucket(2026, 12, 3, 5), bucket(2026, 12, 4, 0)},
                        UsageSpan::days,
                        "3 days: 10 units, most on Dec 3 (5)"},
                    SummaryCase{"LastYearsDateHasItsYear",
                                {bucket(2025, 12, 31, 1)},
                                UsageSpan::days,
                                "1 day: 1 unit, most on Dec 31, 2025 (1)"},
                    SummaryCase{"NothingUsed",
                                {bucket(2026, 12, 2, 0), bucket(2026, 12, 3, 0)},
                                UsageSpan::days,
                                "2 days: no units used"},
                    SummaryCase{"Months",
                                {bucket(2026, 11, 1, 7), bucket(2026, 12, 1, 2)},
                                UsageSpan::months,
                                "2 months: 9 units, most in Nov 2026 (7)"},
                    SummaryCase{"Windows",
                                {bucket(2026, 11, 10, 7), bucket(2026, 12, 10, 20)},
                                UsageSpan::windows,
                                "2 windows: 27 units, most in the one from Dec 10 (20)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel
