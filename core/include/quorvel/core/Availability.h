// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Pool.h"

namespace quorvel {

// The first instant from `now` on at which `pool` has at least `units` remaining, following
// its schedule of returns and resets; `now` itself when it has them already. Nothing when it
// never will: more units than the capacity. Entries dated after `now` count from their
// instant, so a later one may push the answer past the return that would otherwise do.
//
//   capacity 10, rolling, 4 units at 09:00 and 6 at 10:00; at 11:00 nothing remains:
//   availableAt(pool, 3, 11:00) == 14:00 (the 4 units return), 7 units → 15:00.
std::optional<Instant> availableAt(const Pool& pool, std::int64_t units, Instant now);

}  // namespace quorvel
