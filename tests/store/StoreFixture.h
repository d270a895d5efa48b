// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "quorvel/store/Library.h"
#include "quorvel/store/LibraryLocation.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeMenuTimer.h"
#include "support/Files.h"

namespace quorvel::testing {

// 2025-01-01T00:00:00Z.
inline constexpr Instant kNewYear2025 = Instant::fromReference(757382400.0);

inline Pool makePool(std::string name, std::int64_t capacity = 60,
                     ResetRule rule = ResetRule::rolling,
                     Instant activated = kNewYear2025 - Seconds(86400.0)) {
  return Pool{.id = Uuid::random(),
              .name = std::move(name),
              .capacity = capacity,
              .rule = rule,
              .zoneID = "UTC",
              .activated = activated,
              .uses = {}};
}

// The lock file every writer of the library at `location` takes, with its folder made as a
// writer makes it.
inline std::filesystem::path lockOf(const std::filesystem::path& location) {
  auto lock = libraryLockLocation(resolveLinks(location));
  std::filesystem::create_directories(lock.parent_path());
  std::filesystem::permissions(lock.parent_path(), std::filesystem::perms::owner_all);
  return lock;
}

// Edits as the views build them.
inline Edit addPool(Pool pool) {
  return [pool](PoolBook& book) { return book.add(pool); };
}
// Records on the pool with that id in the book it is handed, as the board and the command
// line do.
inline Edit recordOn(Uuid poolID, std::int64_t units, Instant at) {
  return [=](PoolBook& book) -> std::expected<void, PoolError> {
    if (auto recorded = book.recordUse(poolID, units, at); !recorded) {
      return std::unexpected(recorded.error());
    }
    return {};
  };
}
inline Edit removePool(Uuid poolID) {
  return [=](PoolBook& book) -> std::expected<void, PoolError> {
    book.removePool(poolID);
    return {};
  };
}

// A private folder, a fake clock at 2025-01-01 and a hand-fired menu timer.
class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return dir_.path().toStdString(); }
  std::filesystem::path location() const { return root() / "Quorvel" / "pools-v1.json"; }

  LibraryOptions placedAt(std::filesystem::path path) const {
    LibraryOptions options;
    options.location = std::move(path);
    return options;
  }
  LibraryOptions defaultPlace() const { return LibraryOptions{}; }
  LibraryOptions watched() const {
    auto options = placedAt(location());
    options.watchFile = true;
    return options;
  }
  LibraryOptions review() const {
    auto options = placedAt(location());
    options.reviewSample = true;
    return options;
  }

  std::unique_ptr<Library> open(LibraryOptions options) {
    return std::make_unique<Library>(std::move(options), clock_, timer_.make());
  }
  std::unique_ptr<Library> open() { return open(placedAt(location())); }

  // Writes `book` to the library location as the app would.
  void store(const PoolBook& book) { ASSERT_TRUE(book.save(location()).has_value()); }

  QTemporaryDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kNewYear2025);
  FakeMenuTimer timer_;
};

}  // namespace quorvel::testing
