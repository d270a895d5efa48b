// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "quorvel/store/Clock.h"

namespace quorvel::testing {

// A clock that only moves when a test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant at = Instant{}) : at_(at) {}
  Instant now() const override { return at_; }
  void set(Instant at) { at_ = at; }
  void advance(Seconds by) { at_ = at_ + by; }

 private:
  Instant at_;
};

}  // namespace quorvel::testing
