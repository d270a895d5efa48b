// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Usage over time: the units a pool used per calendar day and per reset window, for the
// usage chart, and the chart's one-line summary.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Pool.h"

namespace quorvel {

// A date of the pool's calendar.
struct CivilDate {
  int year = 0;
  int month = 0;  // 1…12
  int day = 0;    // 1…31

  friend constexpr auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// The units used in one span of the pool's calendar.
struct UsageBucket {
  Window span;      // half-open, as the windows are
  CivilDate first;  // the date of the span's first instant, in the pool's zone
  std::int64_t units = 0;

  friend bool operator==(const UsageBucket&, const UsageBucket&) = default;
};

// The units used on each of the last `days` calendar days of the pool's zone, oldest first,
// the last one being the day that contains `now`. A day is its calendar day in that zone, so
// it lasts 23 or 25 hours across a daylight-saving change; a day the zone skipped entirely
// is passed over. Entries after `now` are not counted yet, as in the balance.
//
//   America/New_York, now 2026-03-09 12:00 local, days 3:
//     Mar 7 [05:00Z, +24 h), Mar 8 [05:00Z, +23 h: clocks move forward), Mar 9 [04:00Z, …)
std::vector<UsageBucket> dailyUsage(const Pool& pool, Instant now, int days);

// The units used in each of the last `windows` reset windows, oldest first, the last one
// being the window that contains `now`. The windows are the rule's own (a calendar month,
// the span between two anniversaries); an activation-anchored pool has none before its
// activation, so fewer may come back. Empty for `rolling`, which has no windows.
//
//   month, Europe/Berlin, now 2026-12-17, windows 2:
//     Nov [2026-10-31T23:00Z, 2026-11-30T23:00Z), Dec [2026-11-30T23:00Z, 2026-12-31T23:00Z)
std::vector<UsageBucket> windowUsage(const Pool& pool, Instant now, int windows);

// "Dec 3", "Mar 10, 2025": the short date, with the year when it is not `thisYear`.
std::string shortDate(CivilDate date, int thisYear);

// The chart's one-line summary for screen readers, counting every bucket. The busiest bucket
// is named by its first date (the latest of equals); `thisYear` decides when dates show a
// year.
//
//   days:    "30 days: 412 units, most on Dec 3 (58)", "30 days: no units used"
//   windows: "12 windows: 412 units, most in the one from Dec 3 (58)"
//   months:  "12 months: 412 units, most in Dec 2026 (58)"
enum class UsageSpan { days, windows, months };
std::string usageSummary(const std::vector<UsageBucket>& buckets, UsageSpan span, int thisYear);

}  // namespace quorvel
