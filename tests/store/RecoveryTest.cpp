// SPDX-License-Identifier: GPL-3.0-or-later
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "StoreFixture.h"
#include "quorvel/core/LibraryFile.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pool with `entries` uses: about 100 bytes of file each.
Pool poolWithUses(std::string name, int entries) {
  Pool pool = makePool(std::move(name), 10'000'000);
  pool.uses.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    pool.uses.push_back(Use{Uuid::random(), kNewYear2025 - Seconds(60.0 + i), 1});
  }
  return pool;
}

// Writes `bytes` over the file in place, as an editor or a script does that truncates and
// rewrites, in `chunks` pieces over about `over`.
void writeInPlaceSlowly(const fs::path& path, const std::string& bytes, int chunks,
                        std::chrono::milliseconds over) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const std::size_t piece = bytes.size() / static_cast<std::size_t>(chunks) + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::write(fd, bytes.data() + at, length), static_cast<ssize_t>(length));
    std::this_thread::sleep_for(over / chunks);
  }
  ::close(fd);
}

// Every book the store publishes, as the views would see it.
class Published {
 public:
  explicit Published(Library& library) {
    QObject::connect(&library, &Library::bookChanged, &context_,
                     [this, &library] { books_.push_back(library.book()); });
  }
  const std::vector<PoolBook>& books() const { return books_; }

 private:
  QObject context_;
  std::vector<PoolBook> books_;
};

