// SPDX-License-Identifier: GPL-3.0-or-later
// The library under a file-sync tool: conflict copies recognised, merged and kept, the
// common base, and a lock file replaced by rename.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileLock.h"
#include "quorvel/store/ConflictCopies.h"
#include "quorvel/store/ConflictMerge.h"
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

class ConflictMergeTest : public ::testing::Test {
 protected:
  Folder folder_;
  fs::path location_ = folder_.path() / "pools-v1.json";
  DiskBook disk_{location_, std::chrono::milliseconds(2000)};

  PoolBook loaded() { return *PoolBook::load(location_); }
  Edit record(int n) {
    return [n](PoolBook& book) -> std::expected<void, PoolError> {
      book.pools[0].uses.push_back({idOf('E', n), Instant::fromReference(n * 60.0), n});
      return {};
    };
  }
};

// This machine logged 3 on the shared {1, 2}; the other machine removed 1 and logged 4, and
// the sync tool kept the other machine's file, setting this machine's save aside.
TEST_F(ConflictMergeTest, KeepsEveryUseFromBothMachinesAndEveryRemoval) {
  ASSERT_TRUE(bookWith({1, 2}).save(location_));
  PoolBook shown = *disk_.read();
  shown = *disk_.change(shown, record(3)).saved;

  const auto copy = folder_.path() / "pools-v1.sync-conflict-20261217-083005-ABCDEF7.json";
  fs::rename(location_, copy);
  replaceByRename(location_, bookWith({2, 4}));
  // The store notices the file event and shows the new file before it merges.
  auto polled = disk_.poll();
  ASSERT_TRUE(polled && *polled);
  shown = **polled;

  const ConflictMerge merged = mergeConflictCopies(disk_, shown);
  ASSERT_TRUE(merged.outcome && merged.outcome->saved) << merged.outcome->saved.error().message;
  EXPECT_EQ(unitsOf(*merged.outcome->saved), (std::vector<std::int64_t>{2, 4, 3}));
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{2, 4, 3}));
  EXPECT_TRUE(merged.notes.empty());
  // Kept, not deleted.
  const auto kept = conflictsFolder(location_) / copy.filename();
  EXPECT_EQ(merged.kept, std::vector<fs::path>{kept});
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(unitsOf(*PoolBook::load(kept)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(conflictCopiesBeside(location_).empty());

  // The base stays the other machine's file read before the conflict; this machine's own
  // saves, the merge included, never become one.
  EXPECT_EQ(unitsOf(*disk_.syncBase().base()), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ConflictMergeTest, SeveralCopiesOfSeveralToolsAreMergedAtOnce) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  ASSERT_TRUE(
      bookWith({1, 2}).save(folder_.path() / "pools-v1 (conflicted copy 2026-12-17 083005).json"));
  ASSERT_TRUE(
      bookWith({1, 3}).save(folder_.path() / "pools-v1 (Alex's conflicted copy 2026-12-16).json"));
  writeBytes(folder_.path() / "pools-v1.sync-conflict-20261217-083005-ABCDEF7.json", "{\"pools\":");

  const ConflictMerge merged = mergeConflictCopies(disk_, shown);
  ASSERT_TRUE(merged.outcome && merged.outcome->saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 3, 2}));
  EXPECT_EQ(merged.kept.size(), 2u);
  // The damaged copy stays where it is, named in a note.
  ASSERT_EQ(merged.notes.size(), 1u);
  EXPECT_NE(merged.notes[0].find("sync-conflict-20261217-083005-ABCDEF7.json could not be read"),
            std::string::npos);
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

TEST_F(ConflictMergeTest, AnotherMachinesFileBecomesTheBaseThisMachinesOwnSaveDoesNot) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  PoolBook shown = *disk_.read();
  EXPECT_EQ(unitsOf(*disk_.syncBase().base()), (std::vector<std::int64_t>{1}));
  shown = *disk_.change(shown, record(2)).saved;
  ASSERT_TRUE(disk_.read());
  EXPECT_EQ(unitsOf(*disk_.syncBase().base()), (std::vector<std::int64_t>{1}));

  replaceByRename(location_, bookWith({1, 2, 5}));
  ASSERT_TRUE(disk_.poll());
  EXPECT_EQ(unitsOf(*disk_.syncBase().base()), (std::vector<std::int64_t>{1, 2, 5}));
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_STATE_HOME")) / "Quorvel" / "bases"));
}

// A sync tool renames another lock file over the one this writer holds: the change must not
// save under a lock nobody else can see; it starts again under the new file.
TEST_F(ConflictMergeTest, ALockFileReplacedWhileHeldIsTakenAgain) {
  ASSERT_TRUE(bookWith({1}).save(location_));
  const PoolBook shown = *disk_.read();
  auto lockPath = location_;
  lockPath += ".lock";
  int runs = 0;
  const auto outcome = disk_.change(shown, [&](PoolBook& book) -> std::expected<void, PoolError> {
    if (++runs == 1) {
      writeBytes(folder_.path() / "incoming.lock", "");
      fs::rename(folder_.path() / "incoming.lock", lockPath);
    }
    book.pools[0].uses.push_back({idOf('E', 7), Instant::fromReference(420.0), 7});
    return {};
  });
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(outcome.saved);
  EXPECT_EQ(unitsOf(loaded()), (std::vector<std::int64_t>{1, 7}));

  auto held = FileLock::acquire(lockPath, std::chrono::milliseconds(100));
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->stillNamed());
  writeBytes(folder_.path() / "incoming.lock", "");
  fs::rename(folder_.path() / "incoming.lock", lockPath);
  EXPECT_FALSE(held->stillNamed());
}

}  // namespace
}  // namespace quorvel::testing
