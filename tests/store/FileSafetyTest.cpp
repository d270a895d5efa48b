// SPDX-License-Identifier: GPL-3.0-or-later
#include <QElapsedTimer>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreFixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

fs::perms modeOf(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

// Something other than a lock file of the user's own, planted at the lock file's name.
struct PlantedCase {
  std::string name;
  // Plants it at `lock`; `victim` is a file of the user's that must keep its bytes. False
  // when this machine cannot plant it.
  std::function<bool(const fs::path& lock, const fs::path& victim)> plant;

  friend void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }
};

class PlantedLockTest : public StoreTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLockTest, IsRefusedAndNothingIsWritten) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  const std::string before = readBytes(location());
  const auto victim = root() / "victim";
  const std::string victimBytes = "precious bytes that a lock counter must never overwrite";
  writeBytes(victim, victimBytes);
  const auto lock = lockOf(location());
  auto library = open();
  if (!GetParam().plant(lock, victim)) GTEST_SKIP() << "cannot be planted here";

  EXPECT_FALSE(library->change(recordOn(pool.id, 1, kNewYear2025)));
  EXPECT_EQ(library->error(), "The lock file " + lock.string() +
                                  " is not a regular file of your own (it may be a link, a "
                                  "folder or another user's file). Remove it to make changes "
                                  "again.");
  EXPECT_EQ(readBytes(victim), victimBytes);
  EXPECT_EQ(readBytes(location()), before);
  EXPECT_EQ(library->book(), (PoolBook{{pool}, 1}));
  EXPECT_FALSE(library->unreadable());
}

INSTANTIATE_TEST_SUITE_P(
    Library, PlantedLockTest,
    ::testing::Values(
        PlantedCase{"SymbolicLink",
                    [](const fs::path& lock, const fs::path& victim) {
                      fs::create_symlink(victim, lock);
                      return true;
                    }},
        PlantedCase{"HardLink",
                    [](const fs::path& lock, const fs::path& victim) {
                      fs::create_hard_link(victim, lock);
                      return true;
                    }},
        PlantedCase{"Folder", [](const fs::path& lock,
                                 const fs::path&) { return fs::create_directory(lock); }},
        // Opening a pipe for reading would wait for a writer forever.
        PlantedCase{"Pipe", [](const fs::path& lock,
                               const fs::path&) { return ::mkfifo(lock.c_str(), 0600) == 0; }},
        // Only the superuser can give a file away; others skip this row.
        PlantedCase{"AnotherUsersFile",
                    [](const fs::path& lock, const fs::path&) {
                      writeBytes(lock, "");
                      const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
                      return ::chown(lock.c_str(), other, static_cast<gid_t>(-1)) == 0;
                    }}),
    [](const auto& row) { return row.param.name; });

TEST_F(StoreTest, ADanglingLockLinkMakesNoFile) {
  store(PoolBook{});
  const auto lock = lockOf(location());
  const auto target = root() / "made-by-the-store";
  fs::create_symlink(target, lock);
  auto library = open();
  EXPECT_FALSE(library->change(addPool(makePool("Studio"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_TRUE(fs::is_symlink(lock));
}

// flock locks belong to an open file: one held on another open of the lock file blocks the
// store exactly as another process holding it does.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(StoreTest, AHeldLockIsWaitedForWithinTheBoundThenNamed) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  const std::string before = readBytes(location());
  const auto lockPath = lockOf(location());
  auto options = placedAt(location());
  options.lockPatience = std::chrono::milliseconds(400);
  auto library = open(options);

  HeldLock held(lockPath);
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(library->change(recordOn(pool.id, 1, kNewYear2025)));
  EXPECT_GE(waited.elapsed(), 400);
  EXPECT_LT(waited.elapsed(), 3000);
  EXPECT_EQ(library->error(), "Another program is changing the pool library: its lock file " +
                                  lockPath.string() +
                                  " stayed locked for 1 second. Try again in a moment.");
  EXPECT_EQ(readBytes(location()), before);

  // Once the other program lets go, the next change goes through.
  held.release();
  ASSERT_TRUE(library->change(recordOn(pool.id, 1, kNewYear2025))) << *library->error();
  EXPECT_EQ(PoolBook::load(location())->pools[0].uses.size(), 1u);
}

TEST_F(StoreTest, ALockReleasedWhileWaitingIsTaken) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  auto library = open();
  auto held = std::make_unique<HeldLock>(lockOf(location()));
  // The change blocks this thread: the other program lets go from a second one.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    held.reset();
  });
  EXPECT_TRUE(library->change(recordOn(pool.id, 1, kNewYear2025))) << *library->error();
  release.join();
}

// A library path that is a symbolic link: reads and writes go to the target, the link
// stays, and writers on either path share one lock.
struct LinkCase {
  std::string name;
  bool relative;
  bool targetExists;

  friend void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }
};

class LinkedLibraryTest : public StoreTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedLibraryTest, WritesThroughTheLinkAndKeepsIt) {
  const auto target = root() / "real" / "pools-v1.json";
  const auto link = root() / "elsewhere" / "pools-v1.json";
  fs::create_directories(target.parent_path());
  fs::create_directories(link.parent_path());
  const Pool pool = makePool("Studio");
  const PoolBook book{{pool}, 1};
  if (GetParam().targetExists) {
    ASSERT_TRUE(book.save(target).has_value());
  }
  fs::create_symlink(GetParam().relative ? fs::path("../real/pools-v1.json") : target, link);

