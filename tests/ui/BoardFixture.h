// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <stdexcept>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/ManagerWindow.h"
#include "support/FakeClock.h"
#include "support/FakeMenuTimer.h"
#include "support/FakeTimeline.h"

namespace quorvel::test {

// 2025-03-05T14:07:30Z.
inline const Instant kBoardNow = Instant::fromUnix(1741183650.0);

// A pool as a test writes it: entries `{seconds before kBoardNow, units}`.
inline Pool makePool(std::string name, ResetRule rule, std::string zoneID, std::int64_t capacity,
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
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>(kBoardNow);
  testing::FakeMenuTimer menuTimer;
  testing::FakeTimeline timeline;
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
        LibraryOptions{
            .reviewSample = reviewSample, .location = location(), .watchFile = watchFile},
        clock, menuTimer.make());
    return *library;
  }

  // A change by another program (quorvelctl, say): through a library of its own on the file.
  bool changeElsewhere(const Edit& edit) {
    Library other(LibraryOptions{.location = location()}, clock, testing::FakeMenuTimer().make());
    return other.change(edit);
  }
  // Another program logs `units` on the first pool at kBoardNow.
  bool logElsewhere(std::int64_t units) {
    return changeElsewhere([units](PoolBook& book) -> std::expected<void, PoolError> {
      const auto recorded = book.recordUse(book.pools.at(0).id, units, kBoardNow);
      if (!recorded) return std::unexpected(recorded.error());
      return {};
    });
  }
  // Another program removes the pool `id`.
  bool removeElsewhere(const Uuid& id) {
    return changeElsewhere([id](PoolBook& book) -> std::expected<void, PoolError> {
      book.removePool(id);
      return {};
    });
  }

  // The board on the open library, filling `window` at 960 × 640, shown.
  Board* show(QWidget& window) {
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* board = new Board(*library, timeline.make(), &window);
    layout->addWidget(board);
    window.resize(960, 640);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    return board;
  }
};

// The sheet of type T that `board` shows now; null when none is open.
template <typename T>
T* openSheet(const QWidget& board) {
  for (T* each : board.findChildren<T*>()) {
    if (each->isVisible()) return each;
  }
  return nullptr;
}

// The pool manager window on a library holding `book`, at 960 × 640, shown.
struct ManagerScene {
  BoardWorld world;
  std::unique_ptr<ManagerWindow> window;
  Board* board = nullptr;

  explicit ManagerScene(const PoolBook& book = {}) {
    world.open(book);
    window = std::make_unique<ManagerWindow>(*world.library, world.timeline.make());
    window->resize(960, 640);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    board = window->findChild<Board*>();
  }
  // Keeps the pools' alerts in `alertSettings`, as the app keeps them in the user's settings
  // file; the board then offers "Alerts…".
  void offerAlerts() {
    window->setAlertSettings({.read = [this](const Uuid&) { return alertSettings; },
                              .write = [this](const Uuid&, const PoolSettings& settings)
                                  -> std::expected<void, std::string> {
                                alertSettings = settings;
                                return {};
                              }});
  }
  PoolSettings alertSettings;

  template <typename T>
  T* find(const char* name) const {
    return board->findChild<T*>(QString::fromLatin1(name));
  }
  template <typename T>
  T* sheet() const {
    return openSheet<T>(*board);
  }
};

}  // namespace quorvel::test
