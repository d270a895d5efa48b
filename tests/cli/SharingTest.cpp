// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Ctl.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel::testing {
namespace {

constexpr const char* kPool = "11111111-1111-4111-8111-111111111111";
constexpr const char* kEntry = "AAAAAAAA-0000-4000-8000-000000000001";

// Two commands that change the same pool at the same moment, and what the pool must show
// after both, whichever takes the lock first.
struct RaceCase {
  std::string name;
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::string poolName;
  std::int64_t capacity;
  std::size_t entries;
  friend void PrintTo(const RaceCase& row, std::ostream* os) { *os << row.name; }
};

class RaceTest : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    const Pool pool{.id = id(kPool),
                    .name = "Studio",
                    .capacity = 60,
                    .rule = ResetRule::rolling,
                    .zoneID = "UTC",
                    .activated = Instant::fromReference(0),
                    .uses = {Use{.id = id(kEntry), .at = Instant::fromReference(10), .units = 2}}};
    ASSERT_TRUE((PoolBook{.pools = {pool}}).save(library));
  }

  // Waits until another process holds the lock of the library.
  void awaitHolder() const {
    const std::string lock = lockFile().string();
    for (int attempt = 0; attempt < 500; ++attempt) {
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the lock was never taken";
  }

  // The lock every writer of the library takes, its folder made as a writer makes it.
  std::filesystem::path lockFile() const {
    const auto lock = libraryLockLocation(library);
    std::filesystem::create_directories(lock.parent_path());
    std::filesystem::permissions(lock.parent_path(), std::filesystem::perms::owner_all);
    return lock;
  }

  std::vector<std::string> withLibrary(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", library.string(), "--at", "2025-03-05T06:00:00Z"});
    return args;
  }

  Folder folder;
  std::filesystem::path library = folder.path() / "pools-v1.json";
};

// Both commands read the book while another process holds the lock, then wait for it: each
// must find the pool in the book as it is on disk when its turn comes, and set only what it
// changes. The hold is long enough for both to start even in a sanitizer build on a busy
// machine, and well within the store's patience.
TEST_P(RaceTest, NeitherChangeIsLost) {
  Started holder("flock", {lockFile().string(), "-c", "sleep 1.5"});
  awaitHolder();
  Started first = startCtl(withLibrary(GetParam().first));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Started second = startCtl(withLibrary(GetParam().second));
  const CtlResult firstResult = first.finish();
  const CtlResult secondResult = second.finish();
  EXPECT_EQ(holder.finish().status, 0);
  EXPECT_EQ(firstResult.status, 0) << firstResult.err;
  EXPECT_EQ(secondResult.status, 0) << secondResult.err;

  const auto book = PoolBook::load(library);
  ASSERT_TRUE(book) << book.error().description;
  ASSERT_EQ(book->pools.size(), 1u);
  const Pool& pool = book->pools.front();
  EXPECT_EQ(pool.name, GetParam().poolName);
  EXPECT_EQ(pool.capacity, GetParam().capacity);
  EXPECT_EQ(pool.uses.size(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RaceTest,
    ::testing::Values(
        RaceCase{"LogThenEdit", {"log", "1"}, {"edit", kPool, "--capacity", "51"}, "Studio", 51, 2},
        RaceCase{"EditThenLog", {"edit", kPool, "--capacity", "51"}, {"log", "1"}, "Studio", 51, 2},
        RaceCase{"UnlogThenEdit",
                 {"unlog", kPool, kEntry},
                 {"edit", kPool, "--name", "Renamed"},
                 "Renamed",
                 60,
                 0},
        RaceCase{"EditThenUnlog",
                 {"edit", kPool, "--name", "Renamed"},
                 {"unlog", kPool, kEntry},
                 "Renamed",
                 60,
                 0},
        RaceCase{"EditThenEdit",
                 {"edit", kPool, "--capacity", "51"},
                 {"edit", kPool, "--name", "Renamed"},
                 "Renamed",
                 51,
                 1},
        RaceCase{"EditThenEditByName",
                 {"edit", "Studio", "--name", "Renamed"},
                 {"edit", "Studio", "--capacity", "51"},
                 "Renamed",
                 51,
                 1}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace quorvel::testing
