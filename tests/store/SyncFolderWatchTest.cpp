// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "StoreFixture.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/SyncFolder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// This machine is the test's own user (the library at `location()`, the HOME's settings);
// the other machine has its library, settings and state under `root()/desk`.
class SyncFolderWatchTest : public StoreTest {
 protected:
  fs::path folder() const { return root() / "Sync"; }
  fs::path deskLibrary() const { return root() / "desk" / "pools-v1.json"; }
  SyncPlaces deskPlaces() const {
    return {.settings = root() / "desk" / "settings-v1.json", .state = root() / "desk" / "state"};
  }
  // A change on the other machine, which shares it through its own file in the folder.
  void onDesk(const Edit& edit) {
    DiskBook desk(deskLibrary(), std::chrono::seconds(3), clock_, deskPlaces());
    ASSERT_TRUE(desk.change(PoolBook{}, edit).saved.has_value());
  }

  void SetUp() override {
    fs::create_directories(folder());
    ASSERT_TRUE(joinSyncFolder(deskLibrary(), folder(), "desk", deskPlaces()).has_value());
  }
  void TearDown() override { (void)leaveSyncFolder(); }
};

std::size_t entriesIn(const PoolBook& book) {
  std::size_t entries = 0;
  for (const Pool& pool : book.pools) entries += pool.uses.size();
  return entries;
}

// Another machine's change reaches a watching library through its file alone, within a
// second, at start and while it runs; the library's own writes to the folder wake nothing
// more, and a library that left the folder no longer follows it.
TEST_F(SyncFolderWatchTest, AWatchingLibraryJoinsAnotherMachinesFileAsItChanges) {
  Pool studio = makePool("Studio");
  onDesk(addPool(studio));
  ASSERT_TRUE(joinSyncFolder(location(), folder(), "laptop").has_value());

  auto library = open(watched());
  ASSERT_TRUE(library->syncMembership().has_value());
  ASSERT_EQ(library->book().pools.size(), 1U);

  // The join at start runs off the store's thread: once it is done, only the watch is left
  // to bring the next change.
  QTest::qWait(500);
  onDesk(recordOn(studio.id, 5, kNewYear2025));
  EXPECT_TRUE(waitFor([&] { return entriesIn(library->book()) == 1; }, 1000));

  // Settled: this machine's file is written once for the join, and nothing follows.
  QSignalSpy published(library.get(), &Library::bookChanged);
  const auto own = folder() / machineFileName(*syncMachineID());
  const auto written = fs::last_write_time(own);
  QTest::qWait(600);
  EXPECT_EQ(fs::last_write_time(own), written);
  EXPECT_EQ(published.size(), 0);

  // Left: another machine's change stays in its file.
  ASSERT_TRUE(library->leaveSyncFolder().has_value());
  EXPECT_FALSE(library->syncMembership().has_value());
  onDesk(recordOn(studio.id, 7, kNewYear2025));
  QTest::qWait(600);
  EXPECT_EQ(entriesIn(library->book()), 1U);
}

// Joining through the library runs off its thread, then publishes the folder's pools and
// follows the folder from then on.
TEST_F(SyncFolderWatchTest, JoiningThroughTheLibraryPublishesAndFollows) {
  Pool studio = makePool("Studio");
  onDesk(addPool(studio));
  auto library = open(watched());
  ASSERT_TRUE(library->book().pools.empty());

  std::optional<std::expected<SyncReport, std::string>> joined;
  library->joinSyncFolder(folder(), "laptop", [&](const auto& result) { joined = result; });
  EXPECT_TRUE(library->joiningSyncFolder());
  ASSERT_TRUE(waitFor([&] { return joined.has_value(); }));
  ASSERT_TRUE(joined->has_value()) << joined->error();
  EXPECT_EQ(library->syncMembership()->name, "laptop");
  EXPECT_TRUE(waitFor([&] { return library->book().pools.size() == 1; }));

  library->followSyncMachines(true);
  ASSERT_TRUE(waitFor([&] { return library->syncMachines().size() == 2; }));
  EXPECT_TRUE(library->syncMachines().front().thisMachine);
  EXPECT_EQ(library->syncMachines().back().name, "desk");

  onDesk(recordOn(studio.id, 5, kNewYear2025));
  EXPECT_TRUE(waitFor([&] { return entriesIn(library->book()) == 1; }, 1000));
  EXPECT_TRUE(waitFor([&] { return library->syncMachines().back().entries == 1; }));
}

}  // namespace
}  // namespace quorvel::testing
