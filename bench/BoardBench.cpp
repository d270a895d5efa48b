// SPDX-License-Identifier: GPL-3.0-or-later
// The pool manager window with 100,000 entries in the current pool: opening it, switching to
// "Usage history", scrolling to the end and the 15-second redraw, each including the paint of
// the whole window. Each is measured beside the same step on a pool of three entries (the
// floor) in the same run. Counters: `large_ms` and `floor_ms` (medians), `ratio`, and
// `frame_share`, the large median over one 60 Hz frame (16.7 ms); below 1 fits in a frame.
//
//   build/release/bench/quorvel_board_bench
// The pool's entries either span years (`spread`, the usual heavy user) or all lie in the
// last five hours (`pending`: 100,000 rows in the release schedule as well).

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "QtBench.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Board.h"

namespace quorvel {
namespace {

using namespace bench;

// Ticks when the benchmark says so.
class HandTimeline final : public Timeline {
 public:
  explicit HandTimeline(std::function<void(Instant)>* tick) : tick_(tick) {}
  void start(std::function<void(Instant)> tick) override { *tick_ = std::move(tick); }
  void stop() override {}
  bool running() const override { return static_cast<bool>(*tick_); }

 private:
  std::function<void(Instant)>* tick_;
};

enum class Spread { years, pending };

Pool poolOf(int entries, Spread spread) {
  Pool pool{.id = Uuid::random(),
            .name = "Years of renders",
            .capacity = 10'000'000,
            .rule = ResetRule::rolling,
            .zoneID = "Europe/Berlin",
            .activated = kNow - Seconds(86400.0 * 2000),
            .uses = {}};
  return withUses(std::move(pool), entries, spread == Spread::years ? 1500.0 * entries : 17'000.0);
}

// A library file holding one pool, opened once per benchmark.
struct Store {
  QTemporaryDir folder;
  std::unique_ptr<Library> library;

  Store(int entries, Spread spread) {
    const auto location = std::filesystem::path(folder.path().toStdString()) / "pools-v1.json";
    (void)PoolBook{{poolOf(entries, spread)}}.save(location);
    library = std::make_unique<Library>(LibraryOptions{.location = location},
                                        std::make_shared<FixedClock>(),
                                        std::make_unique<IdleMenuTimer>());
  }
};

// The window around a board, shown and painted.
struct Window {
  std::function<void(Instant)> tick;
  QWidget window;
  Board* board;

  explicit Window(Library& library)
      : board(showBoard(window, library, std::make_unique<HandTimeline>(&tick))) {
    // The first paint waits for the window to be exposed, as on screen.
    QCoreApplication::processEvents();
    paint();
  }
  // Lays out what changed and paints the whole window.
  void paint() {
    QCoreApplication::sendPostedEvents();
    window.repaint();
  }
  void click(const char* name) { board->findChild<QAbstractButton*>(name)->click(); }
  QScrollBar* detailBar() { return board->findChild<QScrollArea*>("detail")->verticalScrollBar(); }
};

// Runs `step` on a fresh window of each store; `prepare` brings the window to the step's start
// untimed.
void measure(benchmark::State& state, const std::function<void(Window&)>& prepare,
             const std::function<void(Window&)>& step, bool timeOpening = false) {
  const Spread spread = state.range(0) == 0 ? Spread::years : Spread::pending;
  Store large(100'000, spread);
  Store small(3, spread);
  timeAgainstFloor(state, [&](Case which) {
    Library& library = *(which == Case::large ? large : small).library;
    std::unique_ptr<Window> window;
    if (timeOpening) return seconds([&] { window = std::make_unique<Window>(library); });
    window = std::make_unique<Window>(library);
    prepare(*window);
    return seconds([&] { step(*window); });
  });
}

void BM_OpenWindow(benchmark::State& state) {
  measure(state, {}, {}, /*timeOpening=*/true);
}

void BM_SwitchToHistory(benchmark::State& state) {
  measure(
      state, [](Window&) {},
      [](Window& w) {
        w.click("historyTab");
        w.paint();
      });
}

void BM_ScrollHistoryToEnd(benchmark::State& state) {
  measure(
      state,
      [](Window& w) {
        w.click("historyTab");
        w.paint();
      },
      [](Window& w) {
        w.detailBar()->setValue(w.detailBar()->maximum());
        w.paint();
      });
}

void BM_TimelineRedraw(benchmark::State& state) {
  const auto redraw = [](Window& w) {
    w.tick(kNow + Seconds(15.0));
    w.paint();
  };
  measure(
      state, [](Window&) {}, redraw);
}

void BM_TimelineRedrawOnHistory(benchmark::State& state) {
  measure(
      state,
      [](Window& w) {
        w.click("historyTab");
        w.paint();
      },
      [](Window& w) {
        w.tick(kNow + Seconds(15.0));
        w.paint();
      });
}

#define BOARD_BENCHMARK(name)                                                 \
  BENCHMARK(name)->ArgName("pending")->Arg(0)->Arg(1)->UseManualTime()->Unit( \
      benchmark::kMillisecond)

BOARD_BENCHMARK(BM_OpenWindow);
BOARD_BENCHMARK(BM_SwitchToHistory);
BOARD_BENCHMARK(BM_ScrollHistoryToEnd);
BOARD_BENCHMARK(BM_TimelineRedraw);
BOARD_BENCHMARK(BM_TimelineRedrawOnHistory);

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  return quorvel::bench::runOffscreen(argc, argv);
}
