// SPDX-License-Identifier: GPL-3.0-or-later
// The library under a file-sync tool: conflict copies recognised, merged once and kept, the
// library swapped or briefly missing while a change runs, and the lock out of the tool's
// reach.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "FileLock.h"
#include "quorvel/store/ConflictCopies.h"
#include "quorvel/store/ConflictMerge.h"
#include "quorvel/store/LibraryLocation.h"
#include "support/Files.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  const char* file;
  std::optional<ConflictCopy> expected;

  friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.file; }
};

class ConflictNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConflictNameTest, IsRecognisedByEachToolsNaming) {
  EXPECT_EQ(conflictCopyOf(GetParam().file, "pools-v1.json"), GetParam().expected);
}

constexpr auto syncthing = SyncTool::syncthing;
constexpr auto nextcloud = SyncTool::nextcloud;
constexpr auto dropbox = SyncTool::dropbox;

INSTANTIATE_TEST_SUITE_P(
    Names, ConflictNameTest,
    ::testing::Values(
        NameCase{"Syncthing", "pools-v1.sync-conflict-20261217-083005-ABCDEF7.json",
                 ConflictCopy{syncthing, "2026-12-17 08:30:05"}},
        NameCase{"SyncthingShortDevice", "pools-v1.sync-conflict-20261217-083005-ABCDEF.json", {}},
        NameCase{
            "SyncthingLowerCaseDevice", "pools-v1.sync-conflict-20261217-083005-abcdef7.json", {}},
        NameCase{"SyncthingNoMonth13", "pools-v1.sync-conflict-20261317-083005-ABCDEF7.json", {}},
        NameCase{"SyncthingOtherFile", "notes.sync-conflict-20261217-083005-ABCDEF7.json", {}},
        NameCase{"SyncthingOtherExtension",
                 "pools-v1.sync-conflict-20261217-083005-ABCDEF7.json.tmp",
                 {}},
        NameCase{"Nextcloud", "pools-v1 (conflicted copy 2026-12-17 083005).json",
                 ConflictCopy{nextcloud, "2026-12-17 08:30:05"}},
        NameCase{"NextcloudWithUser",
                 "pools-v1 (conflicted copy alex smith 2026-12-17 083005).json",
                 ConflictCopy{nextcloud, "2026-12-17 08:30:05"}},
        NameCase{"NextcloudNoTime", "pools-v1 (conflicted copy 2026-12-17).json", {}},
        NameCase{"NextcloudBadHour", "pools-v1 (conflicted copy 2026-12-17 253005).json", {}},
        NameCase{"Dropbox", "pools-v1 (Alex's conflicted copy 2026-12-17).json",
                 ConflictCopy{dropbox, "2026-12-17"}},
        NameCase{"DropboxTypographicApostrophe",
                 "pools-v1 (Alex\u2019s conflicted copy 2026-12-17).json",
                 ConflictCopy{dropbox, "2026-12-17"}},
        NameCase{"DropboxSecondOfTheDay",
                 "pools-v1 (Alex (work)'s conflicted copy 2026-12-17) (1).json",
                 ConflictCopy{dropbox, "2026-12-17"}},
        NameCase{"DropboxNoName", "pools-v1 ('s conflicted copy 2026-12-17).json", {}},
        NameCase{"TheLibraryItself", "pools-v1.json", {}},
        NameCase{"TheLock", "pools-v1.json.lock", {}},
        NameCase{"APlainCopy", "pools-v1 (copy).json", {}}),
    [](const auto& row) { return std::string(row.param.name); });

