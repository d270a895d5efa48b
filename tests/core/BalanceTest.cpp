// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

// This is a double so that fractional hours such as 2.5 * kHour can be added to an instant.
constexpr double kHour = 3600.0;

// These operators let the tests shift an instant by a plain count of seconds, fractions included,
// through the Seconds duration.
Instant operator+(Instant t, double seconds) {
  return t + Seconds{seconds};
}
Instant operator-(Instant t, double seconds) {
  return t - Seconds{seconds};
}

// The fixture fills every pool field except the uses. use() appends those with random ids and
// returns the fixture, so a run of uses chains in one expression.
struct PoolFixture {
  Pool pool;

  // The defaults are UTC and an activation in 2020, long before kNow, so the activation never cuts
  // into a window unless a test moves it.
  PoolFixture(ResetRule rule, std::int64_t capacity, const char* zone = "UTC",
              Instant activated = utc(2020, 1, 1)) {
    pool.id = Uuid::random();
    pool.name = "Credits";
    pool.capacity = capacity;
    pool.rule = rule;
    pool.zoneID = zone;
    pool.activated = activated;
  }
  PoolFixture& use(std::int64_t units, Instant at) {
    pool.uses.push_back({Uuid::random(), at, units});
    return *this;
  }
};

// kNow carries a quarter second, so every kNow ± offset keeps that fraction and the exact
// comparisons check precision below a second.
const Instant kNow = utc(2025, 3, 5, 15, 7, 12.25);

// All three uses fall inside the five-hour window, so used is 12 + 8 + 5 = 25 and remaining is 60
// − 25 = 35. Each use returns five hours after it was made: 4 h ago returns at +1 h, 2.5 h ago at
// +2.5 h and 1 h ago at +4 h. next is the earliest of these returns.
TEST(RollingBalance, SamplePool) {
  PoolFixture f(ResetRule::rolling, 60);
  f.use(12, kNow - 4 * kHour).use(8, kNow - 2.5 * kHour).use(5, kNow - 1 * kHour);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b.used, 25);
  EXPECT_EQ(b.remaining, 35);
  EXPECT_EQ(b.releases,
            (std::vector<Release>{
                {kNow + 1 * kHour, 12}, {kNow + 2.5 * kHour, 8}, {kNow + 4 * kHour, 5}}));
  EXPECT_EQ(b.next, kNow + 1 * kHour);
}

// The window is (now − 18000 s, now]. A use exactly 18000 s ago is out and one 17999.999 s ago is
// in. A use at now is in and one 1 ms after now is out, so used is 2 + 4 = 6.
TEST(RollingBalance, SpanIsOpenAtTheCutoffAndClosedAtNow) {
  PoolFixture f(ResetRule::rolling, 60);
  f.use(1, kNow - 18000.0).use(2, kNow - 17999.999).use(4, kNow).use(8, kNow + 0.001);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b.used, 6);
  EXPECT_EQ(b.releases,
            (std::vector<Release>{{kNow - 17999.999 + 18000.0, 2}, {kNow + 18000.0, 4}}));
}

// Releases come out sorted by instant, whatever order the uses were added in. The two uses at kNow
// − 10 s (3 and 5 units) merge into one release of 8, and used still sums all four uses to 18.
TEST(RollingBalance, SameInstantSharesOneReleaseAndOrderIsByInstant) {
  PoolFixture f(ResetRule::rolling, 60);
  f.use(3, kNow - 10.0).use(4, kNow - 3 * kHour).use(5, kNow - 10.0).use(6, kNow - 2 * kHour);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b.releases, (std::vector<Release>{{kNow - 3 * kHour + 18000.0, 4},
                                              {kNow - 2 * kHour + 18000.0, 6},
                                              {kNow - 10.0 + 18000.0, 8}}));
  EXPECT_EQ(b.used, 18);
  EXPECT_EQ(b.next, kNow - 3 * kHour + 18000.0);
}

// A use older than the window leaves used at 0, the full capacity remaining, no next instant and
// no releases.
TEST(RollingBalance, NothingRecentLeavesEverything) {
  PoolFixture f(ResetRule::rolling, 60);
  f.use(9, kNow - 6 * kHour);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b, (Balance{0, 60, std::nullopt, {}}));
}

// With 13 units used against a capacity of 10, remaining clamps at zero instead of going negative.
TEST(RollingBalance, UsedAboveCapacityLeavesNothing) {
  PoolFixture f(ResetRule::rolling, 10);
  f.use(7, kNow - 60.0).use(6, kNow - 30.0);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b.used, 13);
  EXPECT_EQ(b.remaining, 0);
}

