// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Alerts.h"

namespace quorvel {
namespace {

// Seconds per hour, so `at` takes fractional hours: at(t, 0.5) is 30 minutes after t, and a
// negative value goes back in time.
constexpr double kHour = 3600.0;

Instant at(Instant t, double hours) {
  return t + Seconds{hours * kHour};
}

// 5 March 2025, 9:00 AM in New York.
const Instant kMorning = utc(2025, 3, 5, 14);
// Midnight that ends it there.
const Instant kMidnight = utc(2025, 3, 6, 5);

// A book of pools and the watch over it, changed and observed step by step.
struct Watched {
  PoolBook book;
  Settings settings;
  // The watch keeps each pool's last seen level between calls. Book and settings are passed to it
  // anew each time, so edits to them take effect at the next observe or resettle.
  AlertWatch watch;

  // Every pool is zoned in New York and activated long before kMorning, so each use in these tests
  // falls inside its life.
  Uuid add(ResetRule rule, std::int64_t capacity, const char* name = "Studio credits") {
    Pool pool{.id = Uuid::random(),
              .name = name,
              .capacity = capacity,
              .rule = rule,
              .zoneID = "America/New_York",
              .activated = utc(2020, 1, 1),
              .uses = {}};
    book.pools.push_back(pool);
    return pool.id;
  }
  Pool& pool(const Uuid& id) { return *book.find(id); }
  // Dereferences recordUse's result, so the id must name a pool already in the book.
  Uuid use(const Uuid& id, std::int64_t units, Instant when) {
    return *book.recordUse(id, units, when);
  }
  std::vector<Alert> observe(Instant now) { return watch.observe(book, settings, now); }
};

// Expected alerts: `returned` stays 0 except in back, which carries the units that came back.
Alert low(const Uuid& id) {
  return {.kind = AlertKind::low, .pool = id, .returned = 0};
}
Alert empty(const Uuid& id) {
  return {.kind = AlertKind::empty, .pool = id, .returned = 0};
}
Alert back(const Uuid& id, std::int64_t units) {
  return {.kind = AlertKind::back, .pool = id, .returned = units};
}
using Alerts = std::vector<Alert>;

// A 60-unit daily pool: 30 units are used before the first sight, then 21 more leave 9, which is
// low. From then on the next change the watch can foresee is the midnight reset, so wake returns
// it.
TEST(AlertWatch, OnceForEachCrossing) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  w.use(studio, 30, at(kMorning, -1));
  EXPECT_EQ(w.observe(kMorning), Alerts{});  // first sight: noted only
  EXPECT_EQ(w.watch.wake(), std::nullopt);   // nothing low: only the book can bring news

  w.use(studio, 21, at(kMorning, 0.1));
  EXPECT_EQ(w.observe(at(kMorning, 0.1)), Alerts{low(studio)});  // 9 left
  EXPECT_EQ(w.watch.wake(), kMidnight);
  w.use(studio, 1, at(kMorning, 0.2));
  EXPECT_EQ(w.observe(at(kMorning, 0.2)), Alerts{});  // still low
  EXPECT_EQ(w.observe(at(kMorning, 0.3)), Alerts{});  // nothing new
  w.use(studio, 10, at(kMorning, 0.4));
  // 30 + 21 + 1 + 10 = 62 used, so the pool is empty; a further 5 changes nothing.
  EXPECT_EQ(w.observe(at(kMorning, 0.4)), Alerts{empty(studio)});  // 61 of 60 used
  w.use(studio, 5, at(kMorning, 0.5));
  EXPECT_EQ(w.observe(at(kMorning, 0.5)), Alerts{});

