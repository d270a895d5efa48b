// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quorvel/core/DateText.h"
#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

// A wall time in a zone as an exact instant: whole seconds, no rounding on the way.
Instant wallSecond(const char* zone, date::local_seconds local) {
  const auto sys = date::locate_zone(zone)->to_sys(local, date::choose::earliest);
  return Instant::fromReference(static_cast<double>(sys.time_since_epoch().count() - 978'307'200));
}

Instant wallSecond(const char* zone, int y, unsigned m, unsigned d, int h = 0) {
  return wallSecond(zone, date::local_days{date::year{y} / m / d} + std::chrono::hours{h});
}

Instant stepBelow(Instant t) {
  return Instant::fromReference(
      std::nextafter(t.reference(), -std::numeric_limits<double>::infinity()));
}

Instant stepAbove(Instant t) {
  return Instant::fromReference(
      std::nextafter(t.reference(), std::numeric_limits<double>::infinity()));
}

// A reset boundary and the windows on either side of it.
struct BoundaryCase {
  std::string name;
  friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
  const char* zone;
  ResetRule rule;
  Instant activated;
  Instant previous;  // start of the window that ends at the boundary
  Instant boundary;
  Instant following;       // end of the window that starts at it
  std::string lastMinute;  // the date text one step below the boundary
};

class WindowBoundaryTest : public testing::TestWithParam<BoundaryCase> {};

// An instant one representable step of the double below a boundary still lies in the window
// that ends there; one step above it lies in the next. Entries: 3 units an hour before the
// boundary, 5 units one step before it, 7 units at it.
TEST_P(WindowBoundaryTest, OneStepEitherSideFallsInItsOwnWindow) {
  const BoundaryCase& c = GetParam();
  const Instant below = stepBelow(c.boundary);
  const Instant above = stepAbove(c.boundary);
  ASSERT_LT(below, c.boundary);
  ASSERT_GT(above, c.boundary);

  Pool pool{.id = Uuid::random(),
            .name = "Credits",
            .capacity = 100,
            .rule = c.rule,
            .zoneID = c.zone,
            .activated = c.activated,
            .uses = {{Uuid::random(), c.boundary - Seconds(3600.0), 3},
                     {Uuid::random(), below, 5},
                     {Uuid::random(), c.boundary, 7}}};

  for (const Instant before : {below, c.boundary - Seconds(1e-6)}) {
    EXPECT_EQ(pool.window(before), (Window{c.previous, c.boundary}));
  }
  const Balance last = pool.balance(below);
  EXPECT_EQ(last.used, 8);
  EXPECT_EQ(last.next, c.boundary);
  EXPECT_EQ(countdownText(last.next, below), "1m");
  EXPECT_EQ(menuCountdown(below, c.boundary), "1m");
  EXPECT_EQ(dateText(below, c.zone), c.lastMinute);

  for (const Instant after : {c.boundary, above}) {
    EXPECT_EQ(pool.window(after), (Window{c.boundary, c.following}));
  }
  const Balance first = pool.balance(above);
  EXPECT_EQ(first.used, 7);
  EXPECT_EQ(first.next, c.following);
}

constexpr const char* kEast = "Asia/Tehran";
constexpr const char* kWest = "America/New_York";

// The boundary of the day rows is the spring-forward day in New York, 23 hours long.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, WindowBoundaryTest,
    testing::Values(
        BoundaryCase{"DayEast", kEast, ResetRule::day, wallSecond(kEast, 2025, 3, 1),
                     wallSecond(kEast, 2025, 3, 8), wallSecond(kEast, 2025, 3, 9),
                     wallSecond(kEast, 2025, 3, 10), "Mar 8, 2025 · 11:59 PM"},
        BoundaryCase{"DayWest", kWest, ResetRule::day, wallSecond(kWest, 2025, 3, 1),
                     wallSecond(kWest, 2025, 3, 8), wallSecond(kWest, 2025, 3, 9),
                     wallSecond(kWest, 2025, 3, 10), "Mar 8, 2025 · 11:59 PM"},
        BoundaryCase{"MonthEast", kEast, ResetRule::month, wallSecond(kEast, 2022, 1, 1),
                     wallSecond(kEast, 2022, 10, 1), wallSecond(kEast, 2022, 11, 1),
                     wallSecond(kEast, 2022, 12, 1), "Oct 31, 2022 · 11:59 PM"},
        BoundaryCase{"MonthWest", kWest, ResetRule::month, wallSecond(kWest, 2022, 1, 1),
                     wallSecond(kWest, 2022, 10, 1), wallSecond(kWest, 2022, 11, 1),
                     wallSecond(kWest, 2022, 12, 1), "Oct 31, 2022 · 11:59 PM"},
        BoundaryCase{"MonthlyAnniversaryEast", kEast, ResetRule::subscriptionMonth,
                     wallSecond(kEast, 2024, 1, 31, 10), wallSecond(kEast, 2025, 1, 31, 10),
                     wallSecond(kEast, 2025, 2, 28, 10), wallSecond(kEast, 2025, 3, 31, 10),
                     "Feb 28, 2025 · 9:59 AM"},
        BoundaryCase{"MonthlyAnniversaryWest", kWest, ResetRule::subscriptionMonth,
                     wallSecond(kWest, 2024, 1, 31, 10), wallSecond(kWest, 2025, 1, 31, 10),
                     wallSecond(kWest, 2025, 2, 28, 10), wallSecond(kWest, 2025, 3, 31, 10),
                     "Feb 28, 2025 · 9:59 AM"},
        BoundaryCase{"AnnualAnniversaryEast", kEast, ResetRule::anniversary,
                     wallSecond(kEast, 2023, 6, 15, 8), wallSecond(kEast, 2024, 6, 15, 8),
                     wallSecond(kEast, 2025, 6, 15, 8), wallSecond(kEast, 2026, 6, 15, 8),
                     "Jun 15, 2025 · 7:59 AM"},
        BoundaryCase{"AnnualAnniversaryWest", kWest, ResetRule::anniversary,
                     wallSecond(kWest, 2023, 6, 15, 8), wallSecond(kWest, 2024, 6, 15, 8),
                     wallSecond(kWest, 2025, 6, 15, 8), wallSecond(kWest, 2026, 6, 15, 8),
                     "Jun 15, 2025 · 7:59 AM"},
        // Before 2001 the file's numbers are negative: flooring must still go downwards.
        BoundaryCase{"MonthBeforeTheReferenceDate", kWest, ResetRule::month,
                     wallSecond(kWest, 1990, 1, 1), wallSecond(kWest, 1999, 12, 1),
                     wallSecond(kWest, 2000, 1, 1), wallSecond(kWest, 2000, 2, 1),
                     "Dec 31, 1999 · 11:59 PM"}),
    [](const auto& row) { return row.param.name; });

// The instant of the report: one step below the start of November 2022 in Tehran.
TEST(WindowBoundary, TheReportedInstantIsStillInOctober) {
  const Instant at = Instant::fromReference(688940999.9999999);
  ASSERT_EQ(stepAbove(at), wallSecond(kEast, 2022, 11, 1));
  const Pool pool{.id = Uuid::random(),
                  .name = "Credits",
                  .capacity = 10,
                  .rule = ResetRule::month,
                  .zoneID = kEast,
                  .activated = Instant::fromReference(0.0),
                  .uses = {}};
  EXPECT_EQ(pool.window(at), (Window{wallSecond(kEast, 2022, 10, 1), stepAbove(at)}));
}

}  // namespace
}  // namespace quorvel
