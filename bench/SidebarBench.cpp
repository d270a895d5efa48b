// SPDX-License-Identifier: GPL-3.0-or-later
// The pool manager window on a library of 100,000 pools: opening it, a change by another
// writer, choosing a pool and scrolling the pool list to the end, each including the paint of
// the whole window. Each is measured beside the same step on a library of three pools (the
// floor) in the same run. Times are of the UI thread's CPU, so that waiting for the file event
// does not count; counters: `large_ms` and `floor_ms` (medians), `ratio`, `wall_ms` (the large
// step's median wall time) and, for the change, `reload_ms`: the store's reading of the file
// within `large_ms`, before the window hears of it.
//
//   build/release/bench/quorvel_sidebar_bench
// Target: each `large_ms` under 100.

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QtBench.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Board.h"

namespace quorvel {
namespace {

using namespace bench;

// Names of one to five words, so that some take two lines in the list.
PoolBook bookOf(int pools) {
  const char* words[] = {"Render",  "minutes", "Voice", "studio", "credits", "GPU",    "hours",
                         "Nightly", "builds",  "R&D",   "team",   "Tokyo",   "office", "plan"};
  std::mt19937 random(5);
  PoolBook book;
  book.pools.reserve(static_cast<std::size_t>(pools));
  for (int i = 0; i < pools; ++i) {
    std::string name;
    for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) {
      name += words[random() % std::size(words)];
      name += ' ';
    }
    name += std::to_string(i + 1);
    book.pools.push_back(Pool{.id = Uuid::random(),
                              .name = std::move(name),
                              .capacity = 60,
                              .rule = ResetRule::rolling,
                              .zoneID = "UTC",
                              .activated = kNow - Seconds(86400.0),
                              .uses = {}});
  }
  return book;
}

struct Store {
  QTemporaryDir folder;
  std::filesystem::path location;
  std::unique_ptr<Library> library;
  bool published = false;
  double publishedAt = 0;  // thread CPU seconds when the book was published

  explicit Store(int pools)
      : location(std::filesystem::path(folder.path().toStdString()) / "pools-v1.json") {
    (void)bookOf(pools).save(location);
    library = std::make_unique<Library>(LibraryOptions{.location = location, .watchFile = true},
                                        std::make_shared<FixedClock>(),
                                        std::make_unique<IdleMenuTimer>());
  }
};

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Window {
  QWidget window;
  Board* board;

  explicit Window(Library& library)
      : board(showBoard(window, library, std::make_unique<IdleTimeline>())) {
    QCoreApplication::processEvents();
    paint();
  }
  // Runs what the step left to do (posted events, a pending layout of the list) and paints.
  void paint() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    window.repaint();
  }
  QAbstractItemView* list() { return board->findChild<QAbstractItemView*>("poolList"); }
};

struct Times {
  double cpu = 0;
  double wall = 0;
  double reload = 0;
};

// Runs `step` on a fresh window of each store; `prepare` brings the window to the step's start
// untimed. `step` returns the thread CPU time at which the part that is the window's began
// (0 when all of it is).
using Step = std::function<double(Store&, Window&)>;

void measure(benchmark::State& state, const std::function<void(Store&, Window&)>& prepare,
             const Step& step, bool timeOpening = false) {
  Store large(100'000);
  Store small(3);
  std::vector<double> largeTimes, floorTimes, walls, reloads;
  for (auto _ : state) {
    Times times[2];
    Store* stores[2] = {&large, &small};
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<Window> window;
      double cpu = threadSeconds();
      double wall = wallSeconds();
      double windowFrom = 0;
      if (timeOpening) {
        window = std::make_unique<Window>(*stores[i]->library);
      } else {
        window = std::make_unique<Window>(*stores[i]->library);
        prepare(*stores[i], *window);
        cpu = threadSeconds();
        wall = wallSeconds();
        windowFrom = step(*stores[i], *window);
      }
      times[i].cpu = threadSeconds() - cpu;
      times[i].wall = wallSeconds() - wall;
      times[i].reload = windowFrom > 0 ? windowFrom - cpu : 0;
    }
    largeTimes.push_back(times[0].cpu);
    floorTimes.push_back(times[1].cpu);
    walls.push_back(times[0].wall);
    reloads.push_back(times[0].reload);
    state.SetIterationTime(times[0].cpu);
  }
  const double l = median(largeTimes);
  const double f = median(floorTimes);
  state.counters["large_ms"] = l * 1e3;
  state.counters["floor_ms"] = f * 1e3;
  state.counters["ratio"] = f > 0 ? l / f : 0.0;
  state.counters["wall_ms"] = median(walls) * 1e3;
  if (median(reloads) > 0) state.counters["reload_ms"] = median(reloads) * 1e3;
}

void BM_OpenManager(benchmark::State& state) {
  measure(state, {}, {}, /*timeOpening=*/true);
}

// Another writer renames the pool in the middle; the window takes in the file event.
void BM_ChangeByAnotherWriter(benchmark::State& state) {
  int round = 0;
  measure(
      state,
      [&](Store& store, Window&) {
        Library other(LibraryOptions{.location = store.location}, std::make_shared<FixedClock>(),
                      std::make_unique<IdleMenuTimer>());
        const Uuid poolID = other.book().pools[other.book().pools.size() / 2].id;
        (void)other.change([&](PoolBook& book) {
          return book.edit(poolID, PoolChanges{.name = "Renamed " + std::to_string(++round)});
        });
        store.published = false;
        QObject::connect(
            store.library.get(), &Library::bookChanged, store.library.get(),
            [&store] {
              store.published = true;
              store.publishedAt = threadSeconds();
            },
            Qt::SingleShotConnection);
      },
      [](Store& store, Window& window) {
        // The store hears of the file first (it connected before the window); the wait for
        // the event takes no CPU.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!store.published && std::chrono::steady_clock::now() < deadline) {
          QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        window.paint();
        return store.publishedAt;
      });
}

// A click on the last pool of the list, once it is scrolled into view; the first pool is the
// chosen one before.
void BM_ChoosePool(benchmark::State& state) {
  measure(
      state,
      [](Store& store, Window& window) {
        store.library->select(store.library->book().pools.front().id);
        window.list()->scrollToBottom();
        window.paint();
      },
      [](Store&, Window& window) {
        auto* list = window.list();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        list->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
        window.paint();
        return 0.0;
      });
}

void BM_ScrollListToEnd(benchmark::State& state) {
  measure(
      state, [](Store&, Window&) {},
      [](Store&, Window& window) {
        QScrollBar* bar = window.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        window.paint();
        return 0.0;
      });
}

#define SIDEBAR_BENCHMARK(name) \
  BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7)

SIDEBAR_BENCHMARK(BM_OpenManager);
SIDEBAR_BENCHMARK(BM_ChangeByAnotherWriter);
SIDEBAR_BENCHMARK(BM_ChoosePool);
SIDEBAR_BENCHMARK(BM_ScrollListToEnd);

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  return quorvel::bench::runOffscreen(argc, argv);
}