  // The reset: back, counting no more than the pool has.
  EXPECT_EQ(w.observe(kMidnight), Alerts{back(studio, 60)});
  // At the reset 67 units come back, but back counts at most the capacity, 60. Once the pool is no
  // longer low, no time is worth waking for.
  EXPECT_EQ(w.watch.wake(), std::nullopt);
  // Above the threshold again, so the next fall is announced.
  w.use(studio, 50, at(kMidnight, 1));
  // 50 of 60 used leaves 10, low again, and the fall is announced.
  EXPECT_EQ(w.observe(at(kMidnight, 1)), Alerts{low(studio)});
}

// A pool already empty at first sight is recorded as empty without an alert, so its reset is
// silent too.
TEST(AlertWatch, NothingForWhatItFindsAtFirstSight) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  w.use(studio, 60, at(kMorning, -1));
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  EXPECT_EQ(w.watch.level(studio), AlertLevel::empty);
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{});
  // Nor units back at the reset: its fall was never announced.
  EXPECT_EQ(w.observe(kMidnight), Alerts{});
}

// Pools that first appear after an earlier observation start from ok, so their state at first
// observation is news. Render at 4 left is under its 5-unit threshold, Batch has used all 10, and
// Fine stays ok without an alert.
TEST(AlertWatch, APoolThatAppearsLaterStartsFromOk) {
  Watched w;
  w.add(ResetRule::day, 60);
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  // Added, given a threshold and logged below it before the next observation.
  const Uuid render = w.add(ResetRule::day, 10, "Render minutes");
  w.settings.set(render, PoolSettings{true, LowThreshold::units(5)});
  w.use(render, 6, at(kMorning, 1));
  const Uuid batch = w.add(ResetRule::day, 10, "Batch");
  w.use(batch, 10, at(kMorning, 1));
  const Uuid fine = w.add(ResetRule::day, 10, "Fine");
  EXPECT_EQ(w.observe(at(kMorning, 1)), (Alerts{low(render), empty(batch)}));
  EXPECT_EQ(w.watch.level(fine), AlertLevel::ok);
  // At midnight each daily pool gets back all it used: render 6, batch 10.
  EXPECT_EQ(w.observe(kMidnight), (Alerts{back(render, 6), back(batch, 10)}));
}

TEST(AlertWatch, UnitsBackOnlyAfterAnAnnouncedFall) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  w.use(studio, 40, at(kMorning, -1));
  EXPECT_EQ(w.observe(kMorning), Alerts{});  // 20 left: ok
  // A threshold raised over the count makes it low without a word...
  w.settings.set(studio, PoolSettings{true, LowThreshold::units(30)});
  // resettle re-reads levels after a settings change without announcing anything: 20 left under a
  // 30-unit threshold becomes low silently.
  w.watch.resettle(w.book, w.settings, at(kMorning, 1));
  EXPECT_EQ(w.watch.level(studio), AlertLevel::low);
  // ...so its reset says nothing either.
  EXPECT_EQ(w.observe(kMidnight), Alerts{});

  // Announced low, then lifted silently by a lower threshold: the next reset is no news.
  w.use(studio, 35, at(kMidnight, 1));
  EXPECT_EQ(w.observe(at(kMidnight, 1)), Alerts{low(studio)});
  w.settings.set(studio, PoolSettings{true, LowThreshold::units(10)});
  w.watch.resettle(w.book, w.settings, at(kMidnight, 2));
  w.use(studio, 20, at(kMidnight, 3));  // 5 left: low again, announced
  EXPECT_EQ(w.observe(at(kMidnight, 3)), Alerts{low(studio)});
  // Traced: 35 used leaves 25, under 30, and low is announced. The threshold drops to 10, and
  // resettle lifts the level silently. Another 20 leave 5, so low is announced again, and the next
  // day's reset returns all 55 used.
  EXPECT_EQ(w.observe(at(kMidnight, 24)), Alerts{back(studio, 55)});
}

TEST(AlertWatch, ARemovedUseIsNoReturn) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  const Uuid big = w.use(studio, 55, at(kMorning, -1));
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  // Removing a use raises what is left without a back alert; the level returns to ok silently.
  ASSERT_TRUE(w.book.removeUse(studio, big));
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{});
  EXPECT_EQ(w.watch.level(studio), AlertLevel::ok);
  w.use(studio, 50, at(kMorning, 2));  // 10 left: a new crossing
  EXPECT_EQ(w.observe(at(kMorning, 2)), Alerts{low(studio)});
}

