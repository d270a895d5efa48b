// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QSignalSpy>

#include <fstream>
#include <set>
#include <string>

#include "StoreFixture.h"

namespace quorvel::testing {
namespace {

std::size_t useCount(const PoolBook& book) {
  std::size_t count = 0;
  for (const Pool& pool : book.pools) count += pool.uses.size();
  return count;
}

TEST_F(StoreTest, ASecondStoreReloadsBeforeItsChangeAndLosesNothing) {
  auto a = open();
  auto b = open();
  const Pool first = makePool("First");
  ASSERT_TRUE(a->change(addPool(first)));

  // B still shows the empty book; its edit finds the pool by id in the book on disk.
  QSignalSpy bBook(b.get(), &Library::bookChanged);
  ASSERT_TRUE(b->change(recordOn(first.id, 3, kNewYear2025))) << b->error().value_or("");
  EXPECT_EQ(bBook.count(), 2);  // the reloaded book, then the edited one
  ASSERT_EQ(b->book().pools.size(), 1u);
  EXPECT_EQ(b->book().pools[0].uses.size(), 1u);

  const Pool second = makePool("Second");
  ASSERT_TRUE(a->change(addPool(second)));
  EXPECT_EQ(a->book(), (PoolBook{{b->book().pools[0], second}, 1}));
  auto saved = PoolBook::load(location());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, a->book());
}

TEST_F(StoreTest, AnEditThatFailsOnTheReloadedBookStillPublishesIt) {
  auto a = open();
  auto b = open();
  const Pool pool = makePool("Studio");
  ASSERT_TRUE(a->change(addPool(pool)));
  ASSERT_TRUE(a->change(removePool(pool.id)));
  ASSERT_TRUE(b->change(addPool(pool)));   // B reloads the empty book, adds
  EXPECT_FALSE(a->change(addPool(pool)));  // A reloads B's book: the id is taken
  EXPECT_EQ(a->error(), std::string(message(PoolError::invalid)));
  EXPECT_EQ(a->book(), b->book());
}

// Edits name their pool by id and set only what they change, on the book as it is on disk:
// a store that has not seen another writer's entries keeps them through its own edits.
TEST_F(StoreTest, EditsOnAStaleBookKeepWhatOtherWritersDid) {
  auto a = open();
  auto b = open();
  const Pool pool = makePool("Studio");
  ASSERT_TRUE(a->change(addPool(pool)));
  ASSERT_TRUE(b->change(recordOn(pool.id, 3, kNewYear2025)));
  ASSERT_TRUE(b->change(recordOn(pool.id, 4, kNewYear2025)));
  const Uuid removed = b->book().pools[0].uses[0].id;

  // A still shows the pool without entries.
  ASSERT_TRUE(
      a->change([&](PoolBook& book) { return book.edit(pool.id, PoolChanges{.capacity = 51}); }));
  ASSERT_TRUE(b->change(
      [&](PoolBook& book) { return book.edit(pool.id, PoolChanges{.name = "Renamed"}); }));
  ASSERT_TRUE(a->change([&](PoolBook& book) { return book.removeUse(pool.id, removed); }));

  auto saved = PoolBook::load(location());
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->pools.size(), 1u);
  EXPECT_EQ(saved->pools[0].capacity, 51);
  EXPECT_EQ(saved->pools[0].name, "Renamed");
  ASSERT_EQ(saved->pools[0].uses.size(), 1u);
  EXPECT_EQ(saved->pools[0].uses[0].units, 4);
  EXPECT_EQ(a->book(), *saved);
}