Uuid idOf(char kind, int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// One pool whose entries are numbered; entry n has n units.
PoolBook bookWith(std::initializer_list<int> entries) {
  Pool pool{.id = idOf('P', 1),
            .name = "Studio",
            .capacity = 100,
            .rule = ResetRule::day,
            .zoneID = "UTC",
            .activated = Instant::fromReference(0),
            .uses = {}};
  for (int n : entries) pool.uses.push_back({idOf('E', n), Instant::fromReference(n * 60.0), n});
  return PoolBook{{pool}, 1};
}

std::vector<std::int64_t> unitsOf(const PoolBook& book) {
  std::vector<std::int64_t> units;
  for (const Pool& pool : book.pools) {
    for (const Use& use : pool.uses) units.push_back(use.units);
  }
  return units;
}

// What a sync tool does: a new file renamed over the old one.
void replaceByRename(const fs::path& target, const PoolBook& book) {
  const auto incoming = target.parent_path() / ".syncthing.pools-v1.json.tmp";
  ASSERT_TRUE(book.save(incoming));
  fs::rename(incoming, target);
}

constexpr const char* kCopyName = "pools-v1.sync-conflict-20261217-083005-ABCDEF7.json";

class ConflictMergeTest : public ::testing::Test {
 protected:
  Folder folder_;
  fs::path location_ = folder_.path() / "pools-v1.json";
  fs::path copy_ = folder_.path() / kCopyName;
  DiskBook disk_{location_, std::chrono::milliseconds(2000)};

  PoolBook loaded() { return *PoolBook::load(location_); }
  // Records entry n on the first pool; refused on a book without pools.
  static Edit record(int n) {
    return [n](PoolBook& book) -> std::expected<void, PoolError> {
      if (book.pools.empty()) return std::unexpected(PoolError::unknown);
      book.pools[0].uses.push_back({idOf('E', n), Instant::fromReference(n * 60.0), n});
      return {};
    };
  }
  static Edit unrecord(int n) {
    return [n](PoolBook& book) -> std::expected<void, PoolError> {
      return book.removeUse(book.pools.at(0).id, idOf('E', n));
    };
  }
  // What a sync tool does when both machines changed the file: this machine's file becomes
  // the conflict copy, the other machine's takes its place.
  void conflict(const PoolBook& theirs) {
    fs::rename(location_, copy_);
    replaceByRename(location_, theirs);
  }
};

// This machine logged 3 on the shared {1, 2}; the other machine removed 1 and logged 4, and
// the sync tool kept the other machine's file, setting this machine's save aside. No copy can
// prove a removal: 1 comes back, and nothing either machine logged is lost.
TEST_F(ConflictMergeTest, KeepsEveryEntryFromBothMachines) {
  ASSERT_TRUE(bookWith({1, 2}).save(location_));
  PoolBook shown = *disk_.read();
  shown = *disk_.change(shown, record(3)).saved;
  conflict(bookWith({2, 4}));
  // The store notices the file event and shows the new file before it merges.
  auto polled = disk_.poll();
  ASSERT_TRUE(polled && *polled);
  shown = **polled;

  const ConflictMerge merged = mergeConflictCopies(disk_, shown);
  ASSERT_TRUE(merged.outcome && merged.outcome->saved) << merged.outcome->saved.error().message;
  EXPECT_EQ(unitsOf(*merged.outcome->saved), (std::vector<std::int64_t>{2, 4, 1, 3}));
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{2, 4, 1, 3}));
  EXPECT_EQ(merged.entriesAdded, 2u);
  EXPECT_TRUE(merged.notes.empty());
  // Kept, not deleted.
  const auto kept = conflictsFolder(location_) / copy_.filename();
  EXPECT_EQ(merged.kept, std::vector<fs::path>{kept});
  EXPECT_FALSE(fs::exists(copy_));
  EXPECT_EQ(unitsOf(*PoolBook::load(kept)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(conflictCopiesBeside(location_).empty());
}

// A second program on this machine whose save failed, then a read of this machine's own save:
// nothing this machine logged may go when the next conflict copy is merged.
TEST_F(ConflictMergeTest, NoProgramOnThisMachineMakesACopyRemoveAnEntry) {
  ASSERT_TRUE(bookWith({1, 2}).save(location_));
  PoolBook shown = *disk_.read();
  shown = *disk_.change(shown, record(3)).saved;
  DiskBook second(location_, std::chrono::milliseconds(2000));
  fs::permissions(location_, fs::perms::owner_read);
  EXPECT_FALSE(second.change(*second.read(), record(4)).saved);
  fs::permissions(location_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(DiskBook(location_, std::chrono::milliseconds(2000)).read());

  conflict(bookWith({1, 2, 5}));
  const ConflictMerge merged = mergeConflictCopies(disk_, *disk_.read());
  ASSERT_TRUE(merged.outcome && merged.outcome->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 2, 5, 3}));
}

TEST_F(ConflictMergeTest, SeveralCopiesOfSeveralToolsAreMergedAtOnce) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  ASSERT_TRUE(
      bookWith({1, 2}).save(folder_.path() / "pools-v1 (conflicted copy 2026-12-17 083005).json"));
  ASSERT_TRUE(
      bookWith({1, 3}).save(folder_.path() / "pools-v1 (Alex's conflicted copy 2026-12-16).json"));
  writeBytes(copy_, "{\"pools\":");

  const ConflictMerge merged = mergeConflictCopies(disk_, shown);
  ASSERT_TRUE(merged.outcome && merged.outcome->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 3, 2}));
  EXPECT_EQ(merged.kept.size(), 2u);
  // The damaged copy stays where it is, named in a note.
  ASSERT_EQ(merged.notes.size(), 1u);
  EXPECT_NE(merged.notes[0].find(std::string(kCopyName) + " could not be read"), std::string::npos);
  EXPECT_EQ(conflictCopiesBeside(location_).size(), 1u);
}

