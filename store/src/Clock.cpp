// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/Clock.h"

#include <chrono>

namespace quorvel {

// Reads the system clock as seconds since the Unix epoch, keeping the fraction of a second.
Instant SystemClock::now() const {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Instant::fromUnix(std::chrono::duration<double>(sinceEpoch).count());
}

}  // namespace quorvel