// A file system may hand a freed inode to the next new file within one timestamp tick, so
// another writer's file can look exactly like the one this store read; the writers' save
// count in the lock file still tells.
TEST_F(StoreTest, AWriteThatLeavesTheFileLookingTheSameIsStillNoticed) {
  Pool pool = makePool("Alpha");
  store(PoolBook{{pool}, 1});
  auto library = open();
  const auto written = std::filesystem::last_write_time(location());
  const auto size = std::filesystem::file_size(location());

  pool.name = "Bravo";
  std::string bytes = readBytes(location());
  bytes.replace(bytes.find("Alpha"), 5, "Bravo");
  {
    std::fstream inPlace(location(), std::ios::in | std::ios::out | std::ios::binary);
    inPlace.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::last_write_time(location(), written);
  ASSERT_EQ(std::filesystem::file_size(location()), size);
  const unsigned char one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  writeBytes(lockOf(location()), std::string(reinterpret_cast<const char*>(one), sizeof one));

  ASSERT_TRUE(library->change(recordOn(pool.id, 1, kNewYear2025)));
  ASSERT_EQ(library->book().pools.size(), 1u);
  EXPECT_EQ(library->book().pools[0].name, "Bravo");
}

TEST_F(StoreTest, AReloadThatFailsMakesTheStoreUnreadable) {
  auto library = open();
  ASSERT_TRUE(library->change(addPool(makePool("Studio"))));
  writeBytes(location(), R"({"pools":[],"version":2})");
  const std::string bytes = readBytes(location());

  EXPECT_FALSE(library->change(addPool(makePool("Other"))));
  EXPECT_TRUE(library->unreadable());
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_EQ(library->error(),
            "The saved pool library could not be read. This pool library "
            "uses a different version.");
  EXPECT_FALSE(library->change(addPool(makePool("Other"))));
  EXPECT_EQ(library->error(),
            "The existing pool library could not be read. Changes are paused to preserve it. "
            "Reason: This pool library uses a different version.");
  EXPECT_EQ(readBytes(location()), bytes);
}

TEST_F(StoreTest, AWatchingStorePublishesAnotherWritersBook) {
  // Nothing exists yet: the watch must notice the folder and the file appearing.
  auto watching = open(watched());
  auto writer = open();
  QSignalSpy published(watching.get(), &Library::bookChanged);

  const Pool pool = makePool("Studio");
  ASSERT_TRUE(writer->change(addPool(pool)));
  ASSERT_TRUE(waitFor([&] { return watching->book() == writer->book(); }));

  watching->select(pool.id);
  const Pool other = makePool("Other");
  ASSERT_TRUE(writer->change(addPool(other)));
  ASSERT_TRUE(writer->change(recordOn(pool.id, 2, kNewYear2025)));
  ASSERT_TRUE(waitFor([&] { return watching->book() == writer->book(); }));
  EXPECT_EQ(watching->selected(), pool.id);

  // Its own save is already known: after it, the watch has nothing to publish.
  ASSERT_TRUE(watching->change(removePool(pool.id)));
  const auto count = published.count();
  ASSERT_TRUE(writer->change(recordOn(other.id, 1, kNewYear2025)));
  ASSERT_TRUE(waitFor([&] { return watching->book() == writer->book(); }));
  EXPECT_EQ(published.count(), count + 1);
  EXPECT_EQ(watching->selected(), pool.id);  // gone, but left as it was
  EXPECT_EQ(watching->current().id, other.id);
}

TEST_F(StoreTest, AWatchedFileThatTurnsUnreadableStopsChanges) {
  store(PoolBook{{makePool("Studio")}, 1});
  auto watching = open(watched());
  const auto replacement = root() / "Quorvel" / "replacement";
  writeBytes(replacement, "{");
  std::filesystem::rename(replacement, location());
  ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
  EXPECT_EQ(watching->book(), PoolBook{});
  ASSERT_TRUE(watching->error());
  EXPECT_TRUE(watching->error()->starts_with("The saved pool library could not be read. "));
  EXPECT_FALSE(watching->change(addPool(makePool("Other"))));
  EXPECT_EQ(readBytes(location()), "{");
}

// Runs two writer processes at once on the library file; returns their exit codes.
std::pair<int, int> runTwoWriters(const std::filesystem::path& location, int count) {
  QProcess one;
  QProcess two;
  const QStringList arguments{QString::fromStdString(location.string()), QString::number(count)};
  one.start(QStringLiteral(QUORVEL_STORE_WRITER), arguments);
  two.start(QStringLiteral(QUORVEL_STORE_WRITER), arguments);
  one.waitForFinished(120'000);
  two.waitForFinished(120'000);
  const auto code = [](QProcess& process) {
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
  };
  return {code(one), code(two)};
}

TEST_F(StoreTest, TwoProcessesInterleavingChangesLoseNothing) {
  constexpr int kEach = 200;
  const Pool pool = makePool("Shared", 10'000'000);
  store(PoolBook{{pool}, 1});

  EXPECT_EQ(runTwoWriters(location(), kEach), std::make_pair(0, 0));

  auto saved = PoolBook::load(location());
  ASSERT_TRUE(saved.has_value()) << saved.error().description;
  ASSERT_EQ(saved->pools.size(), 1u);
  EXPECT_EQ(useCount(*saved), 2u * kEach);
  std::set<Uuid> ids;
  for (const Use& use : saved->pools[0].uses) ids.insert(use.id);
  EXPECT_EQ(ids.size(), 2u * kEach);
  // Nothing left beside the file: the lock lives elsewhere.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(location().parent_path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"pools-v1.json"}));
}

TEST_F(StoreTest, NoProcessOverwritesAnUnreadableLibrary) {
  writeBytes(location(), R"({"pools":[],"version":2})");
  const std::string bytes = readBytes(location());
  EXPECT_EQ(runTwoWriters(location(), 5), std::make_pair(1, 1));
  EXPECT_EQ(readBytes(location()), bytes);
}

}  // namespace
}  // namespace quorvel::testing
