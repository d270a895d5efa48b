// SPDX-License-Identifier: GPL-3.0-or-later
#include <QSignalSpy>

#include <string>

#include "StoreFixture.h"

namespace quorvel::testing {
namespace {

// The label of a one-pool book whose pool has one entry of one unit, read at `at`.
struct LabelCase {
  std::string name;
  ResetRule rule;
  std::int64_t capacity;
  // The test clock is set to this instant before the library opens.
  Instant at;
  // When present, the one-unit entry is taken this long before `at`.
  std::optional<Seconds> takenBefore;  // no entry when absent
  std::string label;

  friend void PrintTo(const LabelCase& row, std::ostream* out) { *out << row.name; }
};

class MenuLabelTest : public StoreTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(MenuLabelTest, ReadsTheFirstPool) {
  const auto& c = GetParam();
  clock_->set(c.at);
  // Every pool starts 40 days before the clock's new year, so the single entry is the only thing
  // that changes the label.
  Pool pool = makePool("Studio", c.capacity, c.rule, kNewYear2025 - Seconds(86400.0 * 40));
  if (c.takenBefore) pool.uses.push_back(Use{Uuid::random(), c.at - *c.takenBefore, 1});
  store(PoolBook{{pool}, 1});
  auto library = open();
  EXPECT_EQ(library->menuLabel(), c.label);
}

constexpr Seconds kRolling = kRollingSpan;

// The rolling cases put the entry's expiry a set time after `at`: 30 s shows as 1m, 61 s as 2m,
// 3600 s as 1h 0m, and 7500 s as 2h 5m. One unit is taken out of 60, which leaves 59.
INSTANTIATE_TEST_SUITE_P(
    Library, MenuLabelTest,
    ::testing::Values(
        LabelCase{"NothingPending", ResetRule::rolling, 60, kNewYear2025, std::nullopt, "60 left"},
        LabelCase{"HalfAMinute", ResetRule::rolling, 60, kNewYear2025, kRolling - Seconds(30.0),
                  "59 \u00B7 1m"},
        LabelCase{"SixtyOneSeconds", ResetRule::rolling, 60, kNewYear2025, kRolling - Seconds(61.0),
                  "59 \u00B7 2m"},
        LabelCase{"OneHour", ResetRule::rolling, 60, kNewYear2025, kRolling - Seconds(3600.0),
                  "59 \u00B7 1h 0m"},
        LabelCase{"TwoHoursFive", ResetRule::rolling, 60, kNewYear2025, kRolling - Seconds(7500.0),
                  "59 \u00B7 2h 5m"},
        // One second after midnight in the pool's zone: the day ends 86,399 s later.
        LabelCase{"ADaySecondShort", ResetRule::day, 60, kNewYear2025 + Seconds(1.0), Seconds(0.0),
                  "59 \u00B7 1d"},
        // 29 January 01:00: the month ends 2 days 23 hours later.
        LabelCase{"TwoDays23Hours", ResetRule::month, 60,
                  kNewYear2025 + Seconds(28 * 86400.0 + 3600.0), Seconds(0.0), "59 \u00B7 2d"},
        LabelCase{"LargestCapacity", ResetRule::rolling, 10'000'000, kNewYear2025, std::nullopt,
                  "10000000 left"}),
    [](const auto& row) { return row.param.name; });

// The label reads the first pool even while another pool is selected; with no pool, it shows the
// program name.
TEST_F(StoreTest, LabelFollowsTheFirstPoolNotTheSelection) {
  auto library = open();
  EXPECT_EQ(library->menuLabel(), "Quorvel");
  const Pool first = makePool("First", 60);
  const Pool second = makePool("Second", 5);
  ASSERT_TRUE(library->change(addPool(first)));
  ASSERT_TRUE(library->change(addPool(second)));
  library->select(second.id);
  EXPECT_EQ(library->menuLabel(), "60 left");
  // An accepted change moves the label at once.
  ASSERT_TRUE(library->change(recordOn(first.id, 10, kNewYear2025)));
  EXPECT_EQ(library->menuLabel(), "50 \u00B7 5h 0m");
}

TEST_F(StoreTest, AUseLoggedBetweenTicksCountsInTheLabelAtOnce) {
  const Pool pool = makePool("Studio", 60);
  store(PoolBook{{pool}, 1});
  auto library = open();
  clock_->advance(Seconds(10.0));
  // The use is recorded at the clock's time, 10 s on, and the change moves the menu clock there
  // without waiting for a timer tick.
  ASSERT_TRUE(library->change(recordOn(pool.id, 10, clock_->now())));
  EXPECT_EQ(library->menuLabel(), "50 \u00B7 5h 0m");
  EXPECT_EQ(library->menuClock(), kNewYear2025 + Seconds(10.0));
}

TEST_F(StoreTest, MenuClockTicksEveryThirtySecondsWithTheClocksInstant) {
  Pool pool = makePool("Studio");
  pool.uses.push_back(Use{Uuid::random(), kNewYear2025 - kRolling + Seconds(90.0), 4});
  store(PoolBook{{pool}, 1});
  auto library = open();
  // Opening starts the menu timer once, with a 30 s period.
  EXPECT_EQ(timer_.starts(), 1);
  EXPECT_EQ(timer_.period(), std::chrono::seconds(30));
  EXPECT_EQ(library->menuLabel(), "56 \u00B7 2m");

  QSignalSpy clock(library.get(), &Library::menuClockChanged);
  // The entry expires 90 s after the new year. At +30 s, 60 s remain and show as 1m. At +91 s it
  // has expired, and all 60 are left.
  clock_->advance(Seconds(30.0));
  timer_.fire();
  EXPECT_EQ(clock.count(), 1);
  EXPECT_EQ(library->menuClock(), kNewYear2025 + Seconds(30.0));
  EXPECT_EQ(library->menuLabel(), "56 \u00B7 1m");

  clock_->advance(Seconds(61.0));
  timer_.fire();
  EXPECT_EQ(library->menuClock(), kNewYear2025 + Seconds(91.0));
  EXPECT_EQ(library->menuLabel(), "60 left");
}

TEST_F(StoreTest, ATickAfterTheStoreIsGoneDoesNothing) {
  auto library = open();
  // The timer outlives the store, so a tick that arrives after the store is destroyed must find
  // nothing to update.
  library.reset();
  EXPECT_TRUE(timer_.fire());  // must not touch the destroyed store
}

TEST_F(StoreTest, TheQtMenuTimerTicksOnThisThread) {
  auto timer = makeQtMenuTimer();
  int ticks = 0;
  // A 1 ms period and a callback that counts ticks; two ticks within the wait show that the timer
  // fires repeatedly on this thread.
  timer->start(std::chrono::milliseconds(1), [&] { ++ticks; });
  EXPECT_TRUE(waitFor([&] { return ticks >= 2; }));
}

}  // namespace
}  // namespace quorvel::testing
