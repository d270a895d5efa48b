// SPDX-License-Identifier: GPL-3.0-or-later
// Several machines sharing one sync folder, simulated in one process: each has its own
// library, settings and state folder, and all share the folder a sync tool would keep equal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "quorvel/core/SyncState.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/SyncFolder.h"
#include "support/FakeClock.h"
#include "support/Files.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// 2025-01-01T00:00:00Z.
constexpr Instant kStart = Instant::fromReference(757382400.0);

const Uuid kPool = *Uuid::parse("11111111-1111-4111-8111-111111111111");

Pool studio() {
  return Pool{.id = kPool,
              .name = "Studio",
              .capacity = 60,
              .rule = ResetRule::rolling,
              .zoneID = "UTC",
              .activated = kStart - Seconds(86400.0),
              .uses = {}};
}

std::size_t liveEntries(const PoolBook& book) {
  std::size_t count = 0;
  for (const Pool& pool : book.pools) count += pool.uses.size();
  return count;
}

// One machine: its library, its own settings and state folder, its clock.
struct Machine {
  std::string name;
  fs::path home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kStart);

  fs::path library() const { return home / "data" / "pools-v1.json"; }
  SyncPlaces places() const {
    return {.settings = home / "settings.json", .state = home / "state"};
  }
  DiskBook disk() const { return DiskBook(library(), milliseconds(2000), clock, places()); }
  Uuid id() const { return *syncMachineID(places()); }
  fs::path ownFile(const fs::path& folder) const { return folder / machineFileName(id()); }

  // One change, as the app or quorvelctl makes it: the clock moves a second first.
  DiskBook::Outcome change(const Edit& edit) {
    clock->advance(Seconds(1.0));
    auto disk = this->disk();
    return disk.change(PoolBook{}, edit);
  }
  DiskBook::Outcome sync() {
    return change([](PoolBook&) -> std::expected<void, PoolError> { return {}; });
  }
  PoolBook book() const { return *PoolBook::load(library()); }
};

Edit logOn(Uuid pool, std::int64_t units, Instant at) {
  return [=](PoolBook& book) -> std::expected<void, PoolError> {
    if (auto logged = book.recordUse(pool, units, at); !logged)
      return std::unexpected(logged.error());
    return {};
  };
}

Edit setCapacity(std::int64_t capacity) {
  return [=](PoolBook& book) -> std::expected<void, PoolError> {
    PoolChanges changes;
    changes.capacity = capacity;
    if (auto edited = book.edit(kPool, changes); !edited)
      return std::unexpected(PoolError::invalid);
    return {};
  };
}

class SyncFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(shared());
    // A has the pool before anyone joins.
    ASSERT_TRUE((PoolBook{.pools = {studio()}}).save(a.library()));
    join(a);
    join(b);
  }

  fs::path shared() const { return root_.path() / "Sync"; }

  // Runs `step` while `machine`'s file has not reached the folder yet, as when the sync tool
  // has not carried it over.
  template <typename Step>
  void unseen(const Machine& machine, Step step) {
    const fs::path file = machine.ownFile(shared());
    const fs::path aside = root_.path() / "in-transit.json";
    fs::rename(file, aside);
    step();
    fs::rename(aside, file);
  }

  void join(Machine& machine) {
    machine.clock->advance(Seconds(1.0));
    auto joined =
        joinSyncFolder(machine.library(), shared(), machine.name, machine.places(), machine.clock);
    ASSERT_TRUE(joined) << joined.error();
  }

  Folder root_;
  Machine a{"laptop", root_.path() / "a"};
  Machine b{"desk", root_.path() / "b"};
};

TEST_F(SyncFolderTest, AnEntryLoggedOnOneMachineReachesTheOtherAtItsNextChange) {
  EXPECT_EQ(b.book().pools.size(), 1u);  // the join brought A's pool
  ASSERT_TRUE(a.change(logOn(kPool, 3, kStart)).saved);
  const auto synced = b.sync();
  ASSERT_TRUE(synced.saved && synced.sync);
  EXPECT_EQ(synced.sync->entriesAdded, 1u);
  EXPECT_EQ(synced.sync->machines, 1u);
  EXPECT_EQ(liveEntries(b.book()), 1u);
  // Each machine wrote only its own file; temporary files are gone.
  EXPECT_EQ(entriesOf(shared()),
            (std::vector<std::string>{std::min(machineFileName(a.id()), machineFileName(b.id())),
                                      std::max(machineFileName(a.id()), machineFileName(b.id()))}));
}

