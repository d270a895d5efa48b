// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "quorvel/store/Timeline.h"

namespace quorvel::testing {

// A timeline that ticks when a test says so. The test keeps this object and hands the view
// `make()`; both share one state. Destroying the view's timeline stops it, as the real one
// does.
//
//   FakeTimeline timeline;
//   Board board(library, timeline.make());
//   board.show();
//   EXPECT_TRUE(timeline.running());
//   timeline.fire(Instant::fromReference(15.0 * 1000));
class FakeTimeline {
 public:
  // A timeline for the code under test, reporting to this object.
  std::unique_ptr<Timeline> make() const;

  // Calls the tick with `at` while the timeline runs; false (and nothing called) when it
  // is stopped.
  bool fire(Instant at) const;
  bool running() const { return static_cast<bool>(state_->tick); }
  int starts() const { return state_->starts; }
  int stops() const { return state_->stops; }

 private:
  struct State {
    int starts = 0;
    int stops = 0;
    std::function<void(Instant)> tick;
  };
  class Line;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel::testing
