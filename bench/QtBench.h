// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the widget benchmarks share: a fixed present, a menu clock and a timeline that never
// tick, the timing helpers, and a main that runs offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "quorvel/core/Pool.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"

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