TEST_F(ConflictMergeTest, WithoutCopiesNothingHappens) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const auto before = readBytes(location_);
  const ConflictMerge merged = mergeConflictCopies(disk_, *disk_.read());
  EXPECT_FALSE(merged.outcome);
  EXPECT_EQ(readBytes(location_), before);
  EXPECT_FALSE(fs::exists(conflictsFolder(location_)));
}

// A file named "conflicts" stands where the folder should be: the copy stays beside the
// library, but it is merged once. An entry the user removes afterwards stays removed.
TEST_F(ConflictMergeTest, ACopyThatCannotBeMovedIsMergedOnce) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  writeBytes(conflictsFolder(location_), "not a folder");
  ASSERT_TRUE(bookWith({1, 2}).save(copy_));

  ConflictMerge merged = mergeConflictCopies(disk_, *disk_.read());
  ASSERT_TRUE(merged.outcome && merged.outcome->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(merged.notes.size(), 1u);
  EXPECT_NE(merged.notes[0].find("could not be moved"), std::string::npos) << merged.notes[0];
  EXPECT_TRUE(fs::exists(copy_));

  ASSERT_TRUE(disk_.change(*disk_.read(), unrecord(2)).saved);
  merged = mergeConflictCopies(disk_, *disk_.read());
  EXPECT_FALSE(merged.outcome);
  EXPECT_TRUE(merged.notes.empty());
  ASSERT_TRUE(changeMergingCopies(disk_, *disk_.read(), record(3)).outcome->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 3}));

  // Touched by the sync tool, it is the same copy still.
  fs::last_write_time(copy_, fs::last_write_time(copy_) + std::chrono::seconds(5));
  EXPECT_FALSE(mergeConflictCopies(disk_, *disk_.read()).outcome);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 3}));
}

// A copy merged inside a change comes before the change's edit: an edit that needs a pool
// only the copy holds succeeds.
TEST_F(ConflictMergeTest, AChangeSeesWhatAWaitingCopyHolds) {
  ASSERT_TRUE(PoolBook{}.save(location_));
  ASSERT_TRUE(bookWith({1}).save(copy_));
  const ConflictMerge merged = changeMergingCopies(disk_, *disk_.read(), record(2));
  ASSERT_TRUE(merged.outcome->saved) << merged.outcome->saved.error().message;
  EXPECT_EQ(merged.poolsAdded, 1u);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(fs::exists(copy_));
}

// The sync tool swaps the library while a change runs: it renames this machine's file to a
// conflict name and the other machine's into place. The change must not save over the other
// machine's file: it runs again on it.
TEST_F(ConflictMergeTest, AChangeNeverReplacesAFilePutThereAfterItsRead) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  int runs = 0;
  const auto outcome = disk_.change(shown, [&](PoolBook& book) -> EditResult {
    if (++runs == 1) conflict(bookWith({1, 5}));
    return record(7)(book);
  });
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(outcome.saved) << outcome.saved.error().message;
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 5, 7}));
  EXPECT_EQ(unitsOf(*PoolBook::load(copy_)), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(outcome.found);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"pools-v1.json", kCopyName}));
}

// The sync tool checked the library before this machine's save and renames the other
// machine's version over it right after: no conflict copy is made. The version in flight
// while the change saved cannot hold it, so the change runs again on it.
TEST_F(ConflictMergeTest, ASaveOverwrittenByAVersionInFlightRunsAgain) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  const auto incoming = folder_.path() / ".syncthing.pools-v1.json.tmp";
  ASSERT_TRUE(bookWith({1, 5}).save(incoming));
  const auto before = FileIdentity::of(location_);
  std::thread tool([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Still being written, as a transfer does, until this machine's save is in place.
    while (FileIdentity::of(location_) == before && std::chrono::steady_clock::now() < until) {
      fs::last_write_time(incoming, fs::file_time_type::clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::rename(incoming, location_);
  });
  int runs = 0;
  const auto outcome = disk_.change(shown, [&](PoolBook& book) -> EditResult {
    ++runs;
    return record(7)(book);
  });
  tool.join();
  ASSERT_TRUE(outcome.saved) << outcome.saved.error().message;
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 5, 7}));

  // When the tool sees the save in time, it sets it aside as a conflict copy before putting
  // its version in place: nothing is lost, and running the change again would log twice.
  ASSERT_TRUE(bookWith({1, 5, 7, 9}).save(incoming));
  const auto saved = FileIdentity::of(location_);
  std::thread careful([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (FileIdentity::of(location_) == saved && std::chrono::steady_clock::now() < until) {
      fs::last_write_time(incoming, fs::file_time_type::clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::rename(location_, copy_);
    fs::rename(incoming, location_);
  });
  runs = 0;
  const auto kept = disk_.change(*disk_.read(), [&](PoolBook& book) -> EditResult {
    ++runs;
    return record(8)(book);
  });
  careful.join();
  ASSERT_TRUE(kept.saved) << kept.saved.error().message;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(unitsOf(*PoolBook::load(copy_)), (std::vector<std::int64_t>{1, 5, 7, 8}));
}

// Between the sync tool's two renames the library is missing: a change that reads then waits
// for the file to come back, and never takes the library for an empty one.
TEST_F(ConflictMergeTest, ALibraryBrieflyMissingIsWaitedFor) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  fs::rename(location_, copy_);
  std::thread tool([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    replaceByRename(location_, bookWith({1, 5}));
  });
  const auto outcome = disk_.change(shown, record(7));
  tool.join();
  ASSERT_TRUE(outcome.saved) << outcome.saved.error().message;
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 5, 7}));

  // So does a reader that had read it.
  fs::rename(location_, copy_);
  std::thread again([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    replaceByRename(location_, bookWith({1, 5, 7, 8}));
  });
  const auto polled = disk_.poll();
  again.join();
  ASSERT_TRUE(polled && *polled);
  EXPECT_EQ(unitsOf(**polled), (std::vector<std::int64_t>{1, 5, 7, 8}));
}

