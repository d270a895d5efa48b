#pragma once

#include <functional>
#include <memory>

#include "quorvel/core/Instant.h"
#include "quorvel/store/Library.h"

namespace quorvel {

// The latest whole multiple of `period` since 2001-01-01T00:00:00Z at or before `now`.
Instant timelineInstant(Instant now, Seconds period);

// Ticks at every whole multiple of its period while started, with that exact instant.
class Timeline {
 public:
  virtual ~Timeline() = default;
  virtual void start(std::function<void(Instant)> tick) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

std::unique_ptr<Timeline> makeQtTimeline(std::shared_ptr<const Clock> clock, Seconds period);

}  // namespace quorvel