TEST_F(SyncFolderTest, ARemovalStaysRemovedEverywhere) {
  const auto logged = a.change(logOn(kPool, 3, kStart));
  const Uuid entry = logged.saved->pools[0].uses[0].id;
  ASSERT_TRUE(b.sync().saved);
  ASSERT_TRUE(b.change([&](PoolBook& book) { return book.removeUse(kPool, entry); }).saved);
  // A logs again without having seen the removal: the removed entry stays removed.
  ASSERT_TRUE(a.change(logOn(kPool, 5, kStart)).saved);
  ASSERT_TRUE(b.sync().saved);
  for (const PoolBook& book : {a.book(), b.book()}) {
    ASSERT_EQ(liveEntries(book), 1u);
    EXPECT_EQ(book.pools[0].uses[0].units, 5);
  }
}

TEST_F(SyncFolderTest, AnUndoneRemovalStaysThroughTheNextJoins) {
  const auto logged = a.change(logOn(kPool, 3, kStart));
  const Use use = logged.saved->pools[0].uses[0];
  ASSERT_TRUE(a.change([&](PoolBook& book) { return book.removeUse(kPool, use.id); }).saved);
  ASSERT_TRUE(a.change([&](PoolBook& book) { return book.restoreUse(kPool, use); }).saved);
  ASSERT_TRUE(b.sync().saved);
  ASSERT_TRUE(a.sync().saved);
  for (const PoolBook& book : {a.book(), b.book()}) {
    ASSERT_EQ(liveEntries(book), 1u);
    EXPECT_EQ(book.pools[0].uses[0].units, 3);
    EXPECT_EQ(book.pools[0].uses[0].at, use.at);
  }
}

TEST_F(SyncFolderTest, ASettingChangedOnBothMachinesAtOnceEndsEqualWithATruthfulNote) {
  ASSERT_TRUE(a.change(setCapacity(111)).saved);
  // Later, not having seen A's.
  b.clock->advance(Seconds(10.0));
  unseen(a, [&] { ASSERT_TRUE(b.change(setCapacity(222)).saved); });
  const auto onA = a.sync();
  ASSERT_TRUE(onA.saved && onA.sync);
  EXPECT_EQ(a.book().pools[0].capacity, 222);
  EXPECT_EQ(b.book().pools[0].capacity, 222);
  ASSERT_EQ(onA.sync->notes.size(), 1u);
  const std::string& note = onA.sync->notes[0];
  for (const char* word : {"111", "222", "laptop", "desk"})
    EXPECT_NE(note.find(word), std::string::npos) << note;
  // Told once.
  const auto again = a.sync();
  EXPECT_TRUE(again.sync->notes.empty());
}

TEST_F(SyncFolderTest, APoolDeletedOnOneMachineWhileAnotherLogsToItComesBackOnBoth) {
  ASSERT_TRUE(b.change([](PoolBook& book) -> std::expected<void, PoolError> {
                 book.removePool(kPool);
                 return {};
               }).saved);
  unseen(b, [&] { ASSERT_TRUE(a.change(logOn(kPool, 4, kStart)).saved); });
  ASSERT_TRUE(b.sync().saved);
  ASSERT_TRUE(a.sync().saved);
  for (const PoolBook& book : {a.book(), b.book()}) {
    ASSERT_EQ(book.pools.size(), 1u);
    EXPECT_EQ(liveEntries(book), 1u);
  }
}

struct BadFileCase {
  const char* name;
  void (*plant)(const fs::path& folder);
};

class BadMachineFileTest : public SyncFolderTest,
                           public ::testing::WithParamInterface<BadFileCase> {};

