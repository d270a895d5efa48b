// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/Instant.h"

namespace quorvel {

// True when the time-zone database knows the identifier (zones and links).
bool isKnownZone(std::string_view zoneID);

// The system's current zone identifier. Honours TZ as the C library does (a zone name,
// optionally with a leading ':'), then /etc/localtime, then "UTC".
std::string currentZoneID();

// Every known identifier plus `chosen` and "UTC", each once, in code-point order.
std::vector<std::string> zoneList(std::string_view chosen);

// The offset from UTC that the wall time `wall` (seconds since 1970-01-01T00:00 on the wall
// clock of `zoneID`) is read with, or nothing for an unknown zone. A wall time that a fall
// back repeats takes the offset of its first occurrence; one that a jump forward skips takes
// the offset in force before the jump, so that it moves on by the jump. In Europe/Berlin:
//
//   2025-03-30T02:30 (skipped)   +01:00, which reads as 03:30 summer time
//   2025-10-26T02:30 (repeated)  +02:00, the first of the two
std::optional<std::chrono::seconds> wallTimeOffset(std::string_view zoneID, std::int64_t wall);

// A change of a zone's offset from UTC: from `at` on, `after` is in force instead of `before`.
struct OffsetChange {
  Instant at;
  std::chrono::seconds before{0};
  std::chrono::seconds after{0};
  bool daylight = false;  // `after` is summer time

  friend bool operator==(const OffsetChange&, const OffsetChange&) = default;
};

// The offset in force at `from`, as the change that began it, then every change after it up
// to and including `to`; nothing for an unknown zone. An offset in force since before 1970
// (or before `from`, when that is earlier) is dated from then, with `before` equal to
// `after`: a calendar program needs a date it can place, not the beginning of the database.
// In Europe/Berlin from 2025-06-01 to 2025-12-31:
//
//   2025-03-30T01:00:00Z  +01:00 → +02:00  daylight
//   2025-10-26T01:00:00Z  +02:00 → +01:00
std::vector<OffsetChange> offsetChanges(std::string_view zoneID, Instant from, Instant to);

}  // namespace quorvel
