// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Private helpers shared by the calendar arithmetic and the date text: the zone of a pool
// and the conversion of instants to whole seconds of the time-zone library.

#include <date/tz.h>

#include <chrono>
#include <cmath>
#include <string_view>

#include "Zone.h"
#include "quorvel/core/Instant.h"

namespace quorvel::detail {

using SysSeconds = date::sys_seconds;
using LocalSeconds = date::local_seconds;

// Keeps every instant within years the civil types of the library can hold (about
// ±25,000 years around 1970), so that no conversion overflows.
inline constexpr double kMaxReferenceSeconds = 8.0e11;

// Seconds between 1970-01-01 and 2001-01-01, as a whole number.
inline constexpr std::chrono::seconds kReferenceSinceUnix{978'307'200};

// The whole second containing `t`, clamped to the range above; not-a-number reads as the
// reference date. The floor is taken on the file's own number: adding the Unix offset first
// would round away the last bits of an instant just below a whole second (688940999.9999999
// would become 688941000 and land in the next window).
inline SysSeconds floorSeconds(Instant t) {
  double seconds = t.reference();
  if (std::isnan(seconds)) seconds = 0.0;
  seconds = std::floor(std::fmax(-kMaxReferenceSeconds, std::fmin(kMaxReferenceSeconds, seconds)));
  return SysSeconds{std::chrono::seconds{static_cast<long long>(seconds)} + kReferenceSinceUnix};
}

// Exact for every whole second the calendar produces.
inline Instant instantOf(SysSeconds s) {
  const auto reference = s.time_since_epoch() - kReferenceSinceUnix;
  return Instant::fromReference(static_cast<double>(reference.count()));
}

// The zone named `zoneID`, or UTC when the database does not know it (validated pools
// always name a known zone); null only when the database cannot be read at all, which
// callers treat as UTC.
inline const Zone* zoneFor(std::string_view zoneID) {
  if (const Zone* zone = Zone::find(zoneID)) return zone;
  return Zone::find("UTC");
}

// The offset from UTC in force at `s`.
inline std::chrono::seconds offsetAt(const Zone* zone, SysSeconds s) {
  return zone ? zone->get_info(s).offset : std::chrono::seconds{0};
}

inline LocalSeconds localSeconds(const Zone* zone, SysSeconds s) {
  return LocalSeconds{s.time_since_epoch() + offsetAt(zone, s)};
}

}  // namespace quorvel::detail