// Rolling uses come back five hours after they were made: 30 + 20 + 10 = 60 is empty, and the 30
// from four hours ago return at +1.
TEST(AlertWatch, RollingReturnsWakeItAndBringUnitsBack) {
  Watched w;
  const Uuid studio = w.add(ResetRule::rolling, 60);
  w.use(studio, 30, at(kMorning, -4));
  w.use(studio, 20, at(kMorning, -2));
  EXPECT_EQ(w.observe(kMorning), Alerts{});  // 10 left
  w.use(studio, 10, kMorning);
  EXPECT_EQ(w.observe(kMorning), Alerts{empty(studio)});
  EXPECT_EQ(w.watch.wake(), at(kMorning, 1));  // the 30 of four hours ago
  w.use(studio, 25, at(kMorning, 0.5));
  EXPECT_EQ(w.observe(at(kMorning, 0.5)), Alerts{});
  // 30 come back, of which 25 pay for the use beyond the capacity: 5 left, low but better
  // off than empty.
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{back(studio, 5)});
  EXPECT_EQ(w.watch.wake(), at(kMorning, 3));
  // The 20 from two hours ago return: 35 used, 25 left, which is ok.
  EXPECT_EQ(w.observe(at(kMorning, 3)), Alerts{back(studio, 20)});  // 25 left: ok
  EXPECT_EQ(w.watch.wake(), std::nullopt);  // not low: no return can bring news
}

// Capacity 100. Uses of 5 and 50 leave 45; 40 more leave 5, which is low. At +1 the 5 return and
// 10 left is still low, so nothing is said. At +2 the 50 return, giving 60 left, and back carries
// those 50 only.
TEST(AlertWatch, AReturnThatLeavesItLowSaysNothing) {
  Watched w;
  const Uuid studio = w.add(ResetRule::rolling, 100);
  w.use(studio, 5, at(kMorning, -4));
  w.use(studio, 50, at(kMorning, -3));
  EXPECT_EQ(w.observe(at(kMorning, -1)), Alerts{});  // 45 left
  w.use(studio, 40, at(kMorning, -1));
  EXPECT_EQ(w.observe(at(kMorning, -1)), Alerts{low(studio)});  // 5 left
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{});              // 10 left: still low
  EXPECT_EQ(w.watch.wake(), at(kMorning, 2));
  EXPECT_EQ(w.observe(at(kMorning, 2)), Alerts{back(studio, 50)});  // 60 left
}

// A use dated two hours ahead does not count yet; the watch wakes at its time, and only then is
// the pool low.
TEST(AlertWatch, AUseDatedAheadWakesItWhenItCounts) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  w.use(studio, 55, at(kMorning, 2));
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  EXPECT_EQ(w.watch.wake(), at(kMorning, 2));
  EXPECT_EQ(w.observe(at(kMorning, 2)), Alerts{low(studio)});
}

// Thresholds and alert switches belong to each pool. Studio's 9-unit threshold keeps 10 left from
// counting as low. Render has alerts off: its level is still tracked, but it raises no alert and
// sets no wake time.
TEST(AlertWatch, ThresholdsAndSwitchesAreThePools) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  const Uuid render = w.add(ResetRule::day, 60, "Render minutes");
  w.settings.set(studio, PoolSettings{true, LowThreshold::units(9)});
  w.settings.set(render, PoolSettings{false, LowThreshold{}});
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  w.use(studio, 50, at(kMorning, 1));  // 10 left: above 9 units
  w.use(render, 60, at(kMorning, 1));
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{});
  EXPECT_EQ(w.watch.level(render), AlertLevel::empty);  // followed all the same
  EXPECT_EQ(w.watch.wake(), std::nullopt);              // nothing to wake for
  w.use(studio, 1, at(kMorning, 2));
  EXPECT_EQ(w.observe(at(kMorning, 2)), Alerts{low(studio)});

  // Switching alerts on announces nothing that is already so.
  w.settings.set(render, PoolSettings{});
  // After the default settings switch render's alerts on, resettle adopts its empty level
  // silently.
  w.watch.resettle(w.book, w.settings, at(kMorning, 3));
  EXPECT_EQ(w.observe(at(kMorning, 3)), Alerts{});
  // Nor does raising a threshold over the present count.
  const Uuid third = w.add(ResetRule::day, 100, "Third");
  w.use(third, 60, at(kMorning, 3));
  EXPECT_EQ(w.observe(at(kMorning, 3)), Alerts{});
  // 60 of 100 used leaves 40, under a 50% threshold of 50 units. The pool becomes low silently,
  // and wake is the midnight reset.
  w.settings.set(third, PoolSettings{true, LowThreshold::percentage(50)});
  w.watch.resettle(w.book, w.settings, at(kMorning, 4));
  EXPECT_EQ(w.watch.level(third), AlertLevel::low);
  EXPECT_EQ(w.observe(at(kMorning, 4)), Alerts{});
  EXPECT_EQ(w.watch.wake(), kMidnight);
}

