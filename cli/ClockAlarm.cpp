// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClockAlarm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace quorvel::cli {

ClockAlarm::ClockAlarm() : fd_(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {}

ClockAlarm::~ClockAlarm() {
  if (fd_ != -1) ::close(fd_);
}

// With no instant the spec stays all zero, which disarms the timer; an instant at or before the
// epoch becomes 1 ns instead, since a zero value would disarm rather than fire at once.
void ClockAlarm::set(std::optional<Instant> when) {
  itimerspec spec{};
  if (when) {
    const double unix = std::max(when->unix(), 1e-9);
    const double whole = std::floor(unix);
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    // Nanoseconds round up so the wake never comes early: 10.0000000004 gives 10 s and 1 ns.
    spec.it_value.tv_nsec =
        std::clamp(static_cast<long>(std::ceil((unix - whole) * 1e9)), 0L, 999'999'999L);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

// Loops only while the read is interrupted.
void ClockAlarm::take() {
  std::uint64_t count = 0;
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace quorvel::cli
