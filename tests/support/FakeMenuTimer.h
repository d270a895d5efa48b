// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "quorvel/store/Library.h"

namespace quorvel::testing {

// A menu timer that ticks when a test says so. The test keeps this object and hands the
// store `make()`; both share one state, and the tick outlives the store's timer, so a test
// can fire it after the store is gone.
//
//   FakeMenuTimer timer;
//   Library library(options, clock, timer.make());
//   timer.fire();
class FakeMenuTimer {
 public:
  // A timer for the code under test, reporting to this object.
  std::unique_ptr<MenuTimer> make() const;

  // Calls the last started tick; false when none was started.
  bool fire() const;
  int starts() const { return state_->starts; }
  std::chrono::milliseconds period() const { return state_->period; }

 private:
  struct State {
    int starts = 0;
    std::chrono::milliseconds period{0};
    std::function<void()> tick;
  };
  class Timer;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel::testing
