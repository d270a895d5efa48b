// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeMenuTimer.h"

#include <utility>

namespace quorvel::testing {

// The MenuTimer handed to the code under test; it only records each start into the shared State
// and never fires by itself.
class FakeMenuTimer::Timer final : public MenuTimer {
 public:
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void start(std::chrono::milliseconds period, std::function<void()> tick) override {
    ++state_->starts;
    state_->period = period;
    // A later start replaces the stored tick, so fire() calls only the most recent one.
    state_->tick = std::move(tick);
  }

 private:
  std::shared_ptr<State> state_;
};

std::unique_ptr<MenuTimer> FakeMenuTimer::make() const {
  return std::make_unique<Timer>(state_);
}

bool FakeMenuTimer::fire() const {
  if (!state_->tick) return false;
  // Calls a copy, so the tick keeps running even if it starts the timer again and replaces
  // state_->tick.
  const auto tick = state_->tick;
  tick();
  return true;
}

}  // namespace quorvel::testing
