// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/Pace.h"

namespace quorvel {
namespace {

constexpr double kHour = 3600.0;

Instant at(Instant t, double hours) {
  return t + Seconds{hours * kHour};
}

Pool poolOf(ResetRule rule, std::int64_t capacity, const char* zone,
            std::vector<std::pair<std::int64_t, Instant>> uses,
            Instant activated = utc(2020, 1, 1)) {
  Pool pool{.id = Uuid::random(),
            .name = "Credits",
            .capacity = capacity,
            .rule = rule,
            .zoneID = zone,
            .activated = activated,
            .uses = {}};
  for (const auto& [units, when] : uses) pool.uses.push_back({Uuid::random(), when, units});
  return pool;
}

// Noon of 5 March 2025 in New York, a day of 24 hours.
const Instant kNoon = utc(2025, 3, 5, 17);
// 5 March 2025, 3:07:12 PM in UTC.
const Instant kNow = utc(2025, 3, 5, 15, 7, 12.25);

struct PaceCase {
  const char* name;
  std::function<Pool()> pool;
  Instant now;
  std::optional<Instant> empty;  // as projected
  std::int64_t lowest;
  const char* text;
};

class PaceTest : public testing::TestWithParam<PaceCase> {};

TEST_P(PaceTest, Projects) {
  const PaceCase& c = GetParam();
  const Pool pool = c.pool();
  const std::optional<Pace> result = pace(pool, c.now);
  ASSERT_TRUE(result.has_value());
  if (c.empty) {
    ASSERT_TRUE(result->empty.has_value());
    EXPECT_NEAR((*result->empty - *c.empty).count(), 0.0, 1e-3);
  } else {
    EXPECT_EQ(result->empty, std::nullopt);
  }
  EXPECT_EQ(result->lowest, c.lowest);
  EXPECT_EQ(paceText(result, c.now, pool.zoneID), c.text);
  // From a balance at hand: the same projection.
  EXPECT_EQ(pace(pool, pool.balance(c.now), c.now), result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaceTest,
    testing::Values(
        // 30 of 60 by noon: all 60 spent exactly at midnight, the reset: it runs out then.
        PaceCase{"DayHalfUsedByNoon",
                 [] {
                   return poolOf(ResetRule::day, 60, "America/New_York", {{30, at(kNoon, -3)}});
                 },
                 kNoon, utc(2025, 3, 6, 5), 0, "At this pace: empty at Mar 6, 2025 · 12:00 AM"},
        PaceCase{"DayUsedFasterEmptiesBeforeMidnight",
                 [] {
                   return poolOf(ResetRule::day, 60, "America/New_York",
                                 {{20, at(kNoon, -5)}, {16, at(kNoon, -1)}});
                 },
                 kNoon, at(kNoon, 8), 0, "At this pace: empty at 8:00 PM"},
        PaceCase{"DayQuarterUsedLeavesHalf",
                 [] {
                   return poolOf(ResetRule::day, 60, "America/New_York", {{15, at(kNoon, -2)}});
                 },
                 kNoon, std::nullopt, 30, "At this pace: 30 left at reset"},
        // A fraction of a unit left at the reset is not a unit.
        PaceCase{"LeftAtResetRoundsDown",
                 [] {
                   return poolOf(ResetRule::day, 60, "America/New_York", {{29, at(kNoon, -2)}});
                 },
                 // 29 in 13 hours, 29 × 11 / 13 = 24.5 more in the 11 left: 6.5 at the reset.
                 at(kNoon, 1), std::nullopt, 6, "At this pace: 6 left at reset"},
        // Rate 10 an hour, 10 left; the 20 back in half an hour come first.
        PaceCase{"RollingReturnsKeepItAboveZero",
                 [] {
                   return poolOf(ResetRule::rolling, 60, "UTC",
                                 {{20, at(kNow, -4.5)}, {20, at(kNow, -3)}, {10, at(kNow, -1)}});
                 },
                 kNow, std::nullopt, 5, "At this pace: at least 5 left"},
        PaceCase{"RollingSamplePool",
                 [] {
                   return poolOf(ResetRule::rolling, 60, "UTC",
                                 {{12, at(kNow, -4)}, {8, at(kNow, -2.5)}, {5, at(kNow, -1)}});
                 },
                 kNow, std::nullopt, 30, "At this pace: at least 30 left"},
        // Reaching 0 at the very instant units come back is running out then.
        PaceCase{"RollingTouchesZeroAsUnitsReturn",
                 [] {
                   return poolOf(ResetRule::rolling, 60, "UTC",
                                 {{20, at(kNow, -4)}, {20, at(kNow, -3)}, {10, at(kNow, -1)}});
                 },
                 kNow, at(kNow, 1), 0, "At this pace: empty at 4:07 PM"},
        PaceCase{"RollingEmptiesBeforeItsReturns",
                 [] {
                   return poolOf(ResetRule::rolling, 60, "UTC", {{50, at(kNow, -1.0 / 6)}});
                 },
                 kNow, at(kNow, 1), 0, "At this pace: empty at 4:07 PM"},
        PaceCase{"RollingEmptiesBetweenReturns",
                 [] {
                   return poolOf(ResetRule::rolling, 60, "UTC",
                                 {{10, at(kNow, -4.5)}, {40, at(kNow, -0.5)}});
                 },
                 // 10 an hour, 10 left: 15 after the return at +0.5 h, then 0 at +2 h.
                 kNow, at(kNow, 2), 0, "At this pace: empty at 5:07 PM"},
        // The window is an hour short of 28 days: the rate runs in real hours and the
        // projected instant shows on the summer clock.
        PaceCase{"AnniversaryMonthAcrossDaylightSaving",
                 [] {
                   return poolOf(ResetRule::subscriptionMonth, 100, "America/New_York",
                                 {{52, utc(2026, 2, 20, 15)}}, utc(2026, 1, 10, 15));
                 },
                 utc(2026, 2, 24, 15), utc(2026, 2, 24, 15) + Seconds{336.0 * 48 / 52 * kHour}, 0,
                 "At this pace: empty at Mar 9, 2026 · 9:09 AM"},
        PaceCase{"AnniversaryMonthLastsToItsReset",
                 [] {
                   return poolOf(ResetRule::subscriptionMonth, 100, "America/New_York",
                                 {{40, utc(2026, 2, 20, 15)}}, utc(2026, 1, 10, 15));
                 },
                 // 40 in 336 h, then 335 h more (671 in all): 40 × 335 / 336 = 39.88.
                 utc(2026, 2, 24, 15), std::nullopt, 20, "At this pace: 20 left at reset"},
        // Once the day's first 72 minutes have passed: 1 in 1.2 h, 19 more by midnight.
        PaceCase{"DayAfterItsFirstStretch",
                 [] {
                   return poolOf(ResetRule::day, 100, "UTC", {{1, utc(2025, 3, 5, 0, 0, 10)}});
                 },
                 utc(2025, 3, 5, 1, 12), std::nullopt, 80, "At this pace: 80 left at reset"},
        PaceCase{"MonthEmptiesOnALaterDay",
                 [] {
                   return poolOf(ResetRule::month, 300, "Europe/Berlin", {{100, utc(2025, 3, 2)}});
                 },
                 // 100 in 10 days (from 28 Feb 23:00 UTC): the 200 left last 20 days more.
                 utc(2025, 3, 10, 23), utc(2025, 3, 30, 23), 0,
                 "At this pace: empty at Mar 31, 2025 · 1:00 AM"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Pace, RateIsTheWindowsUnitsPerHour) {
  const Pool day = poolOf(ResetRule::day, 60, "America/New_York", {{30, at(kNoon, -3)}});
  EXPECT_DOUBLE_EQ(pace(day, kNoon)->unitsPerHour, 2.5);
  EXPECT_EQ(pace(day, kNoon)->span, PaceSpan::toReset);
  EXPECT_EQ(pace(day, kNoon)->spanEnd, utc(2025, 3, 6, 5));
  const Pool rolling = poolOf(ResetRule::rolling, 60, "UTC", {{25, at(kNow, -1)}});
  EXPECT_DOUBLE_EQ(pace(rolling, kNow)->unitsPerHour, 5.0);
  EXPECT_EQ(pace(rolling, kNow)->span, PaceSpan::nextFiveHours);
  EXPECT_EQ(pace(rolling, kNow)->spanEnd, at(kNow, 5));
}

TEST(Pace, NothingWithoutUseInTheWindow) {
  struct Case {
    const char* name;
    Pool pool;
  };
  const Case cases[] = {
      {"no entries", poolOf(ResetRule::day, 60, "UTC", {})},
      {"only yesterday", poolOf(ResetRule::day, 60, "UTC", {{5, at(kNow, -16)}})},
      {"only in the future", poolOf(ResetRule::day, 60, "UTC", {{5, at(kNow, 1)}})},
      {"rolling, over five hours ago", poolOf(ResetRule::rolling, 60, "UTC", {{5, at(kNow, -5)}})},
      {"before the activation",
       poolOf(ResetRule::anniversary, 60, "UTC", {{5, at(kNow, -2)}}, at(kNow, 1))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pace(c.pool, kNow), std::nullopt) << c.name;
    EXPECT_EQ(paceText(pace(c.pool, kNow), kNow, "UTC"), "") << c.name;
  }
}

// A reset window's rate means nothing in its first stretch: the larger of 15 minutes and 5 %
// of the window. A rolling pool's rate is over five hours from the first unit.
TEST(Pace, NothingInAWindowsFirstStretch) {
  const Instant day = utc(2025, 3, 5);
  const Instant month = utc(2025, 3, 1);  // March: 31 days, 5 % is 37.2 hours
  struct Case {
    const char* name;
    Pool pool;
    Instant now;
    bool shown;
  };
  const Case cases[] = {
      {"day, 10 s in", poolOf(ResetRule::day, 100, "UTC", {{1, at(day, 0.002)}}), at(day, 0.005),
       false},
      {"day, just before 72 min", poolOf(ResetRule::day, 100, "UTC", {{1, at(day, 0.002)}}),
       at(day, 1.19), false},
      {"day, after 72 min", poolOf(ResetRule::day, 100, "UTC", {{1, at(day, 0.002)}}),
       at(day, 1.25), true},
      {"month, 36 h in", poolOf(ResetRule::month, 100, "UTC", {{1, at(month, 1)}}), at(month, 36),
       false},
      {"month, 38 h in", poolOf(ResetRule::month, 100, "UTC", {{1, at(month, 1)}}), at(month, 38),
       true},
      {"rolling, 10 s after a unit",
       poolOf(ResetRule::rolling, 100, "UTC", {{1, at(kNow, -0.003)}}), kNow, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pace(c.pool, c.now).has_value(), c.shown) << c.name;
    EXPECT_EQ(paceText(pace(c.pool, c.now), c.now, "UTC").empty(), !c.shown) << c.name;
  }
  // Empty already says so at once.
  const Pool spent = poolOf(ResetRule::day, 10, "UTC", {{10, at(day, 0.002)}});
  ASSERT_TRUE(pace(spent, at(day, 0.01)).has_value());
  EXPECT_EQ(pace(spent, at(day, 0.01))->empty, at(day, 0.01));
}

TEST(Pace, AnEmptyPoolIsEmptyNowAndSaysNothingMore) {
  for (const ResetRule rule : {ResetRule::rolling, ResetRule::day}) {
    const Pool pool = poolOf(rule, 10, "UTC", {{7, at(kNow, -1)}, {6, at(kNow, -0.5)}});
    const std::optional<Pace> result = pace(pool, kNow);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->empty, kNow);
    EXPECT_EQ(result->lowest, 0);
    EXPECT_EQ(paceText(result, kNow, "UTC"), "");
  }
}

}  // namespace
}  // namespace quorvel
