// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "quorvel/core/Instant.h"

namespace quorvel::cli {

// A wake-up at an instant of the system clock, as a descriptor to poll. The kernel cancels it
// when the clock is set, and a resume from suspend finds it due, so a clock that jumps is
// noticed at once.
class ClockAlarm {
 public:
  ClockAlarm();
  ~ClockAlarm();
  ClockAlarm(const ClockAlarm&) = delete;
  ClockAlarm& operator=(const ClockAlarm&) = delete;

  int descriptor() const { return fd_; }

  // At `when`, or never.
  void set(std::optional<Instant> when);

  // Takes the wake-up (or the notice that the clock was set).
  void take();

 private:
  int fd_;
};

}  // namespace quorvel::cli