// Another machine's file that cannot be used is skipped with one line naming it; the change
// goes on.
TEST_P(BadMachineFileTest, IsSkippedWithOneLineAndLocalUseGoesOn) {
  GetParam().plant(shared());
  const auto logged = a.change(logOn(kPool, 2, kStart));
  ASSERT_TRUE(logged.saved && logged.sync);
  EXPECT_EQ(liveEntries(a.book()), 1u);
  ASSERT_EQ(logged.sync->notes.size(), 1u);
  EXPECT_NE(logged.sync->notes[0].find("quorvel-machine-22222222"), std::string::npos)
      << logged.sync->notes[0];
  const auto machines = syncMachines(*syncMembershipFor(a.library(), a.places()), a.places());
  ASSERT_EQ(machines.size(), 3u);
  EXPECT_TRUE(machines[0].thisMachine);
  EXPECT_EQ(std::ranges::count_if(machines, [](const auto& m) { return m.problem.has_value(); }),
            1);
}

constexpr const char* kStranger = "quorvel-machine-22222222-2222-4222-8222-222222222222.json";

INSTANTIATE_TEST_SUITE_P(
    Files, BadMachineFileTest,
    ::testing::Values(
        BadFileCase{"Damaged",
                    [](const fs::path& folder) { writeBytes(folder / kStranger, "{\"pools\":"); }},
        BadFileCase{"Cut",
                    [](const fs::path& folder) {
                      const auto whole = readBytes(*fs::directory_iterator(folder));
                      writeBytes(folder / kStranger, whole.substr(0, whole.size() / 2));
                    }},
        BadFileCase{"ALink",
                    [](const fs::path& folder) {
                      fs::create_symlink(fs::directory_iterator(folder)->path(),
                                         folder / kStranger);
                    }},
        // Another machine's whole file under this name: not what the name says.
        BadFileCase{"Foreign",
                    [](const fs::path& folder) {
                      fs::copy_file(fs::directory_iterator(folder)->path(), folder / kStranger);
                    }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SyncFolderTest, ThisMachinesDamagedFileIsRebuiltWithNothingLost) {
  ASSERT_TRUE(a.change(logOn(kPool, 1, kStart)).saved);
  ASSERT_TRUE(b.change(logOn(kPool, 2, kStart)).saved);
  writeBytes(a.ownFile(shared()), "{\"format\":\"quorvel-machine\"");
  const auto rebuilt = a.change(logOn(kPool, 3, kStart));
  ASSERT_TRUE(rebuilt.saved);
  ASSERT_EQ(rebuilt.sync->notes.size(), 1u);
  EXPECT_NE(rebuilt.sync->notes[0].find("This machine's file"), std::string::npos);
  EXPECT_EQ(liveEntries(a.book()), 3u);
  ASSERT_TRUE(b.sync().saved);
  EXPECT_EQ(liveEntries(b.book()), 3u);
}

// Another program (an older version, an editor) writes the library directly: its change
// reaches this machine's file at the next change, and so the other machines.
TEST_F(SyncFolderTest, AnotherProgramsEditOfTheLibraryReachesTheOwnFile) {
  PoolBook edited = a.book();
  ASSERT_TRUE(edited.recordUse(kPool, 7, kStart));
  ASSERT_TRUE(edited.save(a.library()));
  ASSERT_TRUE(a.sync().saved);
  ASSERT_TRUE(b.sync().saved);
  ASSERT_EQ(liveEntries(b.book()), 1u);
  EXPECT_EQ(b.book().pools[0].uses[0].units, 7);
}

// With the library gone, this machine's file still holds everything: the library comes back
// as the join, never as an empty book that would remove it all.
TEST_F(SyncFolderTest, AMissingLibraryIsTheJoinNotAnEmptyBook) {
  ASSERT_TRUE(a.change(logOn(kPool, 1, kStart)).saved);
  fs::remove(a.library());
  ASSERT_TRUE(a.change(logOn(kPool, 2, kStart)).saved);
  EXPECT_EQ(liveEntries(a.book()), 2u);
  ASSERT_TRUE(b.sync().saved);
  EXPECT_EQ(liveEntries(b.book()), 2u);
}

// Entries that share an id in one pool (a hand-edited file) each stay.
TEST_F(SyncFolderTest, EntriesThatShareAnIdAreKeptEach) {
  PoolBook edited = a.book();
  edited.pools[0].uses = {Use{.id = kPool, .at = kStart, .units = 1},
                          Use{.id = kPool, .at = kStart, .units = 2}};
  ASSERT_TRUE(edited.save(a.library()));
  ASSERT_TRUE(a.sync().saved);
  EXPECT_EQ(liveEntries(a.book()), 2u);
  ASSERT_TRUE(b.sync().saved);
  EXPECT_EQ(liveEntries(b.book()), 2u);
}

TEST_F(SyncFolderTest, AnotherLibraryOfTheSameMachineIsNeverSynced) {
  const fs::path other = root_.path() / "other" / "pools-v1.json";
  const auto before = readBytes(a.ownFile(shared()));
  DiskBook disk(other, milliseconds(2000), a.clock, a.places());
  const auto outcome = disk.change(PoolBook{}, [](PoolBook& book) { return book.add(studio()); });
  ASSERT_TRUE(outcome.saved);
  EXPECT_FALSE(outcome.sync);
  EXPECT_EQ(readBytes(a.ownFile(shared())), before);
  EXPECT_FALSE(syncMembershipFor(other, a.places()));
}

// Two processes on one machine (the app and quorvelctl) change the library in turns, each
// from what it last saw: neither loses the other's entries from the machine's file.
TEST_F(SyncFolderTest, TwoWritersOnOneMachineNeverLoseEachOthersEntries) {
  DiskBook first = a.disk();
  DiskBook second = a.disk();
  PoolBook shownFirst = *first.read();
  PoolBook shownSecond = *second.read();
  for (int round = 0; round < 3; ++round) {
    a.clock->advance(Seconds(1.0));
    shownFirst = *first.change(shownFirst, logOn(kPool, 1, kStart)).saved;
    shownSecond = *second.change(shownSecond, logOn(kPool, 2, kStart)).saved;
  }
  EXPECT_EQ(liveEntries(a.book()), 6u);
  ASSERT_TRUE(b.sync().saved);
  EXPECT_EQ(liveEntries(b.book()), 6u);
}

TEST_F(SyncFolderTest, WaitingChangesAreSeenFromTheFilesIdentitiesAlone) {
  const auto membership = *syncMembershipFor(a.library(), a.places());
  ASSERT_TRUE(a.sync().saved);
  EXPECT_FALSE(syncChangesWaiting(membership, a.places()));
  ASSERT_TRUE(b.change(logOn(kPool, 1, kStart)).saved);
  EXPECT_TRUE(syncChangesWaiting(membership, a.places()));
  ASSERT_TRUE(a.sync().saved);
  EXPECT_FALSE(syncChangesWaiting(membership, a.places()));
}

TEST_F(SyncFolderTest, LeavingEndsTheMembershipAndKeepsTheFile) {
  ASSERT_TRUE(leaveSyncFolder(a.places()));
  EXPECT_FALSE(syncMembershipFor(a.library(), a.places()));
  EXPECT_TRUE(fs::exists(a.ownFile(shared())));
  ASSERT_TRUE(b.change(logOn(kPool, 1, kStart)).saved);
  ASSERT_TRUE(a.sync().saved);
  EXPECT_EQ(liveEntries(a.book()), 0u);
}

TEST_F(SyncFolderTest, AJoinIsRefusedWhereItCannotWork) {
  const struct {
    fs::path folder;
    const char* says;
  } cases[] = {{root_.path() / "missing", "no such folder"},
               {a.library().parent_path(), "holds the library"},
               {a.library(), "not a folder"}};
  for (const auto& row : cases) {
    auto joined = joinSyncFolder(a.library(), row.folder, "x", a.places(), a.clock);
    ASSERT_FALSE(joined) << row.folder;
    EXPECT_NE(joined.error().find(row.says), std::string::npos) << joined.error();
    EXPECT_EQ(joined.error().find('\n'), std::string::npos);
  }
  // The membership is as it was.
  EXPECT_EQ(syncMembershipFor(a.library(), a.places())->folder, shared());
}

}  // namespace
}  // namespace quorvel::testing