// The lock is taken in the user's runtime folder, where no sync tool reaches: nothing is made
// beside the library, and a file a sync tool renames over the old lock's name stops no one.
TEST_F(ConflictMergeTest, TheLockIsNeverBesideTheLibrary) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  auto beside = location_;
  beside += ".lock";
  DiskBook other(location_, std::chrono::milliseconds(200));
  std::optional<DiskBook::Outcome> meanwhile;
  const auto outcome = disk_.change(shown, [&](PoolBook& book) -> EditResult {
    if (!meanwhile) {
      writeBytes(folder_.path() / "incoming.lock", "");
      fs::rename(folder_.path() / "incoming.lock", beside);
      // Another writer while this one holds the lock: it waits, and gives up.
      std::thread([&] { meanwhile = other.change(*other.read(), record(8)); }).join();
    }
    return record(7)(book);
  });
  ASSERT_TRUE(outcome.saved);
  ASSERT_TRUE(meanwhile);
  EXPECT_FALSE(meanwhile->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 7}));
  fs::remove(beside);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);

  const fs::path lock = libraryLockLocation(location_);
  EXPECT_EQ(lock.parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Quorvel");
  EXPECT_EQ(fs::status(lock.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_regular_file(lock));
  // Every path to the library names one lock.
  fs::create_symlink(folder_.path(), folder_.path().parent_path() / "linked");
  EXPECT_EQ(libraryLockLocation(folder_.path().parent_path() / "linked" / "pools-v1.json"), lock);
  fs::remove(folder_.path().parent_path() / "linked");
  EXPECT_NE(libraryLockLocation(folder_.path() / "other.json"), lock);

  // The lock's own safety check still holds: a held lock file replaced by rename is noticed.
  auto held = FileLock::acquire(folder_.path() / "test.lock", std::chrono::milliseconds(100));
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->stillNamed());
  writeBytes(folder_.path() / "incoming.lock", "");
  fs::rename(folder_.path() / "incoming.lock", folder_.path() / "test.lock");
  EXPECT_FALSE(held->stillNamed());
}

// Without a usable runtime folder the lock goes to a private folder in the state folder.
TEST(LibraryLockTest, WithoutARuntimeFolderTheStateFolderHoldsIt) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path state = std::getenv("XDG_STATE_HOME");
  const fs::path expected = state / "Quorvel" / "locks";
  for (const char* value : {static_cast<const char*>(nullptr), "relative", "/nonexistent/run"}) {
    if (value) {
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(libraryLockLocation("/x/pools-v1.json").parent_path(), expected)
        << (value ? value : "unset");
  }
  // A runtime folder others may write to is no private folder.
  Folder shared;
  fs::permissions(shared.path(), fs::perms(0777));
  ::setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
  EXPECT_EQ(libraryLockLocation("/x/pools-v1.json").parent_path(), expected);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  ::unsetenv("XDG_RUNTIME_DIR");
  Folder folder;
  const auto location = folder.path() / "pools-v1.json";
  DiskBook disk(location, std::chrono::milliseconds(500));
  EXPECT_TRUE(
      disk.change(PoolBook{}, [](PoolBook&) -> std::expected<void, PoolError> { return {}; })
          .saved);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(fs::status(expected).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::is_empty(expected));
}

}  // namespace
}  // namespace quorvel::testing
