// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar arithmetic of the reset windows, in the Gregorian calendar of each pool's zone.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "LocalTime.h"
#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

using date::local_days;
using detail::LocalSeconds;
using detail::SysSeconds;
using std::chrono::hours;
using std::chrono::seconds;

// Year numbers the civil types hold with room for stepping a year either way.
constexpr std::int64_t kMaxYear = 30000;

date::local_info infoAt(const detail::Zone* zone, LocalSeconds local) {
  if (zone) return zone->get_info(local);
  date::local_info utc{};
  utc.result = date::local_info::unique;
  return utc;
}

struct Civil {
  local_days day;
  seconds timeOfDay;
};

Civil civil(const detail::Zone* zone, Instant t) {
  const LocalSeconds local = detail::localSeconds(zone, detail::floorSeconds(t));
  const local_days day = date::floor<date::days>(local);
  return {day, local - day};
}

// The first instant whose wall time is `local` or later: `local` itself when it exists
// (its first occurrence when repeated), else the end of the gap that swallows it.
SysSeconds firstAtOrAfter(const detail::Zone* zone, LocalSeconds local) {
  const date::local_info info = infoAt(zone, local);
  if (info.result == date::local_info::nonexistent) return info.second.begin;
  return SysSeconds{local.time_since_epoch() - info.first.offset};
}

// Start of the day `day`, or of the first later day that exists when `day` was skipped.
SysSeconds startOfDay(const detail::Zone* zone, local_days day) {
  return firstAtOrAfter(zone, LocalSeconds{day.time_since_epoch()});
}

// Whether any instant has `day` as its date.
bool dayExists(const detail::Zone* zone, local_days day) {
  const SysSeconds start = startOfDay(zone, day);
  return date::floor<date::days>(detail::localSeconds(zone, start)) == day;
}

// The first instant strictly after `after` whose wall time is `wanted` on `day`, if any.
std::optional<SysSeconds> occurrenceAfter(const detail::Zone* zone, local_days day, seconds wanted,
                                          SysSeconds after) {
  LocalSeconds local{day.time_since_epoch() + wanted};
  date::local_info info = infoAt(zone, local);
  // A wall time is unique, nonexistent (skipped by a jump forward) or ambiguous (repeated
  // by a fall back). A skipped time moves on by whole hours to the first that exists, so
  // minutes and seconds stay as wanted (02:30 in a 02:00→03:00 jump is 03:30); a repeated
  // time takes its first occurrence, the second only when the first is not after `after`.
  for (int step = 0; info.result == date::local_info::nonexistent && step < 48; ++step) {
    local += hours{1};
    info = infoAt(zone, local);
  }
  if (info.result == date::local_info::nonexistent)
    return info.second.begin > after ? std::optional{info.second.begin} : std::nullopt;
  const SysSeconds first{local.time_since_epoch() - info.first.offset};
  if (first > after) return first;
  if (info.result == date::local_info::ambiguous) {
    const SysSeconds second{local.time_since_epoch() - info.second.offset};
    if (second > after) return second;
  }
  return std::nullopt;
}

// The first instant strictly after `after` whose wall time is `wanted`, searching forward
// day by day and passing over days the zone skipped entirely.
SysSeconds nextMatching(const detail::Zone* zone, SysSeconds after, seconds wanted) {
  local_days day = date::floor<date::days>(detail::localSeconds(zone, after));
  for (int i = 0; i < 8; ++i, day += date::days{1}) {
    if (!dayExists(zone, day)) continue;
    if (auto found = occurrenceAfter(zone, day, wanted, after)) return *found;
  }
  return after + seconds{1};
}

// Running month index: year × 12 + (month − 1), with floor division back.
struct YearMonth {
  std::int64_t year;
  std::int64_t month;  // 1…12

  std::int64_t index() const { return year * 12 + (month - 1); }
  static YearMonth fromIndex(std::int64_t index) {
    std::int64_t year = index / 12;
    std::int64_t rem = index % 12;
    if (rem < 0) {
      rem += 12;
      --year;
    }
    return {year, rem + 1};
  }
  YearMonth plus(std::int64_t months) const { return fromIndex(index() + months); }
};

