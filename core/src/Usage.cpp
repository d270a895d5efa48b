// SPDX-License-Identifier: GPL-3.0-or-later
// Usage per calendar day and per reset window, and the chart's summary.

#include "quorvel/core/Usage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include "LocalTime.h"

namespace quorvel {
namespace {

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The first instant of a window lies in its own first day: a skipped midnight only moves the
// start to the first wall time that exists.
CivilDate dateOf(const detail::Zone* zone, Instant t) {
  const auto local = detail::localSeconds(zone, detail::floorSeconds(t));
  const date::year_month_day ymd{date::floor<date::days>(local)};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

CivilDate dateIn(std::string_view zoneID, Instant t) {
  try {
    return dateOf(detail::zoneFor(zoneID), t);
  } catch (const std::exception&) {
    return dateOf(nullptr, t);
  }
}

// The last `count` windows of `calendar` up to the one holding `now`, oldest first. Each
// earlier window is the one holding the second before the later one starts, so the rule's
// own arithmetic decides every boundary.
std::vector<UsageBucket> lastWindows(const Pool& calendar, Instant now, int count) {
  std::vector<UsageBucket> buckets;
  if (count <= 0) return buckets;
  std::optional<Window> window = calendar.window(now);
  while (window && window->start < window->end && std::ssize(buckets) < count) {
    buckets.push_back({*window, dateIn(calendar.zoneID, window->start), 0});
    window = calendar.window(window->start - Seconds{1.0});
  }
  std::reverse(buckets.begin(), buckets.end());
  return buckets;
}

std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return std::numeric_limits<std::int64_t>::max();
}

// One pass over the entries, each placed by a binary search over the window starts.
void count(std::vector<UsageBucket>& buckets, const std::vector<Use>& uses, Instant now) {
  if (buckets.empty()) return;
  std::vector<double> starts;
  starts.reserve(buckets.size());
  for (const UsageBucket& bucket : buckets) starts.push_back(bucket.span.start.reference());
  const double first = starts.front();
  const double end = buckets.back().span.end.reference();
  const double last = now.reference();
  for (const Use& use : uses) {
    const double at = use.at.reference();
    // Written so that an instant that is not a number is never counted.
    if (!(at >= first && at < end && at <= last)) continue;
    const auto index = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
    UsageBucket& bucket = buckets[static_cast<std::size_t>(index)];
    if (bucket.span.contains(use.at)) bucket.units = plus(bucket.units, use.units);
  }
}

// A pool with the calendar of `pool` and no entries, whose windows are `rule`'s.
Pool calendarOf(const Pool& pool, ResetRule rule) {
  Pool calendar;
  calendar.rule = rule;
  calendar.zoneID = pool.zoneID;
  calendar.activated = pool.activated;
  return calendar;
}

// Plain digits, as every other figure of the app: "17967557".
std::string unitsText(std::int64_t units) {
  return std::to_string(units);
}

}  // namespace

std::vector<UsageBucket> dailyUsage(const Pool& pool, Instant now, int days) {
  auto buckets = lastWindows(calendarOf(pool, ResetRule::day), now, days);
  count(buckets, pool.uses, now);
  return buckets;
}

std::vector<UsageBucket> windowUsage(const Pool& pool, Instant now, int windows) {
  if (pool.rule == ResetRule::rolling) return {};
  auto buckets = lastWindows(calendarOf(pool, pool.rule), now, windows);
  count(buckets, pool.uses, now);
  return buckets;
}

std::string shortDate(CivilDate date, int thisYear) {
  std::string text = kMonths[static_cast<std::size_t>(std::clamp(date.month, 1, 12) - 1)];
  text += ' ';
  text += std::to_string(date.day);
  if (date.year != thisYear) text += ", " + std::to_string(date.year);
  return text;
}

std::string usageSummary(const std::vector<UsageBucket>& buckets, UsageSpan span, int thisYear) {
  std::string text = std::to_string(buckets.size());
  switch (span) {
    case UsageSpan::days:
      text += buckets.size() == 1 ? " day: " : " days: ";
      break;
    case UsageSpan::windows:
      text += buckets.size() == 1 ? " window: " : " windows: ";
      break;
    case UsageSpan::months:
      text += buckets.size() == 1 ? " month: " : " months: ";
      break;
  }
  std::int64_t total = 0;
  const UsageBucket* most = nullptr;
  for (const UsageBucket& bucket : buckets) {
    total = plus(total, bucket.units);
    if (bucket.units > 0 && (!most || bucket.units >= most->units)) most = &bucket;
  }
  if (!most) return text + "no units used";
  text += unitsText(total) + (total == 1 ? " unit, most " : " units, most ");
  switch (span) {
    case UsageSpan::days:
      text += "on " + shortDate(most->first, thisYear);
      break;
    case UsageSpan::windows:
      text += "in the one from " + shortDate(most->first, thisYear);
      break;
    case UsageSpan::months:
      text += std::string("in ") + kMonths[static_cast<std::size_t>(most->first.month - 1)] + " " +
              std::to_string(most->first.year);
      break;
  }
  return text + " (" + unitsText(most->units) + ")";
}

}  // namespace quorvel
