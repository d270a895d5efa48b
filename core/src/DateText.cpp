// SPDX-License-Identifier: GPL-3.0-or-later
// The texts with which instants and spans are shown.

#include "quorvel/core/DateText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "LocalTime.h"

namespace quorvel {
namespace {

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Minutes from `from` to `to`, rounded up; spans beyond a million years are clamped and
// a span that is not a number counts as none.
std::int64_t minutesUntil(Instant from, Instant to) {
  const double minutes = std::ceil((to - from).count() / 60.0);
  if (std::isnan(minutes)) return 0;
  constexpr double kLimit = 1.0e12;
  return static_cast<std::int64_t>(std::fmax(-kLimit, std::fmin(kLimit, minutes)));
}

constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMinutesPerDay = 24 * kMinutesPerHour;

// The largest unit a countdown shows: minutes below an hour, hours and minutes below a day,
// then days.
enum class CountdownUnit { minutes, hours, days };

constexpr CountdownUnit countdownUnit(std::int64_t minutes) {
  if (minutes < kMinutesPerHour) return CountdownUnit::minutes;
  if (minutes < kMinutesPerDay) return CountdownUnit::hours;
  return CountdownUnit::days;
}

// printf-style formatting into a short text.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  char buffer[96];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return length > 0 ? std::string(buffer, std::min<std::size_t>(length, sizeof buffer - 1))
                    : std::string();
}

}  // namespace

namespace {

// The wall-clock reading of `at` in the zone; an unknown zone reads as UTC.
detail::LocalSeconds wallClock(Instant at, std::string_view zoneID) {
  const detail::SysSeconds whole = detail::floorSeconds(at);
  try {
    return detail::localSeconds(detail::zoneFor(zoneID), whole);
  } catch (const std::exception&) {
    return detail::localSeconds(nullptr, whole);
  }
}

std::string clockOf(detail::LocalSeconds local) {
  const date::hh_mm_ss time{local - date::floor<date::days>(local)};
  const int hour = static_cast<int>(time.hours().count());
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  return formatted("%d:%02d %s", hour12, static_cast<int>(time.minutes().count()),
                   hour < 12 ? "AM" : "PM");
}

std::string dateOf(detail::LocalSeconds local) {
  const date::year_month_day ymd{date::floor<date::days>(local)};
  const int year = static_cast<int>(ymd.year());
  // Years are written as years of the era, at least four digits: 1 BC is "0001".
  const int yearOfEra = year > 0 ? year : 1 - year;
  return formatted("%s %u, %04d \u00B7 ", kMonths[static_cast<unsigned>(ymd.month()) - 1],
                   static_cast<unsigned>(ymd.day()), yearOfEra) +
         clockOf(local);
}

}  // namespace

std::string dateText(Instant at, std::string_view zoneID) {
  return dateOf(wallClock(at, zoneID));
}

std::string clockText(Instant at, std::string_view zoneID) {
  return clockOf(wallClock(at, zoneID));
}

std::string whenText(Instant at, Instant now, std::string_view zoneID) {
  const detail::LocalSeconds local = wallClock(at, zoneID);
  const bool sameDay =
      date::floor<date::days>(local) == date::floor<date::days>(wallClock(now, zoneID));
  return sameDay ? clockOf(local) : dateOf(local);
}

std::string menuCountdown(Instant from, Instant to) {
  const auto minutes = static_cast<long long>(std::max<std::int64_t>(minutesUntil(from, to), 1));
  switch (countdownUnit(minutes)) {
    case CountdownUnit::minutes:
      return formatted("%lldm", minutes);
    case CountdownUnit::hours:
      return formatted("%lldh %lldm", minutes / kMinutesPerHour, minutes % kMinutesPerHour);
    case CountdownUnit::days:
      break;
  }
  return formatted("%lldd", minutes / kMinutesPerDay);
}

std::string countdownText(std::optional<Instant> next, Instant at) {
  if (!next) return "No active usage";
  const auto minutes = static_cast<long long>(std::max<std::int64_t>(minutesUntil(at, *next), 1));
  switch (countdownUnit(minutes)) {
    case CountdownUnit::minutes:
      return formatted("%lldm", minutes);
    case CountdownUnit::hours:
      return formatted("%lldh %02lldm", minutes / kMinutesPerHour, minutes % kMinutesPerHour);
    case CountdownUnit::days:
      break;
  }
  return formatted("%lldd %lldh", minutes / kMinutesPerDay,
                   minutes % kMinutesPerDay / kMinutesPerHour);
}

}  // namespace quorvel