YearMonth yearMonthOf(const detail::Zone* zone, Instant t) {
  const date::year_month_day ymd{civil(zone, t).day};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())};
}

SysSeconds anniversaryIn(const detail::Zone* zone, Instant activated, YearMonth ym) {
  const Civil anchor = civil(zone, activated);
  const unsigned anchorDay = static_cast<unsigned>(date::year_month_day{anchor.day}.day());

  const std::int64_t clampedYear = std::clamp(ym.year, -kMaxYear, kMaxYear);
  const date::year year{static_cast<int>(clampedYear)};
  const date::month month{static_cast<unsigned>(std::clamp<std::int64_t>(ym.month, 1, 12))};
  const unsigned lastDay = static_cast<unsigned>((year / month / date::last).day());
  const local_days day{year / month / date::day{std::min(anchorDay, lastDay)}};

  // One second before the start of the day, so that an anchor at 00:00:00 gives the start
  // of the day itself, also when that day begins later than midnight.
  const SysSeconds start = startOfDay(zone, day);
  return nextMatching(zone, start - seconds{1}, anchor.timeOfDay);
}

Window calendarDay(const detail::Zone* zone, Instant t) {
  const local_days day = civil(zone, t).day;
  return {detail::instantOf(startOfDay(zone, day)),
          detail::instantOf(startOfDay(zone, day + date::days{1}))};
}

Window calendarMonth(const detail::Zone* zone, Instant t) {
  const date::year_month_day ymd{civil(zone, t).day};
  const date::year_month first = ymd.year() / ymd.month();
  const date::year_month next = first + date::months{1};
  return {detail::instantOf(startOfDay(zone, local_days{first / 1})),
          detail::instantOf(startOfDay(zone, local_days{next / 1}))};
}

std::optional<Window> windowIn(const Pool& pool, const detail::Zone* zone, Instant t) {
  Window window;
  switch (pool.rule) {
    case ResetRule::rolling:
      return std::nullopt;
    case ResetRule::day:
      return calendarDay(zone, t);
    case ResetRule::month:
      return calendarMonth(zone, t);
    case ResetRule::subscriptionMonth:
    case ResetRule::anniversary: {
      const YearMonth ofT = yearMonthOf(zone, t);
      const std::int64_t step = pool.rule == ResetRule::anniversary ? 12 : 1;
      const YearMonth here = pool.rule == ResetRule::anniversary
                                 ? YearMonth{ofT.year, yearMonthOf(zone, pool.activated).month}
                                 : ofT;
      const Instant current = detail::instantOf(anniversaryIn(zone, pool.activated, here));
      if (t < current) {
        window = {detail::instantOf(anniversaryIn(zone, pool.activated, here.plus(-step))),
                  current};
      } else {
        window = {current, detail::instantOf(anniversaryIn(zone, pool.activated, here.plus(step)))};
      }
      break;
    }
  }
  // Nothing is counted before the activation, and the first window opens at it.
  if (t < pool.activated) return Window{pool.activated, pool.activated};
  if (pool.activated > window.start) window.start = pool.activated;
  return window;
}

}  // namespace

Instant Pool::anniversaryInstant(std::int64_t year, std::int64_t month) const {
  // A month outside 1…12 counts on from January of `year`; both are kept within the
  // years the calendar can place.
  const YearMonth ym = YearMonth{std::clamp(year, -kMaxYear, kMaxYear), 1}.plus(
      std::clamp<std::int64_t>(month, -1200, 1200) - 1);
  try {
    return detail::instantOf(anniversaryIn(detail::zoneFor(zoneID), activated, ym));
  } catch (const std::exception&) {
    return detail::instantOf(anniversaryIn(nullptr, activated, ym));
  }
}

std::optional<Window> Pool::window(Instant t) const {
  try {
    return windowIn(*this, detail::zoneFor(zoneID), t);
  } catch (const std::exception&) {
    return windowIn(*this, nullptr, t);
  }
}

}  // namespace quorvel
