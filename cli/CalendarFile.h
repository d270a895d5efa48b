// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"

namespace quorvel::cli {

// An iCalendar file (RFC 5545) of what happens to `pools` after `from` up to and including
// `to`: each window reset (with the units it gives back) and each pending return of a rolling
// pool. Events are instants in the pool's zone, with a VTIMEZONE built from the zone database;
// an instant that a fall back repeats and that lies in the later pass is written in UTC,
// since a wall time there reads as the earlier one. Each event's UID is made of its kind, its
// whole second and the pool's id, so that importing a newer file updates an event instead of
// adding it again:
//
//   UID:reset-1761433200-0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E@quorvel.invalid
//
// `stamp` is when the file was made (DTSTAMP).
std::string calendarFile(const std::vector<const Pool*>& pools, Instant from, Instant to,
                         Instant stamp);

}  // namespace quorvel::cli
