// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quorvel/core/Instant.h"

namespace quorvel {

// Units that come back at one instant.
struct Release {
  Instant at;
  std::int64_t units = 0;

  friend bool operator==(const Release&, const Release&) = default;
};

// A pool's state at one instant; computed on demand, never stored.
struct Balance {
  std::int64_t used = 0;       // not capped: may exceed the capacity
  std::int64_t remaining = 0;  // capacity - used, never below 0
  std::optional<Instant> next;
  std::vector<Release> releases;  // ascending by `at`

  friend bool operator==(const Balance&, const Balance&) = default;
};

}  // namespace quorvel
