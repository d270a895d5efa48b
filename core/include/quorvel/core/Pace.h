// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Pool.h"

namespace quorvel {

// What the pool's projection runs to: its next reset, or for a rolling pool, which has none,
// the next five hours (by then every unit counted now has come back).
enum class PaceSpan { toReset, nextFiveHours };

// Where a pool is heading if units keep going at the rate of its current window.
//
// The rate is the units used in the current window up to now over the time since the window
// began: for a rolling pool the units of the last five hours over five hours, a steady rate
// that those same returns would exactly balance. The projection spends units at that rate
// from now on and counts the returns the schedule already holds; units spent from now on
// return only after the span ends. A projection that reaches 0 exactly as units come back
// (at the reset, or at a return) runs out then.
//
// A rate measured over a few minutes says little: one unit logged 10 s after a daily reset
// would read as 360 an hour. So a reset window shows no pace until the larger of 15 minutes
// and 5 % of the window has passed (72 minutes of a 24-hour day, about 36 hours of a
// 30-day month), unless the pool is empty already. A rolling pool needs no such wait: its
// rate is always taken over the whole five hours, so an early unit never inflates it.
//
//   A day pool of 100 in UTC with 1 unit logged at 00:00:10: nothing until 01:12. At 01:12
//   the rate is 1 in 1.2 hours and the 99 left outlast the day: "At this pace: 80 left at
//   reset" (1 × 22.8 / 1.2 = 19 more by midnight).
//
//   A day pool of 60 in New York with 30 units used by noon on 5 March 2025: 2.5 units an
//   hour. At midnight all 60 are spent, exactly at the reset: {empty at midnight, lowest 0},
//   "At this pace: empty at Mar 6, 2025 · 12:00 AM". With 36 used by noon (3 an hour) the
//   remaining 24 last 8 hours: "At this pace: empty at 8:00 PM". With 24 used by noon (2 an
//   hour) 24 more go by midnight: "At this pace: 12 left at reset".
//
//   A rolling pool of 60 with 20 units taken 4.5 hours ago, 20 taken 3 hours ago and 10 taken
//   an hour ago: 50 in five hours, 10 an hour, 10 left. Without returns it would be empty in
//   an hour; the 20 units back in half an hour lift it first. The lowest point comes just
//   before that return: 10 − 5 = 5. {lowest 5, no empty}, "At this pace: at least 5 left".
//   Had the first 20 been taken 4 hours ago, the level would reach 0 just as they come back,
//   in an hour: {empty in an hour}, "At this pace: empty at …".
//
//   A monthly anniversary pool of 100 in New York activated 10 Jan 2026 10:00, so its window
//   runs 10 Feb 10:00 EST to 10 Mar 10:00 EDT: 671 hours, since clocks go forward on 8 Mar.
//   With 52 used by 24 Feb 10:00 (336 hours in), the remaining 48 last 336 × 48 / 52 =
//   310.15 hours: empty at 9 Mar 9:09 AM EDT, "At this pace: empty at Mar 9, 2026 · 9:09 AM"
//   (the lost hour shows in the wall clock, not in the rate).
struct Pace {
  double unitsPerHour = 0.0;
  // The first instant at which, at this rate, nothing is left; `now` itself when nothing is
  // left already. Absent when the pool lasts to the end of the span.
  std::optional<Instant> empty;
  // The fewest whole units left at any point of the span, rounded down; 0 when empty. For a
  // window that is the count at the reset. Levels are doubles worked out from instants, so a
  // level within a millionth of a unit under a whole number counts as that number: 11.9999995
  // is 12, 11.999998 is 11.
  std::int64_t lowest = 0;
  PaceSpan span = PaceSpan::toReset;
  Instant spanEnd;  // the reset, or now + 5 h

  friend bool operator==(const Pace&, const Pace&) = default;
};

// The pace of `pool` at `now`; nothing when no use lies in the current window (also before
// the activation of an anniversary pool), and nothing in a reset window's first stretch (see
// above) while units are left. Costs about one `balance`.
std::optional<Pace> pace(const Pool& pool, Instant now);
// The same from `balance`, the pool's balance at `now`, for a view that has it already: a
// rolling pool's projection then costs one walk over its returns and no second balance.
std::optional<Pace> pace(const Pool& pool, const Balance& balance, Instant now);

// The line under the gauge, times in `zoneID` as `whenText` writes them:
//   "At this pace: empty at 3:40 PM", "At this pace: empty at Mar 9, 2026 · 9:09 AM",
//   "At this pace: 12 left at reset", "At this pace: at least 30 left" (rolling).
// Empty when there is no pace or the pool is empty already (its gauge says so).
// "At this pace: 0 left at reset" never shows: a projection that meets 0 runs out then.
std::string paceText(const std::optional<Pace>& pace, Instant now, std::string_view zoneID);

}  // namespace quorvel
