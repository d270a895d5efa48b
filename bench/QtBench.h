// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the widget benchmarks share: a fixed present, a menu clock and a timeline that never
// tick, the timing helpers and the loop that times a case against its floor, and a main that
// runs offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "quorvel/core/Pool.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Board.h"

namespace quorvel::bench {

// 2025-03-05T14:07:30Z, a whole multiple of 15 s.
inline const Instant kNow = Instant::fromUnix(1741183650.0);
// One 60 Hz frame, in seconds.
inline constexpr double kFrame = 1.0 / 60.0;

class FixedClock final : public Clock {
 public:
  Instant now() const override { return kNow; }
};

class IdleMenuTimer final : public MenuTimer {
 public:
  void start(std::chrono::milliseconds, std::function<void()>) override {}
};

class IdleTimeline final : public Timeline {
 public:
  void start(std::function<void(Instant)>) override {}
  void stop() override {}
  bool running() const override { return false; }
};

// `pool` with `entries` uses of 1 to 40 units spread evenly over the `span` seconds before
// kNow, recorded oldest first as the app records them; the same uses in every run.
inline Pool withUses(Pool pool, int entries, double span) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> units(1, 40);
  for (int i = entries; i > 0; --i) {
    pool.uses.push_back({Uuid::random(), kNow - Seconds(span * i / entries), units(random)});
  }
  return pool;
}

inline double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Fills `window` with a board on `library`, at 960 × 640, and shows it; the caller paints it.
inline Board* showBoard(QWidget& window, Library& library, std::unique_ptr<Timeline> timeline) {
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* board = new Board(library, std::move(timeline), &window);
  layout->addWidget(board);
  window.resize(960, 640);
  window.show();
  return board;
}

// Which of the two runs an iteration times: the large case or the floor beside it.
enum class Case { large, floor };

// The benchmark's loop: each iteration times the large case and then its floor with `time`,
// and reports the large one as the iteration's time. Sets the counters `large_ms` and
// `floor_ms` (medians), `ratio`, and `frame_share`, the large median over one 60 Hz frame.
inline void timeAgainstFloor(benchmark::State& state, const std::function<double(Case)>& time) {
  std::vector<double> largeTimes;
  std::vector<double> floorTimes;
  for (auto _ : state) {
    largeTimes.push_back(time(Case::large));
    floorTimes.push_back(time(Case::floor));
    state.SetIterationTime(largeTimes.back());
  }
  const double l = median(largeTimes);
  const double f = median(floorTimes);
  state.counters["large_ms"] = l * 1e3;
  state.counters["floor_ms"] = f * 1e3;
  state.counters["ratio"] = f > 0 ? l / f : 0.0;
  state.counters["frame_share"] = l / kFrame;
}

// The benchmarks' main: a QApplication on the offscreen platform, then Google Benchmark.
inline int runOffscreen(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvel::bench
