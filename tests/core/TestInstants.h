// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <date/date.h>

#include "quorvel/core/Instant.h"

namespace quorvel {

// An instant given in UTC, seconds possibly fractional.
inline Instant utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, double s = 0.0) {
  const auto day = date::sys_days{date::year{y} / m / d};
  const double whole = static_cast<double>(day.time_since_epoch().count()) * 86400.0;
  return Instant::fromUnix(whole + h * 3600.0 + mi * 60.0 + s);
}

}  // namespace quorvel
