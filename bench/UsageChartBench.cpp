// SPDX-License-Identifier: GPL-3.0-or-later
// The usage chart's redraw for a pool of 100,000 entries: the bucketing of the entries into
// days (or windows) and the paint of the bars at 1× and 2×, as the board redraws it. Each is
// measured beside the same redraw of a pool of three entries (the floor) in the same run.
// Counters: `large_ms` and `floor_ms` (medians), `ratio`, and `frame_share`, the large
// median over one 60 Hz frame (16.7 ms); below 1 fits in a frame.
//
//   build/release/bench/quorvel_usage_chart_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "QtBench.h"
#include "board/UsageChart.h"

namespace quorvel {
namespace {

using namespace bench;

// Entries over the last four years, recorded oldest first; the chart shows the last 30 days.
Pool poolOf(int entries, ResetRule rule) {
  Pool pool{.id = Uuid::random(),
            .name = "Years of renders",
            .capacity = 500,
            .rule = rule,
            .zoneID = "Europe/Berlin",
            .activated = kNow - Seconds(86400.0 * 2000),
            .uses = {}};
  return withUses(std::move(pool), entries, 86400.0 * 1461);
}

// range(0): the view (0 days, 1 windows); range(1): the scale (1 or 2).
void BM_ChartRedraw(benchmark::State& state) {
  const auto view =
      state.range(0) == 0 ? board::UsageChart::View::days : board::UsageChart::View::windows;
  const double ratio = static_cast<double>(state.range(1));
  const ResetRule rule = view == board::UsageChart::View::days ? ResetRule::day : ResetRule::month;
  const Pool large = poolOf(100'000, rule);
  const Pool small = poolOf(3, rule);
  board::UsageChart chart;
  chart.resize(520, 240);
  QPixmap pixmap(chart.size() * ratio);
  pixmap.setDevicePixelRatio(ratio);

  Instant now = kNow;
  timeAgainstFloor(state, [&](Case which) {
    const Pool& pool = which == Case::large ? large : small;
    now = now + Seconds(15.0);
    return seconds([&] {
      chart.display(pool, now);
      chart.setView(view);
      chart.render(&pixmap);
    });
  });
}

BENCHMARK(BM_ChartRedraw)
    ->ArgNames({"windows", "scale"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  return quorvel::bench::runOffscreen(argc, argv);
}
