// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "quorvel/store/Library.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeMenuTimer.h"

namespace quorvel::test {

// 2025-01-01T00:00:00Z, a whole multiple of 15 s.
inline constexpr Instant kNewYear2025 = Instant::fromReference(757382400.0);

// A library on a fresh, empty file location, driven by a fake clock and menu timer.
struct TestLibrary {
  QTemporaryDir folder;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>(kNewYear2025);
  testing::FakeMenuTimer menuTimer;
  Library library;

  explicit TestLibrary(bool reviewSample = false)
      : library(LibraryOptions{.reviewSample = reviewSample,
                               .location = std::filesystem::path(
                                   folder.filePath("pools-v1.json").toStdString()),
                               .watchFile = false},
                clock, menuTimer.make()) {}

  // Adds a rolling pool in UTC, activated a day before the clock, with entries taken now.
  Uuid addPool(const std::string& name, std::int64_t capacity, std::int64_t used = 0) {
    Pool pool{.id = Uuid::random(),
              .name = name,
              .capacity = capacity,
              .rule = ResetRule::rolling,
              .zoneID = "UTC",
              .activated = clock->now() - Seconds(86400.0),
              .uses = {}};
    if (used > 0) (void)pool.record(used, clock->now());
    const Uuid id = pool.id;
    library.change([pool](PoolBook& book) { return book.add(pool); });
    return id;
  }
};

// A library whose file holds something other than a library ("[]"), so it cannot be read.
struct UnreadableLibrary {
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("pools-v1.json"));
  testing::FakeMenuTimer menuTimer;
  std::unique_ptr<Library> library;

  // With `watchFile`, the library reads again once the file is fixed or moved aside.
  explicit UnreadableLibrary(bool watchFile) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("[]") != 2)
      qFatal("cannot write %s", qPrintable(path));
    file.close();
    library = std::make_unique<Library>(
        LibraryOptions{.reviewSample = false,
                       .location = std::filesystem::path(path.toStdString()),
                       .watchFile = watchFile},
        std::make_shared<testing::FakeClock>(kNewYear2025), menuTimer.make());
  }
};

using testing::waitFor;

}  // namespace quorvel::test
