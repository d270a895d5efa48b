// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded book kept between runs of the command line: used only for the very file it
// was decoded from, and never when the kept copy is damaged or another build's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BookCache.h"
#include "PrivateFiles.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/LibraryLocation.h"
#include "support/Files.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Uuid uuid(std::string_view text) {
  return *Uuid::parse(text);
}

PoolBook twoPools() {
  PoolBook book;
  book.pools.push_back(Pool{
      .id = uuid("11111111-1111-4111-8111-111111111111"),
      .name = "Studio crédits ☾",
      .capacity = 60,
      .rule = ResetRule::rolling,
      .zoneID = "Asia/Tokyo",
      .activated = Instant::fromReference(0.1),
      .uses = {
          Use{uuid("AAAAAAAA-0000-4000-8000-000000000001"), Instant::fromReference(100.25), 12},
          Use{uuid("AAAAAAAA-0000-4000-8000-000000000002"), Instant::fromReference(-3.5), 8}}});
  book.pools.push_back(Pool{.id = uuid("22222222-2222-4222-8222-222222222222"),
                            .name = "Night",
                            .capacity = 10,
                            .rule = ResetRule::subscriptionMonth,
                            .zoneID = "America/Argentina/Buenos_Aires",
                            .activated = Instant::fromReference(7e8),
                            .uses = {}});
  return book;
}

// As if the file had stood unchanged for a while.
std::chrono::system_clock::time_point later() {
  return std::chrono::system_clock::now() + 1h;
}

class BookCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(book.save(library));
    stamp = FileIdentity::of(library);
  }

  Folder folder;
  fs::path library = folder.path() / "pools-v1.json";
  PoolBook book = twoPools();
  BookCache cache{library};
  FileIdentity stamp;
};

TEST_F(BookCacheTest, AKeptBookReadsBackWholeForTheSameFile) {
  cache.keep(book, stamp, later());
  EXPECT_EQ(cache.find(stamp), book);
  EXPECT_TRUE(cache.path().string().starts_with(BookCache::cacheFolder().string()));
  EXPECT_EQ(fs::status(cache.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another library has a copy of its own.
  BookCache other(folder.path() / "other.json");
  EXPECT_NE(other.path(), cache.path());
  EXPECT_EQ(other.find(stamp), std::nullopt);
}

// A reader that needs some pools' entries reads those alone, and each pool's are checked.
TEST_F(BookCacheTest, OnlyTheWantedPoolsEntriesAreRead) {
  cache.keep(book, stamp, later());
  const auto second = [](const Pool&, std::size_t index) { return index == 1; };
  const auto first = [](const Pool& pool, std::size_t) { return pool.name == "Studio crédits ☾"; };

  PoolBook expected = book;
  expected.pools[0].uses.clear();
  EXPECT_EQ(cache.find(stamp, second), expected);
  EXPECT_EQ(cache.find(stamp, first), book);

  std::string damaged = readBytes(cache.path());
  damaged[damaged.size() - 20] ^= 0x01;  // inside the first pool's entries: the second has none
  writeBytes(cache.path(), damaged);
  EXPECT_EQ(cache.find(stamp, first), std::nullopt);
  EXPECT_EQ(cache.find(stamp), std::nullopt);
}

TEST_F(BookCacheTest, AFileThatHasJustChangedIsNotKept) {
  cache.keep(book, stamp);
  EXPECT_FALSE(fs::exists(cache.path()));
  EXPECT_EQ(cache.find(stamp), std::nullopt);
}

// Every kind of write gives the file another identity, even one that keeps its size and sets
// its modification time back.
TEST_F(BookCacheTest, AnyWriteGivesTheFileAnotherIdentity) {
  cache.keep(book, stamp, later());
  const std::string bytes = readBytes(library);
  const auto writes = {
      +[](const fs::path& file, const std::string& same) {
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << same;
      },
      +[](const fs::path& file, const std::string& same) {
        writeBytes(fs::path(file) += ".new", same);
        fs::rename(fs::path(file) += ".new", file);
      },
      +[](const fs::path& file, const std::string&) {
        fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
      },
  };
  for (const auto& write : writes) {
    struct stat before {};
    ASSERT_EQ(::stat(library.c_str(), &before), 0);
    std::this_thread::sleep_for(20ms);
    write(library, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, library.c_str(), times, 0), 0);

    const auto now = FileIdentity::of(library);
    EXPECT_NE(now, stamp);
    EXPECT_EQ(cache.find(now), std::nullopt);
    fs::permissions(library, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(BookCacheTest, ADamagedOrForeignCopyIsNeverUsed) {
  cache.keep(book, stamp, later());
  const std::string kept = readBytes(cache.path());
  ASSERT_GT(kept.size(), 200u);
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flipped = kept;
  flipped[kept.size() - 40] ^= 0x01;  // inside the last pool's entries
  std::string otherMagic = kept;
  otherMagic[7] = '\x7f';
  for (const Damage& damage : {
           Damage{"cut short", kept.substr(0, kept.size() - 1)},
           Damage{"one bit flipped", flipped},
           Damage{"another format", otherMagic},
           Damage{"empty", ""},
           Damage{"not one of ours", "{\"pools\":[]}"},
           Damage{"longer", kept + std::string(8, '\0')},
       }) {
    writeBytes(cache.path(), damage.bytes);
    EXPECT_EQ(cache.find(stamp), std::nullopt) << damage.what;
  }
  fs::remove(cache.path());
  fs::create_directory(cache.path());
  EXPECT_EQ(cache.find(stamp), std::nullopt) << "a folder";
}

// A reader that keeps books takes what was kept for the very file it finds, and the file
// itself once that changes or the kept copy is damaged; other readers never take it.
TEST_F(BookCacheTest, AKeepingReaderTakesTheKeptBookOnlyForTheSameFile) {
  DiskBook keeping(library, 100ms);
  keeping.setKeepDecoded(true);
  EXPECT_EQ(keeping.read(), book);

  PoolBook marked = book;
  marked.pools[0].name = "Kept";
  cache.keep(marked, stamp, later());
  EXPECT_EQ(keeping.read(), marked);
  EXPECT_EQ(DiskBook(library, 100ms).read(), book);

  writeBytes(cache.path(), readBytes(cache.path()).substr(0, 100));
  EXPECT_EQ(keeping.read(), book);

  cache.keep(marked, stamp, later());
  PoolBook changed = book;
  changed.pools[1].uses.push_back(
      Use{uuid("BBBBBBBB-0000-4000-8000-000000000001"), Instant::fromReference(7e8 + 60), 3});
  ASSERT_TRUE(changed.save(library));
  EXPECT_EQ(keeping.read(), changed);
}

// Without HOME the kept books, the state and the lock go to the account's home folder, never to a
// folder relative to wherever the program runs.
TEST(KeptFilesTest, WithoutHomeTheirFoldersAreNeverRelative) {
  const std::string home = std::getenv("HOME");
  const std::string cache = std::getenv("XDG_CACHE_HOME");
  const std::string state = std::getenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(BookCache::cacheFolder().is_absolute()) << BookCache::cacheFolder();
  EXPECT_TRUE(stateFolder().is_absolute()) << stateFolder();
  EXPECT_TRUE(libraryLockLocation("pools-v1.json").is_absolute())
      << libraryLockLocation("pools-v1.json");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
}

}  // namespace
}  // namespace quorvel::testing
