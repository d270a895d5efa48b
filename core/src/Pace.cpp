// SPDX-License-Identifier: GPL-3.0-or-later
// Where a pool's current rate of use leads.

#include "quorvel/core/Pace.h"

#include <algorithm>
#include <cmath>

#include "UnitsWithin.h"
#include "quorvel/core/DateText.h"

namespace quorvel {
namespace {

constexpr double kSecondsPerHour = 3600.0;
// The wait before a reset window's rate is shown: the larger of these.
constexpr Seconds kShortestWait{15 * 60.0};
constexpr double kShortestShare = 0.05;

// Whole units left of a projected level: rounded down, with room for the last bits of the
// arithmetic so that a level of exactly 12 is not read as 11.
std::int64_t wholeUnits(double level) {
  return static_cast<std::int64_t>(std::max(0.0, std::floor(level + 1e-6)));
}

// The projections below keep levels in unit-seconds (units times the span the rate is
// measured over), so that whole units over whole seconds compare exactly: a pool that runs
// out exactly at its reset is not reported empty through a rounding error.

std::optional<Pace> windowPace(const Pool& pool, Instant now) {
  const std::optional<Window> window = pool.window(now);
  if (!window) return std::nullopt;
  const double last = std::min(now.reference(), std::nextafter(window->end.reference(), -HUGE_VAL));
  const std::int64_t used = detail::unitsWithin(pool.uses, window->start.reference(), last);
  if (used <= 0) return std::nullopt;

  const double elapsed = (now - window->start).count();
  const auto units = static_cast<double>(used);
  const double left = static_cast<double>(pool.capacity) - units;
  const double toReset = (window->end - now).count();
  const double wait =
      std::max(kShortestWait.count(), kShortestShare * (window->end - window->start).count());
  if (left > 0.0 && elapsed < wait) return std::nullopt;
  Pace pace;
  pace.unitsPerHour = units / std::max(elapsed, 1.0) * kSecondsPerHour;
  pace.spanEnd = window->end;
  if (left <= 0.0) {
    pace.empty = now;
  } else if (left * elapsed < units * toReset) {
    pace.empty = now + Seconds{left * elapsed / units};
  } else if (left * elapsed == units * toReset) {
    // Spent exactly at the reset: it runs out then, not "0 left".
    pace.empty = window->end;
  } else {
    pace.lowest = wholeUnits((left * elapsed - units * toReset) / elapsed);
  }
  return pace;
}

std::optional<Pace> rollingPace(const Pool& pool, const Balance& balance, Instant now) {
  if (balance.used <= 0) return std::nullopt;

  const double span = kRollingSpan.count();
  const auto units = static_cast<double>(balance.used);
  const Instant end = now + kRollingSpan;
  Pace pace;
  pace.unitsPerHour = units / span * kSecondsPerHour;
  pace.span = PaceSpan::nextFiveHours;
  pace.spanEnd = end;
  double level = (static_cast<double>(pool.capacity) - units) * span;
  if (level <= 0.0) {
    pace.empty = now;
    return pace;
  }
  // The level falls steadily between returns and jumps at each; its lowest points come just
  // before a return and at the end. A level that touches 0 exactly as units come back runs
  // out then.
  double lowest = level;
  Instant from = now;
  const auto fall = [&](Instant to) {
    const double spent = units * (to - from).count();
    if (level < spent) {
      pace.empty = from + Seconds{level / units};
      return false;
    }
    if (level == spent) {
      pace.empty = to;
      return false;
    }
    level -= spent;
    lowest = std::min(lowest, level);
    from = to;
    return true;
  };
  for (const Release& release : balance.releases) {
    if (!fall(release.at)) return pace;
    level += static_cast<double>(release.units) * span;
  }
  if (!fall(end)) return pace;
  pace.lowest = wholeUnits(lowest / span);
  return pace;
}

}  // namespace

std::optional<Pace> pace(const Pool& pool, Instant now) {
  return pool.rule == ResetRule::rolling ? rollingPace(pool, pool.balance(now), now)
                                         : windowPace(pool, now);
}

std::optional<Pace> pace(const Pool& pool, const Balance& balance, Instant now) {
  return pool.rule == ResetRule::rolling ? rollingPace(pool, balance, now) : windowPace(pool, now);
}

std::string paceText(const std::optional<Pace>& pace, Instant now, std::string_view zoneID) {
  if (!pace) return {};
  if (pace->empty) {
    if (*pace->empty <= now) return {};
    return "At this pace: empty at " + whenText(*pace->empty, now, zoneID);
  }
  const std::string lowest = std::to_string(pace->lowest);
  if (pace->span == PaceSpan::nextFiveHours) return "At this pace: at least " + lowest + " left";
  return "At this pace: " + lowest + " left at reset";
}

}  // namespace quorvel
