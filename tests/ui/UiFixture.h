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

// A library whose file holds `text` ("[]": something other than a library, which cannot be
// read), on a fake clock at kNewYear2025.
struct FileLibrary {
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("pools-v1.json"));
  testing::FakeMenuTimer timer;
  std::unique_ptr<Library> library;

  // With `watchFile`, the library reads the file again when it changes or goes.
  explicit FileLibrary(const QByteArray& text, bool watchFile = false) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
    file.close();
    library = std::make_unique<Library>(
        LibraryOptions{.reviewSample = false,
                       .location = std::filesystem::path(path.toStdString()),
                       .watchFile = watchFile},
        std::make_shared<testing::FakeClock>(kNewYear2025), timer.make());
  }
};

using testing::waitFor;

}  // namespace quorvel::test