// A mute on a daily pool lasts until its next reset: still muted a moment before kMidnight, no
// longer at it. Emptying while muted is silent, but the reset still announces all 60 coming back.
TEST(AlertWatch, MutedUntilTheReset) {
  Watched w;
  const Uuid studio = w.add(ResetRule::day, 60);
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  w.use(studio, 50, at(kMorning, 1));
  EXPECT_EQ(w.observe(at(kMorning, 1)), Alerts{low(studio)});
  w.watch.mute(w.book, studio, at(kMorning, 1));
  EXPECT_TRUE(w.watch.muted(studio, at(kMidnight, -0.001)));
  EXPECT_FALSE(w.watch.muted(studio, kMidnight));
  w.use(studio, 10, at(kMorning, 2));
  EXPECT_EQ(w.observe(at(kMorning, 2)), Alerts{});  // empty, but muted
  EXPECT_EQ(w.observe(kMidnight), Alerts{back(studio, 60)});
  EXPECT_FALSE(w.watch.muted(studio, kMidnight));
  w.use(studio, 55, at(kMidnight, 1));
  EXPECT_EQ(w.observe(at(kMidnight, 1)), Alerts{low(studio)});
}

// A rolling pool stays muted until the last unit used before the mute returns: the 12 used at
// kMorning come back at +5. The 40 return at +4 silently; 50 more make 62 used, so the pool
// empties unannounced. Their return at +5 is therefore no news, but the next 10 empty it again,
// and that is announced.
TEST(AlertWatch, ARollingPoolIsMutedUntilItsLastUnitReturns) {
  Watched w;
  const Uuid studio = w.add(ResetRule::rolling, 60);
  w.use(studio, 40, at(kMorning, -1));
  EXPECT_EQ(w.observe(kMorning), Alerts{});
  w.use(studio, 12, kMorning);
  EXPECT_EQ(w.observe(kMorning), Alerts{low(studio)});
  w.watch.mute(w.book, studio, kMorning);
  EXPECT_TRUE(w.watch.muted(studio, at(kMorning, 4.9)));
  EXPECT_FALSE(w.watch.muted(studio, at(kMorning, 5)));
  // The 40 come back while muted: nothing; the last 12 end the mute. The pool emptied
  // unannounced meanwhile, so their return is no news either, but the next fall is.
  EXPECT_EQ(w.observe(at(kMorning, 4)), Alerts{});
  w.use(studio, 50, at(kMorning, 4.5));
  EXPECT_EQ(w.observe(at(kMorning, 4.5)), Alerts{});
  EXPECT_EQ(w.observe(at(kMorning, 5)), Alerts{});
  w.use(studio, 10, at(kMorning, 5));
  EXPECT_EQ(w.observe(at(kMorning, 5)), Alerts{empty(studio)});
}

struct TextCase {
  const char* name;
  Alert alert;
  // Each use is given as units and hours before `now`, and placed relative to it.
  std::vector<std::pair<std::int64_t, double>> uses;  // units, hours before now
  ResetRule rule;
  Instant now;
  const char* line;

  friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }
};

class AlertTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(AlertTextTest, NamesThePoolAndGivesTheFigures) {
  Watched w;
  const Uuid id = w.add(GetParam().rule, 60);
  for (const auto& [units, before] : GetParam().uses) w.use(id, units, at(GetParam().now, -before));
  Alert alert = GetParam().alert;
  alert.pool = id;
  EXPECT_EQ(alertText(alert, w.pool(id), GetParam().now).line(), GetParam().line);
}

// 2:43 PM in New York; a use of 51 at 10:55 AM returns at 3:55 PM.
const Instant kAfternoon = utc(2025, 3, 5, 19, 43);

// Traced: 51 used 3h48m before 2:43 PM is 10:55 AM and returns at 3:55 PM, 1h12m later. Empty: 71
// used shows as 0 / 60. The daily pool's next return is midnight, 9h17m away. Back: 39 used leaves
// 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertTextTest,
    testing::Values(
        TextCase{"Low",
                 low({}),
                 {{51, 3 + 48.0 / 60}},
                 ResetRule::rolling,
                 kAfternoon,
                 "Studio credits is running low: 9 / 60 left. Next return in 1h 12m, at 3:55 PM."},
        TextCase{"Empty",
                 empty({}),
                 {{51, 3 + 48.0 / 60}, {20, 1}},
                 ResetRule::rolling,
                 kAfternoon,
                 "Studio credits is empty: 0 / 60 left. Next return in 1h 12m, at 3:55 PM."},
        TextCase{"EmptyUntilMidnight",
                 empty({}),
                 {{60, 1}},
                 ResetRule::day,
                 kAfternoon,
                 "Studio credits is empty: 0 / 60 left. Next return in 9h 17m, at Mar 6, 2025 · "
                 "12:00 AM."},
        TextCase{"Back",
                 back({}, 12),
                 {{39, 1}},
                 ResetRule::rolling,
                 kAfternoon,
                 "Studio credits has units back: 12 units came back. 21 / 60 left."},
        TextCase{"OneBack",
                 back({}, 1),
                 {},
                 ResetRule::day,
                 kAfternoon,
                 "Studio credits has units back: 1 unit came back. 60 / 60 left."}),
    [](const auto& param) { return std::string(param.param.name); });

// Each summary names at most three pools and counts the rest. Mixed kinds are ordered empty, then
// low, then back, and an alert for a pool not in the book is dropped.
TEST(SummaryText, NamesAFewAndCountsTheRest) {
  PoolBook book;
  std::vector<Uuid> ids;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    Pool pool{.id = Uuid::random(),
              .name = name,
              .capacity = 10,
              .rule = ResetRule::day,
              .zoneID = "UTC",
              .activated = Instant{},
              .uses = {}};
    ids.push_back(pool.id);
    book.pools.push_back(pool);
  }
  // Makes one alert for each of the first `count` pools, in the order they were added.
  const auto all = [&](Alert (*make)(const Uuid&), std::size_t count) {
    Alerts alerts;
    for (std::size_t i = 0; i < count; ++i) alerts.push_back(make(ids[i]));
    return alerts;
  };
  const auto lowOf = [](const Uuid& id) { return low(id); };
  const auto emptyOf = [](const Uuid& id) { return empty(id); };
  const auto backOf = [](const Uuid& id) { return back(id, 3); };
  struct Case {
    const char* name;
    Alerts alerts;
    const char* line;
  };
  const Case cases[] = {
      {"five low", all(lowOf, 5), "5 pools are running low: A, B, C and 2 more"},
      {"four back", all(backOf, 4), "4 pools have units back: A, B, C and 1 more"},
      {"three empty", all(emptyOf, 3), "3 pools are empty: A, B and C"},
      {"one", all(lowOf, 1), "1 pool is running low: A"},
      {"mixed, worst first",
       {low(ids[0]), empty(ids[1]), low(ids[2]), back(ids[3], 1), empty(ids[4])},
       "2 pools are empty, 2 are running low and 1 has units back: Empty: B and E. Running "
       "low: A and C. Units back: D"},
      {"a pool gone is left out", {low(ids[0]), low(Uuid::random())}, "1 pool is running low: A"},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryText(c.alerts, book).line(), c.line) << c.name;
}

}  // namespace
}  // namespace quorvel