  auto viaLink = open(placedAt(link));
  EXPECT_EQ(viaLink->location(),
            GetParam().relative ? link.parent_path() / "../real/pools-v1.json" : target);
  EXPECT_FALSE(viaLink->unreadable());
  if (!GetParam().targetExists) {
    ASSERT_TRUE(viaLink->change(addPool(pool)));
  }
  auto viaTarget = open(placedAt(target));

  ASSERT_TRUE(viaLink->change(recordOn(pool.id, 1, kNewYear2025)));
  ASSERT_TRUE(viaTarget->change(recordOn(pool.id, 2, kNewYear2025)));
  ASSERT_TRUE(viaLink->change(recordOn(pool.id, 3, kNewYear2025)));

  EXPECT_TRUE(fs::is_symlink(link));
  auto saved = PoolBook::load(target);
  ASSERT_TRUE(saved.has_value()) << saved.error().description;
  ASSERT_EQ(saved->pools.size(), 1u);
  EXPECT_EQ(saved->pools[0].uses.size(), 3u);  // no writer lost another's entry
  EXPECT_EQ(*saved, viaLink->book());
  EXPECT_EQ(entriesOf(link.parent_path()), std::vector<std::string>{"pools-v1.json"});
  // The lock is kept away from the library, where no sync tool replaces it.
  EXPECT_EQ(entriesOf(target.parent_path()), std::vector<std::string>{"pools-v1.json"});
  EXPECT_TRUE(fs::exists(libraryLockLocation(target)));
}

INSTANTIATE_TEST_SUITE_P(Library, LinkedLibraryTest,
                         ::testing::Values(LinkCase{"Absolute", false, true},
                                           LinkCase{"Relative", true, true},
                                           LinkCase{"ToAFileNotYetMade", false, false}),
                         [](const auto& row) { return row.param.name; });

TEST_F(StoreTest, NewFoldersAndTheLockFileArePrivate) {
  const auto deep = root() / "a" / "b" / "pools-v1.json";
  const mode_t umask = ::umask(022);
  auto library = open(placedAt(deep));
  ASSERT_TRUE(library->change(addPool(makePool("Studio"))));
  ::umask(umask);
  EXPECT_EQ(modeOf(root() / "a"), fs::perms(0700));
  EXPECT_EQ(modeOf(root() / "a" / "b"), fs::perms(0700));
  EXPECT_EQ(modeOf(libraryLockLocation(deep)), fs::perms(0600));
  EXPECT_EQ(modeOf(libraryLockLocation(deep).parent_path()), fs::perms(0700));
}

TEST_F(StoreTest, ANameTooLongForTheFileSystemIsNotAnUnreadableLibrary) {
  auto library = open(placedAt(root() / (std::string(300, 'x') + ".json")));
  EXPECT_FALSE(library->unreadable());
  EXPECT_FALSE(library->error());
  EXPECT_FALSE(library->change(addPool(makePool("Studio"))));
  ASSERT_TRUE(library->error());
  EXPECT_NE(library->error()->find("too long"), std::string::npos) << *library->error();
}

// A view that connects after construction has everything in the published state; nothing
// from construction arrives late.
TEST_F(StoreTest, AViewConnectingAfterConstructionReadsTheState) {
  const PoolBook book{{makePool("One"), makePool("Two")}, 1};
  store(book);
  for (const auto& options : {placedAt(location()), watched()}) {
    auto library = open(options);
    QSignalSpy bookSpy(library.get(), &Library::bookChanged);
    QSignalSpy selectedSpy(library.get(), &Library::selectedChanged);
    QSignalSpy errorSpy(library.get(), &Library::errorChanged);
    EXPECT_EQ(library->book(), book);
    EXPECT_EQ(library->selected(), book.pools[0].id);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(bookSpy.count() + selectedSpy.count() + errorSpy.count(), 0);
  }
}

// A save is a temporary file, a rename and a folder sync; a burst of saves reaches a
// watching store as one reread.
TEST_F(StoreTest, AWatchingStoreRereadsABurstOnce) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  auto watching = open(watched());
  QSignalSpy published(watching.get(), &Library::bookChanged);

  std::vector<fs::path> staged;
  PoolBook book{{pool}, 1};
  for (int i = 0; i < 5; ++i) {
    book.pools[0].uses.push_back(Use{Uuid::random(), kNewYear2025, 1});
    staged.push_back(root() / ("staged-" + std::to_string(i)));
    ASSERT_TRUE(book.save(staged.back()).has_value());
  }
  for (const auto& each : staged) fs::rename(each, location());

  ASSERT_TRUE(waitFor([&] { return watching->book() == book; }));
  waitFor([] { return false; }, 300);
  EXPECT_EQ(published.count(), 1);

  // The watch follows the file that the rename put in place.
  book.pools[0].uses.clear();
  ASSERT_TRUE(book.save(location()).has_value());
  EXPECT_TRUE(waitFor([&] { return watching->book() == book; }));
}

}  // namespace
}  // namespace quorvel::testing
