// SPDX-License-Identifier: GPL-3.0-or-later
// The files the program keeps for itself in the cache and state folders, which another user
// may share: nothing planted there is followed or believed. And a change that changes nothing
// leaves the library file alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "BookCache.h"
#include "PrivateFiles.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/SyncFolder.h"
#include "support/Files.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A user id that is not this process's.
constexpr uid_t kOtherUser = 4242;

PoolBook onePool() {
  PoolBook book;
  book.pools.push_back(Pool{.id = *Uuid::parse("11111111-1111-4111-8111-111111111111"),
                            .name = "Night",
                            .capacity = 10,
                            .rule = ResetRule::rolling,
                            .zoneID = "UTC",
                            .activated = Instant::fromReference(0),
                            .uses = {Use{*Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"),
                                         Instant::fromReference(60), 3}}});
  return book;
}

fs::perms modeOf(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

std::chrono::system_clock::time_point later() {
  return std::chrono::system_clock::now() + 1h;
}

class KeptBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(book.save(library));
    stamp = FileIdentity::of(library);
  }

  Folder folder;
  fs::path library = folder.path() / "pools-v1.json";
  PoolBook book = onePool();
  BookCache cache{library};
  FileIdentity stamp;
};

// A link planted where the kept book or one of its temporary files goes is replaced or left
// alone, never written through: the file it points to keeps its bytes and its mode.
TEST_F(KeptBookTest, APlantedLinkIsNeverWrittenThrough) {
  const fs::path victim = folder.path() / "victim.txt";
  writeBytes(victim, "the victim's own words\n");
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  fs::create_directories(cache.path().parent_path());
  fs::create_symlink(victim, cache.path());
  // The names a writer could have guessed: this process's id and a count.
  for (int n = 1; n <= 20; ++n) {
    fs::create_symlink(victim, fs::path(cache.path()) +=
                               "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".new");
  }

  cache.keep(book, stamp, later());

  EXPECT_EQ(readBytes(victim), "the victim's own words\n");
  EXPECT_EQ(modeOf(victim), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  EXPECT_FALSE(fs::is_symlink(cache.path()));
  EXPECT_EQ(cache.find(stamp), book);
}

// Our folders are the user's alone from the start.
TEST_F(KeptBookTest, ItsFoldersAreMadePrivate) {
  fs::remove_all(BookCache::cacheFolder());
  cache.keep(book, stamp, later());
  ASSERT_TRUE(fs::exists(cache.path()));
  EXPECT_EQ(modeOf(BookCache::cacheFolder()), fs::perms::owner_all);
  EXPECT_EQ(modeOf(cache.path().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(modeOf(cache.path()), fs::perms::owner_read | fs::perms::owner_write);

  const fs::path state = folder.path() / "state" / "deeper" / "note.txt";
  writePrivately(state, "kept\n");
  EXPECT_EQ(readPrivately(state, 100), "kept\n");
  EXPECT_EQ(modeOf(state.parent_path()), fs::perms::owner_all);
  EXPECT_EQ(modeOf(state.parent_path().parent_path()), fs::perms::owner_all);
}

struct Planted {
  const char* name;
  // Puts something other than our own private file at `kept` (a kept book that reads well);
  // gives what the refusal says.
  std::function<std::string(const fs::path& kept)> plant;
  // Puts back what `plant` changed outside `kept`.
  std::function<void(const fs::path& kept)> undo = [](const fs::path&) {};
};

class PlantedBookTest : public KeptBookTest, public ::testing::WithParamInterface<Planted> {};

// Another user's book would make the label show pools the library does not hold: it is never
// read, and standard error says so in one line.
TEST_P(PlantedBookTest, IsRefusedWithOneLine) {
  if (::geteuid() != 0 && std::string(GetParam().name) == "AnotherUsersFile")
    GTEST_SKIP() << "giving a file away takes root";
  cache.keep(book, stamp, later());
  ASSERT_EQ(cache.find(stamp), book);
  const std::string said = GetParam().plant(cache.path());

  ::testing::internal::CaptureStderr();
  const auto found = cache.find(stamp);
  const auto again = cache.find(stamp);
  const std::string err = ::testing::internal::GetCapturedStderr();
  GetParam().undo(cache.path());

  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(again, std::nullopt);
  EXPECT_THAT(err, StartsWith(std::string(program_invocation_short_name) + ": ignored " +
                              cache.path().string() + ": "));
  EXPECT_THAT(err, HasSubstr(said));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    KeptBooks, PlantedBookTest,
    ::testing::Values(Planted{"AnotherUsersFile",
                              [](const fs::path& kept) {
                                EXPECT_EQ(::chown(kept.c_str(), kOtherUser, kOtherUser), 0);
                                return std::string("it belongs to another user.\n");
                              }},
                      Planted{"AFileOthersMayWrite",
                              [](const fs::path& kept) {
                                fs::permissions(kept, fs::perms::others_write,
                                                fs::perm_options::add);
                                return std::string("it may be written by other users.\n");
                              }},
                      Planted{"ALink",
                              [](const fs::path& kept) {
                                const fs::path real = fs::path(kept) += ".real";
                                fs::rename(kept, real);
                                fs::create_symlink(real, kept);
                                return std::string("it is a symbolic link.\n");
                              }},
                      Planted{"AFolderOthersMayWrite",
                              [](const fs::path& kept) {
                                fs::permissions(kept.parent_path(), fs::perms::all,
                                                fs::perm_options::replace);
                                return "its folder " + kept.parent_path().string() +
                                       " may be written by other users.\n";
                              },
                              [](const fs::path& kept) {
                                fs::permissions(kept.parent_path(), fs::perms::owner_all,
                                                fs::perm_options::replace);
                              }}),
    [](const auto& row) { return std::string(row.param.name); });

// The state a sync folder's joins keep is refused the same way: another user's machine id
// would make this machine write under that id.
TEST(PlantedStateTest, AnotherUsersMachineIdIsNotBelieved) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  Folder folder;
  const SyncPlaces places{.settings = folder.path() / "settings", .state = folder.path() / "state"};
  writePrivately(places.state / "machine-id", "33333333-3333-4333-8333-333333333333\n");
  ASSERT_TRUE(syncMachineID(places));
  ASSERT_EQ(::chown((places.state / "machine-id").c_str(), kOtherUser, kOtherUser), 0);

  ::testing::internal::CaptureStderr();
  const auto id = syncMachineID(places);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(id, std::nullopt);
  EXPECT_THAT(err, HasSubstr("machine-id: it belongs to another user.\n"));
}

// --- changes that change nothing --------------------------------------------------------------

const Uuid kPool = *Uuid::parse("11111111-1111-4111-8111-111111111111");

struct NoChange {
  const char* name;
  Edit edit;
  std::optional<std::string> unchanged = std::nullopt;  // the note the edit gives
};

class NoChangeTest : public ::testing::TestWithParam<NoChange> {};

// Saving the same book would wake every follower of the file and, in a sync folder, be a
// change to carry: the file keeps its inode and its times.
TEST_P(NoChangeTest, LeavesTheLibraryFileAlone) {
  Folder folder;
  const fs::path library = folder.path() / "pools-v1.json";
  ASSERT_TRUE(onePool().save(library));
  DiskBook disk(library, 2000ms);
  ASSERT_TRUE(disk.read());
  const FileIdentity before = FileIdentity::of(library);

  const auto outcome = disk.change(onePool(), GetParam().edit);
  ASSERT_TRUE(outcome.saved) << outcome.saved.error().message;
  EXPECT_EQ(*outcome.saved, onePool());
  EXPECT_EQ(outcome.unchanged, GetParam().unchanged);
  EXPECT_EQ(FileIdentity::of(library), before);

  // The store still knows the file: a later change saves at once.
  const auto logged = disk.change(onePool(), [](PoolBook& book) -> EditResult {
    if (auto recorded = book.recordUse(kPool, 1, Instant::fromReference(120)); !recorded)
      return std::unexpected(recorded.error());
    return {};
  });
  ASSERT_TRUE(logged.saved);
  EXPECT_EQ(logged.found, std::nullopt);
  EXPECT_NE(FileIdentity::of(library), before);
  EXPECT_EQ(PoolBook::load(library)->pools[0].uses.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, NoChangeTest,
    ::testing::Values(NoChange{"NoEdit", [](PoolBook&) -> EditResult { return {}; }},
                      // What "Save pool" sends when the user changed nothing.
                      NoChange{"SavePoolUnchanged",
                               [](PoolBook& book) -> EditResult {
                                 const Pool& pool = *book.find(kPool);
                                 return book.edit(kPool, PoolChanges::between(
                                                             PoolChanges::settingsOf(pool), pool));
                               }},
                      NoChange{"SameNameAgain",
                               [](PoolBook& book) -> EditResult {
                                 return book.edit(kPool, PoolChanges{.name = "  Night "});
                               }},
                      NoChange{"SaidSo",
                               [](PoolBook&) -> EditResult {
                                 return EditResult::unchanged(
                                     "Nothing changed: \"Night\" has 7 left already.");
                               },
                               "Nothing changed: \"Night\" has 7 left already."},
                      NoChange{"EntryRemovedAndPutBack",
                               [](PoolBook& book) -> EditResult {
                                 const Use use = book.pools[0].uses[0];
                                 if (!book.removeUse(kPool, use.id))
                                   return EditResult::refused("gone");
                                 return book.restoreUse(kPool, use);
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

// An edit that changes nothing makes no library where there was none.
TEST(NoChangeTest, MakesNoFileWhereThereWasNone) {
  Folder folder;
  const fs::path library = folder.path() / "new" / "pools-v1.json";
  DiskBook disk(library, 2000ms);
  const auto outcome = disk.change(PoolBook{}, [](PoolBook&) -> EditResult { return {}; });
  ASSERT_TRUE(outcome.saved);
  EXPECT_FALSE(fs::exists(library.parent_path()));
}

}  // namespace
}  // namespace quorvel::testing
