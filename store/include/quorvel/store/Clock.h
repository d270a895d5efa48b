// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "quorvel/core/Instant.h"

namespace quorvel {

// The present instant. The store asks it whenever it needs "now"; tests replace it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The system clock: the one place the process reads the time of day.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
};

}  // namespace quorvel
