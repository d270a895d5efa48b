#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"

namespace quorvel::test {

// 2025-03-05T14:07:30Z.
inline const Instant kBoardNow = Instant::fromUnix(1741183650.0);

class SettableClock final : public Clock {
 public:
  explicit SettableClock(Instant now) : now_(now) {}
  Instant now() const override { return now_; }
  void set(Instant now) { now_ = now; }

 private:
  Instant now_;
};

class IdleMenuTimer final : public MenuTimer {
 public:
  void start(std::chrono::milliseconds, std::function<void()>) override {}
};

// A timeline that ticks when the test says so.
class ManualTimeline final : public Timeline {
 public:
  struct State {
    std::function<void(Instant)> tick;
    bool running = false;
  };
  explicit ManualTimeline(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void start(std::function<void(Instant)> tick) override {
    state_->tick = std::move(tick);
    state_->running = true;
  }
  void stop() override { state_->running = false; }
  bool running() const override { return state_->running; }

 private:
  std::shared_ptr<State> state_;
};

// A pool as a test writes it: entries `{seconds before kBoardNow, units}`.
inline Pool makePool(std::string name, ResetRule rule, std::string zoneID,
                     std::int64_t capacity,
                     std::vector<std::pair<double, std::int64_t>> entries = {},
                     Instant activated = kBoardNow - Seconds(86400.0 * 40)) {
  Pool pool{.id = Uuid::random(),
            .name = std::move(name),
            .capacity = capacity,
            .rule = rule,
            .zoneID = std::move(zoneID),
            .activated = activated,
            .uses = {}};
  for (const auto& [before, units] : entries) {
    pool.uses.push_back({Uuid::random(), kBoardNow - Seconds(before), units});
  }
  return pool;
}

// A library in its own folder, with a clock and a timeline the test controls.
struct BoardWorld {
  QTemporaryDir folder;
  std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>(kBoardNow);
  std::shared_ptr<ManualTimeline::State> timeline = std::make_shared<ManualTimeline::State>();
  std::unique_ptr<Library> library;

  std::filesystem::path location() const {
    return std::filesystem::path(folder.path().toStdString()) / "Quorvel" / "pools-v1.json";
  }

  // Writes `book` as the library file (unless empty) and opens the store on it.
  Library& open(const PoolBook& book = {}, bool reviewSample = false, bool watchFile = false) {
    if (!book.pools.empty()) {
      if (!book.save(location())) throw std::runtime_error("cannot write the library");
    }
    library = std::make_unique<Library>(
        LibraryOptions{.reviewSample = reviewSample, .location = location(), .watchFile = watchFile},
        clock, std::make_unique<IdleMenuTimer>());
    return *library;
  }

  std::unique_ptr<Timeline> makeTimeline() const {
    return std::make_unique<ManualTimeline>(timeline);
  }
};

}  // namespace quorvel::test
