// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "quorvel/core/Instant.h"
#include "quorvel/store/Clock.h"

namespace quorvel {

// How often the views that tick (the menu panel, the pool manager) redraw while visible.
inline constexpr Seconds kViewPeriod{15.0};

// The latest whole multiple of `period` since 2001-01-01T00:00:00Z at or before `now`;
// `period` must be positive. Views that redraw on a timeline compute at this instant, so
// every view shows the same moment whenever it was opened.
//
//   timelineInstant(Instant::fromReference(44.9), Seconds(15))  // 30
//   timelineInstant(Instant::fromReference(45.0), Seconds(15))  // 45
//   timelineInstant(Instant::fromReference(-0.5), Seconds(15))  // -15
Instant timelineInstant(Instant now, Seconds period);

// The instant a view shows at a tick for `at` when it last drew at `shown`. A view draws the
// present whenever the store publishes, so a tick that arrives late (after a save that waited
// for the lock) can name an instant before a change already on screen: the view then keeps
// `shown`. A clock set back by more than a period is followed.
//
//   tickInstant(45, shown 46.2, 15 s)   // 46.2: the change logged at 46.2 stays counted
//   tickInstant(60, shown 46.2, 15 s)   // 60
//   tickInstant(45, shown 900, 15 s)    // 45: the clock went back
Instant tickInstant(Instant at, Instant shown, Seconds period);

// A periodic tick for views that redraw while visible. While started, calls `tick` at each
// whole multiple of its period (see `timelineInstant`) with that exact instant. A tick that
// comes late (the machine slept) hands over the latest multiple only, not every one missed.
class Timeline {
 public:
  virtual ~Timeline() = default;
  // Starts ticking, or replaces the tick of a running timeline. The first tick comes at
  // the next multiple after the call; a view draws the present itself when it starts.
  virtual void start(std::function<void(Instant)> tick) = 0;
  // Stops ticking; the tick is dropped and no tick arrives after this returns.
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

// The timeline of the running app on the calling thread: one single-shot precise timer,
// armed for the next multiple of `period` by `clock` and re-armed after each tick. No timer
// exists while it is stopped, so a hidden view never wakes the process.
std::unique_ptr<Timeline> makeQtTimeline(std::shared_ptr<const Clock> clock, Seconds period);

}  // namespace quorvel
