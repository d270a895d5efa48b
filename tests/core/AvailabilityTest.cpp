// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "TestInstants.h"
#include "quorvel/core/Availability.h"
#include "quorvel/core/TimeZones.h"

namespace quorvel {
namespace {

using std::chrono::hours;

// Every case is judged at this one instant, 11:00 UTC on 5 March 2025, and the expected instants
// below are counted from it.
const Instant kNow = utc(2025, 3, 5, 11);

// The rule, capacity and uses vary from case to case. The zone, the activation at the start of
// 2025 and the nil id stay fixed, so a case's result depends only on what it passes in.
Pool poolOf(ResetRule rule, std::int64_t capacity, std::vector<Use> uses) {
  return Pool{.id = Uuid{},
              .name = "P",
              .capacity = capacity,
              .rule = rule,
              .zoneID = "Europe/Berlin",
              .activated = utc(2025, 1, 1),
              .uses = std::move(uses)};
}

// Entry ids are all nil here, so two uses differ only in their instant and their units.
Use use(Instant at, std::int64_t units) {
  return Use{.id = Uuid{}, .at = at, .units = units};
}

// One row gives the pool, the units asked for and the instant at which that many are free. That
// instant is nullopt when the amount can never be free at once.
struct AvailableCase {
  std::string name;
  Pool pool;
  std::int64_t units;
  std::optional<Instant> expected;
};

class AvailableAtTest : public ::testing::TestWithParam<AvailableCase> {};

TEST_P(AvailableAtTest, FollowsTheScheduleOfReturns) {
  // availableAt answers kNow itself when enough is already free, as in AlreadyThere.
  EXPECT_EQ(availableAt(GetParam().pool, GetParam().units, kNow), GetParam().expected);
}

// Capacity 10, rolling: 4 units at 09:00 and 6 at 10:00 UTC leave nothing at 11:00.
const Pool kRolling =
    poolOf(ResetRule::rolling, 10, {use(utc(2025, 3, 5, 9), 4), use(utc(2025, 3, 5, 10), 6)});

// The rolling window is five hours. The 4 units used at 09:00 return at 14:00 and the 6 used at
// 10:00 return at 15:00, so 3 or 4 units need 14:00 and 5 need 15:00. Eleven exceeds the capacity,
// so it gives nullopt. Berlin is UTC+1 in March, so its midnight is 23:00 UTC. In
// LaterEntryCounts, 4 − 3 = 1 unit is free at 14:00 and 1 + 6 = 7 at 15:00. An empty
// subscriptionMonth pool has all 10 free now.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvailableAtTest,
    ::testing::Values(
        AvailableCase{"AlreadyThere", poolOf(ResetRule::rolling, 10, {}), 10, kNow},
        AvailableCase{"FirstReturnIsEnough", kRolling, 3, utc(2025, 3, 5, 14)},
        AvailableCase{"ExactlyTheFirstReturn", kRolling, 4, utc(2025, 3, 5, 14)},
        AvailableCase{"NeedsTheSecondReturn", kRolling, 5, utc(2025, 3, 5, 15)},
        AvailableCase{"MoreThanTheCapacity", kRolling, 11, std::nullopt},
        // 9 of 10 used today in Berlin: the units come back at the next midnight there.
        AvailableCase{"DayResetsAtLocalMidnight",
                      poolOf(ResetRule::day, 10, {use(utc(2025, 3, 5, 8), 9)}), 2,
                      utc(2025, 3, 5, 23)},
        // Over the capacity: the reset returns everything at once.
        AvailableCase{"OverusedDayPool", poolOf(ResetRule::day, 10, {use(utc(2025, 3, 5, 8), 25)}),
                      10, utc(2025, 3, 5, 23)},
        // An entry dated 13:30 takes 3 before the 4 return at 14:00: 1 is there at 14:00, 4
        // only when the 6 come back at 15:00.
        AvailableCase{"LaterEntryCounts",
                      poolOf(ResetRule::rolling, 10,
                             {use(utc(2025, 3, 5, 9), 4), use(utc(2025, 3, 5, 10), 6),
                              use(utc(2025, 3, 5, 13, 30), 3)}),
                      4, utc(2025, 3, 5, 15)},
        AvailableCase{"BeforeActivationAllIsThere", poolOf(ResetRule::subscriptionMonth, 10, {}),
                      10, kNow}),
    [](const auto& row) { return row.param.name; });

// The first element is the change already in force at `from`: the March switch, before 1 June.
// Each later change follows, up to `to`. A change holds its instant, the offset before, the offset
// after and a flag. The flag is true for both moves to +2 and false for the move back to +1.
TEST(OffsetChangesTest, GivesTheOffsetInForceThenEachChange) {
  const auto changes = offsetChanges("Europe/Berlin", utc(2025, 6, 1), utc(2026, 3, 29, 1));
  const std::vector<OffsetChange> expected{
      {utc(2025, 3, 30, 1), hours(1), hours(2), true},
      {utc(2025, 10, 26, 1), hours(2), hours(1), false},
      {utc(2026, 3, 29, 1), hours(1), hours(2), true},  // at `to` itself: included
  };
  EXPECT_EQ(changes, expected);
}

// A zone that never changes gives one entry: a zero offset dated 1970. A zone name the library
// does not know gives an empty list rather than an error.
TEST(OffsetChangesTest, AZoneWithoutChangesIsOneOffsetSince1970) {
  const std::vector<OffsetChange> expected{{utc(1970, 1, 1), hours(0), hours(0), false}};
  EXPECT_EQ(offsetChanges("UTC", utc(2025, 6, 1), utc(2026, 6, 1)), expected);
  EXPECT_TRUE(offsetChanges("Mars/Olympus", utc(2025, 6, 1), utc(2026, 6, 1)).empty());
}

}  // namespace
}  // namespace quorvel