// A writer that rewrites the file in place is caught half-done by the watch: the store
// tries again instead of calling the library unreadable, and never shows an empty book.
TEST_F(StoreTest, AFileRewrittenInPlaceSlowlyIsReadOnceWhole) {
  const Pool pool = poolWithUses("Studio", 100);
  store(PoolBook{{pool}, 1});
  auto watching = open(watched());
  Published published(*watching);
  QSignalSpy unreadable(watching.get(), &Library::unreadableChanged);
  QSignalSpy error(watching.get(), &Library::errorChanged);

  // 1.6 MB in 16 pieces over 0.3 s.
  const PoolBook next{{poolWithUses("Studio", 23'000)}, 1};
  const std::string bytes = encode(next);
  ASSERT_GT(bytes.size(), 1'500'000u);
  std::thread writer([&] { writeInPlaceSlowly(location(), bytes, 16, 300ms); });
  const bool arrived = waitFor([&] { return watching->book() == next; }, 10'000);
  writer.join();
  ASSERT_TRUE(arrived);
  waitFor([] { return false; }, 300);

  EXPECT_EQ(unreadable.count(), 0);
  EXPECT_EQ(error.count(), 0);
  EXPECT_FALSE(watching->unreadable());
  for (const PoolBook& book : published.books()) EXPECT_EQ(book.pools.size(), 1u);
  EXPECT_TRUE(watching->change(recordOn(next.pools[0].id, 1, kNewYear2025)));
}

// While the file cannot be read the store keeps watching; once it reads again, whoever put
// it right, the store shows it, drops the read error and takes changes again.
struct RepairCase {
  std::string name;
  // Spoils the library at `path`, which holds `good`.
  std::function<void(const fs::path& path, const fs::path& aside)> spoil;
  // Puts a readable library back.
  std::function<void(const fs::path& path, const fs::path& aside, const PoolBook& good)> repair;

  friend void PrintTo(const RepairCase& row, std::ostream* out) { *out << row.name; }
};

class RepairTest : public StoreTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairTest, TheStoreRecoversOnceTheFileReadsAgain) {
  const Pool pool = makePool("Studio");
  const PoolBook good{{pool}, 1};
  store(good);
  auto options = watched();
  options.rereadPatience = 200ms;
  auto watching = open(options);
  QSignalSpy unreadable(watching.get(), &Library::unreadableChanged);
  const auto aside = root() / "aside.json";

  GetParam().spoil(location(), aside);
  ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
  EXPECT_EQ(watching->book(), PoolBook{});
  const std::string spoiled = readBytes(location());
  EXPECT_FALSE(watching->change(recordOn(pool.id, 1, kNewYear2025)));
  EXPECT_EQ(readBytes(location()), spoiled);  // never written over

  GetParam().repair(location(), aside, good);
  ASSERT_TRUE(waitFor([&] { return !watching->unreadable(); }));
  EXPECT_EQ(unreadable.count(), 2);
  EXPECT_FALSE(watching->error());
  EXPECT_EQ(watching->readFailure(), "");
  EXPECT_EQ(watching->book().pools.size(), 1u);
  ASSERT_TRUE(watching->change(recordOn(pool.id, 1, kNewYear2025))) << *watching->error();
  EXPECT_EQ(PoolBook::load(location())->pools[0].uses.size(),
            watching->book().pools[0].uses.size());
}

void spoilInPlace(const fs::path& path, const fs::path&) {
  writeBytes(path, R"({"pools":[)");
}

INSTANTIATE_TEST_SUITE_P(
    Library, RepairTest,
    ::testing::Values(RepairCase{"RepairedInPlace", spoilInPlace,
                                 [](const fs::path& path, const fs::path&, const PoolBook& good) {
                                   writeBytes(path, encode(good));
                                 }},
                      // The file read last comes back as it was: it must still be read.
                      RepairCase{"MovedBack",
                                 [](const fs::path& path, const fs::path& aside) {
                                   fs::rename(path, aside);
                                   writeBytes(path, R"({"pools":[],"version":2})");
                                 },
                                 [](const fs::path& path, const fs::path& aside, const PoolBook&) {
                                   fs::rename(aside, path);
                                 }},
                      RepairCase{"ReplacedByAnotherWriter", spoilInPlace,
                                 [](const fs::path& path, const fs::path&, const PoolBook& good) {
                                   fs::remove(path);
                                   ASSERT_TRUE(good.save(path).has_value());
                                 }}),
    [](const auto& row) { return row.param.name; });

// An error the user has not dismissed and that has nothing to do with reading stays.
TEST_F(StoreTest, RecoveringKeepsAnErrorOfAnotherKind) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  auto options = watched();
  options.rereadPatience = 200ms;
  auto watching = open(options);
  spoilInPlace(location(), {});
  ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
  writeBytes(location(), encode(PoolBook{{pool}, 1}));
  ASSERT_TRUE(waitFor([&] { return !watching->unreadable(); }));
  EXPECT_FALSE(watching->change(addPool(pool)));  // the id is taken
  const auto kept = watching->error();
  ASSERT_TRUE(kept);
  spoilInPlace(location(), {});
  ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
  watching->clearError();
  EXPECT_FALSE(watching->change(addPool(makePool("Other"))));  // refused: says why
  writeBytes(location(), encode(PoolBook{{pool}, 1}));
  ASSERT_TRUE(waitFor([&] { return !watching->unreadable(); }));
  EXPECT_FALSE(watching->error());
}

// A pipe put in place of a watched library is refused like any unreadable file, and the
// store goes on answering.
TEST_F(StoreTest, APipeInPlaceOfAWatchedLibraryBlocksNothing) {
  store(PoolBook{{makePool("Studio")}, 1});
  auto options = watched();
  options.rereadPatience = 200ms;
  auto watching = open(options);
  const auto fifo = root() / "Quorvel" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::rename(fifo, location());
  ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
  EXPECT_NE(watching->readFailure().find("it is a FIFO (named pipe)"), std::string::npos)
      << watching->readFailure();
}

// A large library that another writer replaced is read and decoded off the store's
// thread: the event loop keeps turning while it loads, and the book is published whole.
TEST_F(StoreTest, AReloadLeavesTheStoresThreadFree) {
  store(PoolBook{{makePool("Studio")}, 1});
  auto watching = open(watched());
  const PoolBook large{{poolWithUses("Large", 150'000)}, 1};
  const auto staged = root() / "staged.json";
  ASSERT_TRUE(large.save(staged).has_value());

  // How long this thread takes to read it, for scale.
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(PoolBook::load(staged).has_value());
  const qint64 loadTime = timer.elapsed();

  qint64 longestGap = 0;
  qint64 last = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, timer.elapsed() - last);
    last = timer.elapsed();
  });
  fs::rename(staged, location());
  timer.restart();
  ticker.start(5);
  ASSERT_TRUE(waitFor([&] { return watching->book().pools[0].name == "Large"; }, 60'000));
  ticker.stop();
  EXPECT_EQ(watching->book(), large);
  // Publishing still compares and hands over the book on this thread; the read and the
  // decoding are the bulk.
  EXPECT_LT(longestGap, std::max<qint64>(loadTime / 2, 50)) << "load " << loadTime << " ms";
}

// A link re-pointed while the store runs: the next read and change follow it.
TEST_F(StoreTest, ARepointedLinkIsFollowedAtTheNextReadAndChange) {
  const auto first = root() / "first" / "pools-v1.json";
  const auto second = root() / "second" / "pools-v1.json";
  const PoolBook firstBook{{makePool("First")}, 1};
  const PoolBook secondBook{{makePool("Second")}, 1};
  ASSERT_TRUE(firstBook.save(first).has_value());
  ASSERT_TRUE(secondBook.save(second).has_value());
  const auto link = root() / "Quorvel" / "pools-v1.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(first, link);

  auto options = placedAt(link);
  options.watchFile = true;
  auto watching = open(options);
  auto writer = open(placedAt(link));
  ASSERT_EQ(watching->book(), firstBook);

  // As `ln -sfn` does: a new link renamed over the old one.
  const auto staged = root() / "Quorvel" / "staged-link";
  fs::create_symlink(second, staged);
  fs::rename(staged, link);
  ASSERT_TRUE(waitFor([&] { return watching->book() == secondBook; }));
  EXPECT_EQ(watching->location(), second);

  const Uuid secondPool = secondBook.pools[0].id;
  ASSERT_TRUE(writer->change(recordOn(secondPool, 2, kNewYear2025))) << *writer->error();
  EXPECT_EQ(writer->location(), second);
  EXPECT_EQ(PoolBook::load(first), firstBook);
  EXPECT_EQ(PoolBook::load(second)->pools[0].uses.size(), 1u);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(libraryLockLocation(second)));
  ASSERT_TRUE(waitFor([&] { return watching->book() == writer->book(); }));
  ASSERT_TRUE(watching->change(recordOn(secondPool, 3, kNewYear2025)));
  EXPECT_EQ(PoolBook::load(second)->pools[0].uses.size(), 2u);
}

// Temporary files of saves that were killed go when the app starts, under the lock; while
// another writer holds the lock its temporary file may be a save in progress, so it stays.
TEST_F(StoreTest, InterruptedSavesAreSweptAtStartUnderTheLock) {
  store(PoolBook{{makePool("Studio")}, 1});
  const auto lock = lockOf(location());
  writeBytes(lock, "");
  const auto leftover = root() / "Quorvel" / ".pools-v1.json.0123456789ab.tmp";
  const auto unrelated = root() / "Quorvel" / ".other.json.0123456789ab.tmp";
  writeBytes(leftover, std::string(1000, ' '));
  writeBytes(unrelated, "{");
  auto options = placedAt(location());
  options.sweepAtStart = true;

  {
    const int held = ::open(lock.c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    open(options);
    EXPECT_TRUE(fs::exists(leftover));
    ::close(held);
  }
  open(placedAt(location()));  // only a store asked to sweeps at start
  EXPECT_TRUE(fs::exists(leftover));
  open(options);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(StoreTest, SweepingAtStartMakesNothing) {
  auto options = placedAt(location());
  options.sweepAtStart = true;
  open(options);
  EXPECT_FALSE(fs::exists(location().parent_path()));
  writeBytes(location(), encode(PoolBook{}));
  open(options);
  EXPECT_EQ(entriesOf(location().parent_path()), std::vector<std::string>{"pools-v1.json"});
}

}  // namespace
}  // namespace quorvel::testing
