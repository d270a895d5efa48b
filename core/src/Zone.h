// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One time zone of the system's database, read from its own file when first asked for.
// Looking a zone up this way costs one file read; listing the whole database (which the
// zone list needs) costs a stat of every file in it, too slow for a command that a status bar
// runs every few seconds.

#include <date/tz.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::detail {

class Zone {
 public:
  // The zone named `zoneID` (a zone or a link of the database), or null when the database has
  // no such zone. Zones are read once per process and kept; any thread may ask.
  static const Zone* find(std::string_view zoneID);

  // The offset in force at `s`, with the span it holds for.
  date::sys_info get_info(date::sys_seconds s) const;

  // Whether the wall time `local` occurs once (`first`), twice (`first` the earlier, `second`
  // the later) or not at all (`first` the span before the gap, `second` the span after it).
  date::local_info get_info(date::local_seconds local) const;

  struct Change {
    date::sys_seconds at;  // the first instant of the span
    std::chrono::seconds offset;
    bool daylight;
  };

  explicit Zone(std::vector<Change> changes) : changes_(std::move(changes)) {}

 private:
  date::sys_info span(std::size_t index) const;

  std::vector<Change> changes_;  // ascending; the first one opens at the beginning of time
};

}  // namespace quorvel::detail
