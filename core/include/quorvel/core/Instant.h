// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cmath>
#include <compare>

namespace quorvel {

// Seconds as a double, the unit in which spans between instants are measured.
using Seconds = std::chrono::duration<double>;

// An absolute point in time: seconds since 2001-01-01T00:00:00Z, negative before it,
// with the fraction kept. Converts exactly to and from the number in the library file.
//
//   Instant::fromReference(0.0)        // 2001-01-01T00:00:00Z
//   Instant::fromReference(-86400.5)   // 1999-12-31T00:00:00Z minus half a second
//   Instant::fromUnix(978307200.0)     // 2001-01-01T00:00:00Z again
class Instant {
 public:
  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kUnixOffset = 978307200.0;

  constexpr Instant() = default;

  static constexpr Instant fromReference(double seconds) { return Instant(seconds); }
  static constexpr Instant fromUnix(double unixSeconds) {
    return Instant(unixSeconds - kUnixOffset);
  }

  // The number stored in the file.
  constexpr double reference() const { return seconds_; }
  // Rounded to the nearest double: near a whole second it may cross it, so calendar code
  // floors `reference()` instead.
  constexpr double unix() const { return seconds_ + kUnixOffset; }
  bool isFinite() const { return std::isfinite(seconds_); }

  friend constexpr Instant operator+(Instant a, Seconds d) {
    return Instant(a.seconds_ + d.count());
  }
  friend constexpr Instant operator-(Instant a, Seconds d) {
    return Instant(a.seconds_ - d.count());
  }
  friend constexpr Seconds operator-(Instant a, Instant b) {
    return Seconds(a.seconds_ - b.seconds_);
  }

  friend constexpr auto operator<=>(Instant, Instant) = default;
  friend constexpr bool operator==(Instant, Instant) = default;

 private:
  constexpr explicit Instant(double seconds) : seconds_(seconds) {}
  double seconds_ = 0.0;
};

// The instants an entry, an activation or a typed instant may name: from
// 0001-01-01T00:00:00Z up to, not including, 10000-01-01T00:00:00Z. Each one is written as a
// date with a four-digit year and reads back; beyond them dates would need other forms.
//
//   isWithinCalendar(Instant::fromReference(0.0))      // true: 2001-01-01
//   isWithinCalendar(Instant::fromReference(1e308))    // false
inline constexpr Instant kEarliestInstant = Instant::fromReference(-63'113'904'000.0);
inline constexpr Instant kEndOfInstants = Instant::fromReference(252'423'993'600.0);
constexpr bool isWithinCalendar(Instant at) {
  return kEarliestInstant <= at && at < kEndOfInstants;
}

// Half-open span of time: start <= x < end, with start never after end.
struct Window {
  Instant start;
  Instant end;

  constexpr bool contains(Instant x) const { return start <= x && x < end; }
  friend constexpr bool operator==(const Window&, const Window&) = default;
};

}  // namespace quorvel
