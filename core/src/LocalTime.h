#pragma once

// Private helpers shared by the calendar arithmetic and the date text: the zone of a pool
// and the conversion of instants to whole seconds of the time-zone library.

#include <date/tz.h>

#include <chrono>
#include <cmath>
#include <string_view>

#include "quorvel/core/Instant.h"

namespace quorvel::detail {

using SysSeconds = date::sys_seconds;
using LocalSeconds = date::local_seconds;

// Keeps every instant within years the civil types of the library can hold (about
// ±25,000 years around 1970), so that no conversion overflows.
inline constexpr double kMaxUnixSeconds = 8.0e11;

// The whole second containing `t`, clamped to the range above; not-a-number reads as the
// reference date.
inline SysSeconds floorSeconds(Instant t) {
  double unix = t.unix();
  if (std::isnan(unix)) unix = Instant::kUnixOffset;
  unix = std::floor(std::fmax(-kMaxUnixSeconds, std::fmin(kMaxUnixSeconds, unix)));
  return SysSeconds{std::chrono::seconds{static_cast<long long>(unix)}};
}

inline Instant instantOf(SysSeconds s) {
  return Instant::fromUnix(static_cast<double>(s.time_since_epoch().count()));
}

// The zone named `zoneID`, or UTC when the database does not know it (validated pools
// always name a known zone); null only when the database cannot be read at all, which
// callers treat as UTC.
inline const date::time_zone* zoneFor(std::string_view zoneID) {
  try {
    return date::locate_zone(zoneID);
  } catch (const std::exception&) {
  }
  try {
    return date::locate_zone("UTC");
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The offset from UTC in force at `s`.
inline std::chrono::seconds offsetAt(const date::time_zone* zone, SysSeconds s) {
  return zone ? zone->get_info(s).offset : std::chrono::seconds{0};
}

inline LocalSeconds localSeconds(const date::time_zone* zone, SysSeconds s) {
  return LocalSeconds{s.time_since_epoch() + offsetAt(zone, s)};
}

}  // namespace quorvel::detail
