// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeTimeline.h"

#include <utility>

namespace quorvel::testing {

// The Timeline handed to the view; it shares State with its FakeTimeline, and a stored tick is
// what "running" means.
class FakeTimeline::Line final : public Timeline {
 public:
  explicit Line(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Stops only when running, so destroying a stopped line adds nothing to `stops`.
  ~Line() override {
    if (running()) stop();
  }
  void start(std::function<void(Instant)> tick) override {
    ++state_->starts;
    // Starting while already running replaces the tick without counting a stop.
    state_->tick = std::move(tick);
  }
  void stop() override {
    ++state_->stops;
    // Clearing the tick is what makes both running() and FakeTimeline::fire report stopped.
    state_->tick = nullptr;
  }
  bool running() const override { return static_cast<bool>(state_->tick); }

 private:
  std::shared_ptr<State> state_;
};

std::unique_ptr<Timeline> FakeTimeline::make() const {
  return std::make_unique<Line>(state_);
}

bool FakeTimeline::fire(Instant at) const {
  if (!state_->tick) return false;
  // The tick may stop the timeline: call a copy.
  const auto tick = state_->tick;
  tick(at);
  return true;
}

}  // namespace quorvel::testing
