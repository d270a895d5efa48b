// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the sync folder dialog of a machine that shares its library with another one, for
// scripts/screenshots. Both machines live under a private HOME, on a fixed instant.
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "quorvel/store/DiskBook.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/SyncFolder.h"
#include "quorvel/ui/SyncFolderDialog.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeMenuTimer.h"
#include "support/Hermetic.h"

using namespace quorvel;

namespace {

namespace fs = std::filesystem;

// 2025-03-05 14:07:30 UTC, as the other scenes.
const Instant kSceneNow = Instant::fromUnix(1741183650.0);

// Each pool gets a fresh random id, a rolling rule in UTC and no uses, activated seven days (7 ×
// 86400 s) before the scene's instant.
Pool poolOf(const char* name, std::int64_t capacity) {
  return Pool{.id = Uuid::random(),
              .name = name,
              .capacity = capacity,
              .rule = ResetRule::rolling,
              .zoneID = "UTC",
              .activated = kSceneNow - Seconds(7 * 86400.0),
              .uses = {}};
}

}  // namespace

int main(int argc, char** argv) {
  // "join": the dialog of a machine that is not a member yet.
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: quorvel_sync_folder_scene OUT.png [join]\n");
    // Usage errors exit 2; every other failure below exits 1.
    return 2;
  }
  // With only the output path the laptop joins and the member view is drawn; a third argument of
  // any text gives the join view, since only the count is checked.
  const bool member = argc == 2;
  testing::makeHermetic();
  QApplication app(argc, argv);
  const fs::path home = testing::hermeticHome();
  const fs::path folder = home / "Sync" / "Quorvel";
  fs::create_directories(folder);

  // The desk machine wrote its file an hour before: two pools and some entries.
  const auto deskClock = std::make_shared<testing::FakeClock>(kSceneNow - Seconds(3600.0));
  const fs::path deskLibrary = home / "desk" / "pools-v1.json";
  const SyncPlaces desk{.settings = home / "desk" / "settings-v1.json",
                        .state = home / "desk" / "state"};
  // The other machine joins the shared folder under its own settings and state before its book is
  // written.
  if (!joinSyncFolder(deskLibrary, folder, "desk", desk)) return 1;
  Pool studio = poolOf("Studio", 60);
  Pool render = poolOf("Render farm", 2500);
  // Studio gets five uses of 3 to 7 units, two to six hours ago, and Render one of 400 a day ago;
  // the record results are discarded.
  for (int i = 0; i < 5; ++i) (void)studio.record(3 + i, kSceneNow - Seconds(3600.0 * (i + 2)));
  (void)render.record(400, kSceneNow - Seconds(86400.0));
  // The other machine's book runs on its own clock, an hour behind the scene, so its change is
  // dated an hour before.
  DiskBook deskBook(deskLibrary, std::chrono::seconds(3), deskClock, desk);
  // The change starts from an empty book, adds both pools, stops at the first failed add, and only
  // a saved result lets the scene go on.
  if (!deskBook
           .change(PoolBook{},
                   [&](PoolBook& book) -> std::expected<void, PoolError> {
                     if (auto added = book.add(studio); !added) return added;
                     return book.add(render);
                   })
           .saved)
    return 1;

  const auto clock = std::make_shared<testing::FakeClock>(kSceneNow);
  testing::FakeMenuTimer timer;
  Library library(LibraryOptions{.reviewSample = false,
                                 .location = home / ".local/share/Quorvel/pools-v1.json",
                                 .watchFile = true},
                  clock, timer.make());
  SyncFolderDialog dialog(library);
  // In the join view nothing is awaited, so joined starts true; in the member view the join
  // callback sets it.
  bool joined = !member;
  if (member) library.joinSyncFolder(folder, "laptop", [&](const auto&) { joined = true; });
  dialog.move(40, 40);
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
  auto* machines = dialog.findChild<QListWidget*>(QStringLiteral("machines"));
  // For the member view it also waits until both machines are listed.
  if (!testing::waitFor([&] { return joined && (!member || machines->count() == 2); })) return 1;
  QTest::qWait(300);

  // An offscreen platform has no screen to grab from, so the widget renders itself; otherwise the
  // screen area of the frame is grabbed, decorations included.
  const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  const QRect frame = dialog.frameGeometry();
  const QPixmap picture = offscreen ? dialog.grab()
                                    : QGuiApplication::primaryScreen()->grabWindow(
                                          0, frame.x(), frame.y(), frame.width(), frame.height());
  // Exit status 0 only when the picture was written to the path given.
  return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