// Two int64 maximum values would overflow when added. Under both the rolling and the day rule the
// sum saturates at the maximum.
TEST(RollingBalance, HugeUnitsSaturateInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  PoolFixture f(ResetRule::rolling, 10);
  f.use(kMax, kNow - 60.0).use(kMax, kNow - 30.0);
  EXPECT_EQ(f.pool.balance(kNow).used, kMax);
  PoolFixture g(ResetRule::day, 10);
  g.use(kMax, kNow - 60.0).use(kMax, kNow - 30.0);
  EXPECT_EQ(g.pool.balance(kNow).used, kMax);
}

// ---- window rules ----

TEST(WindowBalance, DayCountsTodayUntilNowAndReturnsAtMidnight) {
  // Berlin: now is 16:07 on 5 March, the day ends at 23:00 UTC.
  PoolFixture f(ResetRule::day, 10, "Europe/Berlin");
  // On 5 March Berlin is UTC+1, so the day starts at 23:00 UTC on 4 March, and that first instant
  // counts. 7 + 6 = 13 units are used today. The use at 22:59:59.5 falls on the day before, and
  // the use at kNow + 60 s lies after now.
  f.use(7, utc(2025, 3, 4, 23))                // first instant of the day
      .use(6, kNow - 60.0)                     // earlier today
      .use(50, utc(2025, 3, 4, 22, 59, 59.5))  // yesterday
      .use(40, kNow + 60.0);                   // later today, not yet
  const Balance b = f.pool.balance(kNow);
  // Remaining is 10 − 13 clamped to 0, and all 13 units come back together at the next Berlin
  // midnight.
  EXPECT_EQ(b, (Balance{13, 0, utc(2025, 3, 5, 23), {{utc(2025, 3, 5, 23), 13}}}));
}

// New York is UTC−5 on 5 March, so its next midnight is 05:00 UTC on 6 March. Unlike the rolling
// rule, a day pool with no use still reports that reset as next.
TEST(WindowBalance, DayWithoutUseStillHasNextReset) {
  PoolFixture f(ResetRule::day, 10, "America/New_York");
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b, (Balance{0, 10, utc(2025, 3, 6, 5), {}}));
}

// Tokyo is UTC+9. A use exactly at monthStart counts, while one even 1 ms earlier falls in
// February. The next reset, 1 April 00:00 in Tokyo, is 15:00 UTC on 31 March.
TEST(WindowBalance, MonthStartsAtItsFirstInstant) {
  PoolFixture f(ResetRule::month, 100, "Asia/Tokyo");
  const Instant monthStart = utc(2025, 2, 28, 15);  // 1 March 00:00 in Tokyo
  f.use(1, monthStart).use(2, monthStart - 0.001).use(4, monthStart - 1.0);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b, (Balance{1, 99, utc(2025, 3, 31, 15), {{utc(2025, 3, 31, 15), 1}}}));
}

// Judged at 86400 s, used is 1 + 2 + 8 = 11: -0.0 counts as the instant 0.0, and -0.5 falls in the
// previous month. Judged at -0.25 s, only the use at -0.5 counts, since 0.0 and -0.0 both lie
// after now.
TEST(WindowBalance, CountsAcrossTheReferenceDate) {
  PoolFixture f(ResetRule::month, 100, "UTC");
  f.use(1, Instant::fromReference(0.0))
      .use(2, Instant::fromReference(-0.0))
      .use(4, Instant::fromReference(-0.5))
      .use(8, Instant::fromReference(86400.0));
  EXPECT_EQ(f.pool.balance(Instant::fromReference(86400.0)).used, 11);
  EXPECT_EQ(f.pool.balance(Instant::fromReference(-0.25)).used, 4);
}

TEST(WindowBalance, BeforeActivationNothingCountsAndNextIsActivation) {
  // Under both activation-based rules, a use before the activation does not count, the whole
  // capacity remains and next is the activation itself. rawValue(rule) labels the rule that fails.
  for (ResetRule rule : {ResetRule::subscriptionMonth, ResetRule::anniversary}) {
    PoolFixture f(rule, 30, "Europe/Berlin", kNow + 3 * kHour);
    f.use(5, kNow - kHour);
    EXPECT_EQ(f.pool.balance(kNow), (Balance{0, 30, kNow + 3 * kHour, {}})) << rawValue(rule);
  }
}

// The first window opens at the activation, 09:00:00.5. The use 0.25 s before it is out, so used
// is 2 + 4 = 6. The expected next reset is 1 April at 09:00:00, without the activation's half
// second.
TEST(WindowBalance, FirstMonthlyWindowStartsAtActivation) {
  const Instant activated = utc(2025, 3, 1, 9, 0, 0.5);
  PoolFixture f(ResetRule::subscriptionMonth, 30, "UTC", activated);
  f.use(1, activated - 0.25).use(2, activated).use(4, kNow);
  const Balance b = f.pool.balance(kNow);
  EXPECT_EQ(b, (Balance{6, 24, utc(2025, 4, 1, 9), {{utc(2025, 4, 1, 9), 6}}}));
}

}  // namespace
}  // namespace quorvel
