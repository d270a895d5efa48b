// SPDX-License-Identifier: GPL-3.0-or-later
#include <QSignalSpy>
#include <QStandardPaths>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "StoreFixture.h"

namespace quorvel::testing {
namespace {

// The note a refused change carries while the library is unreadable; the test below expects it
// followed by " Reason: " and the read failure, all on one line.
const std::string kPaused =
    "The existing pool library could not be read. Changes are paused to preserve it.";
// The start of the error shown after an unreadable file is opened; what follows the trailing space
// is the cause, which readFailure() returns by itself.
const std::string kReadError = "The saved pool library could not be read. ";

// Builds one pool object in which only the id and the capacity vary, so a case can put two pools
// with the same id, or a pool with capacity 0, into an otherwise well-formed library.
std::string poolJson(const std::string& id, std::int64_t capacity) {
  return R"({"activated":757296000,"capacity":)" + std::to_string(capacity) + R"(,"id":")" + id +
         R"(","name":"Studio","rule":"rolling","uses":[],"zoneID":"UTC"})";
}

// The two ids differ only in their first character, so a book holding both has no duplicate, and
// the capacity is the only fault.
const std::string kIdA = "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E";
const std::string kIdB = "1D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E";

TEST_F(StoreTest, NothingAtTheDefaultLocationStartsEmptyAndMakesNoFolder) {
  // With the default place, the library file is found under the generic data location, nothing is
  // on disk, and every reading falls back to its empty state.
  auto library = open(defaultPlace());
  const auto dataHome =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  EXPECT_EQ(library->location(), std::filesystem::path(dataHome) / "Quorvel" / "pools-v1.json");
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_FALSE(library->selected());
  EXPECT_FALSE(library->error());
  EXPECT_FALSE(library->unreadable());
  EXPECT_EQ(library->menuClock(), kNewYear2025);
  // With no pool in the book, current() gives the sample pool.
  EXPECT_EQ(library->current(), library->sample());
  EXPECT_FALSE(std::filesystem::exists(library->location().parent_path()));

  // A refused edit still makes no folder.
  EXPECT_FALSE(library->change(recordOn(Uuid::random(), 1, kNewYear2025)));
  // The recording names an id that no pool holds, so the change is refused before anything is
  // saved.
  EXPECT_FALSE(std::filesystem::exists(library->location().parent_path()));

  // The first accepted change makes the folder and the file.
  const Pool pool = makePool("Studio");
  ASSERT_TRUE(library->change(addPool(pool)));
  // The saved file is read back with the same loader the store uses, so this compares the bytes on
  // disk and not only the book in memory.
  auto saved = PoolBook::load(library->location());
  ASSERT_TRUE(saved.has_value()) << saved.error().description;
  EXPECT_EQ(*saved, library->book());
  EXPECT_EQ(saved->pools, std::vector<Pool>{pool});
  // Removes the folder the accepted change made, so nothing is left at the default location for
  // the next test.
  std::filesystem::remove_all(library->location().parent_path());
}

TEST_F(StoreTest, AFailingEditInAMissingFolderTreeLeavesNoFolderBehind) {
  const auto deep = root() / "a" / "b" / "pools-v1.json";
  auto library = open(placedAt(deep));
  // The edit itself fails, so nothing is saved; neither a nor a/b may be created along the way.
  EXPECT_FALSE(library->change([](PoolBook&) -> std::expected<void, PoolError> {
    return std::unexpected(PoolError::invalid);
  }));
  EXPECT_FALSE(std::filesystem::exists(root() / "a"));
  // An accepted change then creates both missing folders and the file.
  ASSERT_TRUE(library->change(addPool(makePool("Studio"))));
  EXPECT_TRUE(std::filesystem::is_regular_file(deep));
}

TEST_F(StoreTest, ALoadedBookSelectsItsFirstPool) {
  const PoolBook book{{makePool("One"), makePool("Two"), makePool("Three")}, 1};
  store(book);
  auto library = open();
  EXPECT_EQ(library->book(), book);
  // No selection is stored, yet opening selects the first pool.
  EXPECT_EQ(library->selected(), book.pools[0].id);
  EXPECT_FALSE(library->error());
  EXPECT_FALSE(library->unreadable());
}

TEST_F(StoreTest, CurrentFallsBackToTheFirstPoolThenTheExample) {
  const PoolBook book{{makePool("One"), makePool("Two"), makePool("Three")}, 1};
  store(book);
  auto library = open();
  // current() gives the selected pool when a pool has that id, and the first pool otherwise.
  EXPECT_EQ(library->current(), book.pools[0]);
  library->select(book.pools[2].id);
  EXPECT_EQ(library->current(), book.pools[2]);
  library->select(Uuid::random());  // in no pool: allowed
  EXPECT_EQ(library->current(), book.pools[0]);

  // Removing every pool saves an empty book rather than deleting the file, as the load at the end
  // shows.
  for (const Pool& pool : book.pools) ASSERT_TRUE(library->change(removePool(pool.id)));
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_EQ(library->current(), library->sample());
  // Selecting the sample's id is kept even though no pool in the book has it.
  library->select(library->current().id);
  EXPECT_EQ(library->selected(), library->sample().id);
  auto saved = PoolBook::load(location());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, PoolBook{});
}

// Something stands at the location and cannot be read.
struct UnreadableCase {
  std::string name;
  std::function<void(const std::filesystem::path&)> place;
  // When absent, only the fixed prefix and a non-empty cause are checked.
  std::optional<std::string> description;  // checked when given
  // The default empty text is found at position 0 of any description, so the check always passes
  // for cases that give none.
  std::string mentions = {};               // found in the description when given

  // Makes gtest print a case by its name alone instead of dumping the function object.
  friend void PrintTo(const UnreadableCase& row, std::ostream* out) { *out << row.name; }
};

class UnreadableTest : public StoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

// What stands at the path: its type, its size, and its bytes when it is a small file. A pipe
// or a device is never read.
std::string fingerprint(const std::filesystem::path& path) {
  // symlink_status describes a link itself without following it, so the link to a device is never
  // opened here.
  const auto status = std::filesystem::symlink_status(path);
  std::string print = std::to_string(static_cast<int>(status.type()));
  if (std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(path);
    print += " " + std::to_string(size);
    // Only files under 1 MiB are read, so the sparse 3 GiB case is compared by type and size only.
    if (size < (1 << 20)) print += " " + readBytes(path);
  }
  return print;
}

TEST_P(UnreadableTest, StartsEmptyAndNeverTouchesTheFile) {
  GetParam().place(location());
  const std::string before = fingerprint(location());
  // Counting the entries of the folder shows whether a refused change left a lock file or a
  // temporary behind.
  const auto entriesBefore = std::distance(std::filesystem::directory_iterator(root() / "Quorvel"),
                                           std::filesystem::directory_iterator());

  auto library = open(watched());
  EXPECT_TRUE(library->unreadable());
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_FALSE(library->selected());
  ASSERT_TRUE(library->error());
  EXPECT_TRUE(library->error()->starts_with(kReadError)) << *library->error();
  // The cause is never empty: the error is longer than the prefix alone.
  EXPECT_GT(library->error()->size(), kReadError.size());
  if (GetParam().description) {
    EXPECT_EQ(*library->error(), kReadError + *GetParam().description);
  }
  EXPECT_NE(library->error()->find(GetParam().mentions), std::string::npos) << *library->error();
  // A refused change says why, in one line.
  const std::string cause = library->error()->substr(kReadError.size());
  EXPECT_EQ(library->readFailure(), cause);
  const std::string paused = kPaused + " Reason: " + cause;
  EXPECT_EQ(paused.find('\n'), std::string::npos);

  const Pool pool = makePool("Studio");
  // Counts how many times an edit runs. The expected total of zero shows that the store refuses
  // before it calls the edit.
  int runs = 0;
  const std::vector<Edit> edits{
      addPool(pool),
      [&](PoolBook& book) { return book.edit(pool.id, PoolChanges::settingsOf(pool)); },
      removePool(pool.id),
      recordOn(pool.id, 1, kNewYear2025),
      [&](PoolBook&) -> std::expected<void, PoolError> { return {}; },
  };
  for (const Edit& edit : edits) {
    // Clears the error before each attempt, so the equality below comes from this refusal and not
    // from the one before.
    library->clearError();
    EXPECT_FALSE(library->change([&](PoolBook& book) {
      ++runs;
      return edit(book);
    }));
    EXPECT_EQ(library->error(), paused);
    EXPECT_EQ(library->book(), PoolBook{});
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(fingerprint(location()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "Quorvel"),
                          std::filesystem::directory_iterator()),
            entriesBefore);
}

// The text is captured by value, so the returned function still holds it when the case runs, long
// after the argument is gone.
std::function<void(const std::filesystem::path&)> bytes(std::string text) {
  return [text](const std::filesystem::path& path) { writeBytes(path, text); };
}

INSTANTIATE_TEST_SUITE_P(
    Library, UnreadableTest,
    ::testing::Values(
        UnreadableCase{"Version2", bytes(R"({"pools":[],"version":2})"),
                       "This pool library uses a different version."},
        UnreadableCase{"DuplicateIds",
                       bytes(R"({"pools":[)" + poolJson(kIdA, 5) + "," + poolJson(kIdA, 6) +
                             R"(],"version":1})"),
                       "This pool library uses a different version."},
        UnreadableCase{"CapacityZero",
                       bytes(R"({"pools":[)" + poolJson(kIdA, 5) + "," + poolJson(kIdB, 0) +
                             R"(],"version":1})"),
                       "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time "
                       "zone."},
        UnreadableCase{"EmptyFile", bytes(""), std::nullopt},
        UnreadableCase{"NotJson", bytes("{\"pools\":["), std::nullopt},
        UnreadableCase{
            "FolderAtThePath",
            [](const std::filesystem::path& path) { std::filesystem::create_directories(path); },
            std::nullopt, ": it is a folder, not a library file"},
        // Neither blocks the store nor is read.
        UnreadableCase{"Fifo",
                       [](const std::filesystem::path& path) {
                         std::filesystem::create_directories(path.parent_path());
                         // ASSERT_EQ is usable here because the function returns void; a failure
                         // stops only this setup.
                         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                       },
                       std::nullopt, ": it is a FIFO (named pipe), not a library file"},
        UnreadableCase{"LinkToADevice",
                       [](const std::filesystem::path& path) {
                         std::filesystem::create_directories(path.parent_path());
                         // Reading /dev/zero would never reach an end; the store must name it as a
                         // device and not read it.
                         std::filesystem::create_symlink("/dev/zero", path);
                       },
                       std::nullopt, ": it is a device, not a library file"},
        UnreadableCase{"SparseThreeGigabytes",
                       [](const std::filesystem::path& path) {
                         writeBytes(path, "");
                         // resize_file extends the empty file with a hole, so it reports 3 GiB
                         // while taking almost no disk space.
                         std::filesystem::resize_file(path, std::uintmax_t{3} << 30);
                       },
                       std::nullopt,
                       ": the file is 3.0 GiB, more than a pool library can be "
                       "(512.0 MiB)"}),
    [](const auto& row) { return row.param.name; });

TEST_F(StoreTest, ReviewSessionNeitherReadsNorWrites) {
  const PoolBook onDisk{{makePool("On disk")}, 1};
  store(onDisk);
  const std::string before = readBytes(location());

  // A review session starts from the sample pool alone, whatever is on disk.
  auto library = open(review());
  EXPECT_EQ(library->book(), (PoolBook{{library->sample()}, 1}));
  EXPECT_EQ(library->selected(), library->sample().id);
  EXPECT_EQ(library->sample().name, "Studio credits");

  const Pool added = makePool("Added");
  // Changes are accepted in memory only: the book grows to two pools, and edits are still checked.
  ASSERT_TRUE(library->change(addPool(added)));
  library->select(added.id);
  EXPECT_EQ(library->book().pools.size(), 2u);
  EXPECT_EQ(library->current(), added);
  // Recording zero units is refused with the usage message, as it is in a normal session.
  EXPECT_FALSE(library->change(recordOn(added.id, 0, kNewYear2025)));
  EXPECT_EQ(library->error(), std::string(message(PoolError::usage)));

  EXPECT_EQ(readBytes(location()), before);
  // The folder holds only the library file that store() wrote.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "Quorvel"),
                          std::filesystem::directory_iterator()),
            1);  // no lock file, no temporary
}

TEST_F(StoreTest, ReviewSessionMakesNoFolder) {
  auto library = open(review());
  // Even an accepted change in review makes no folder.
  ASSERT_TRUE(library->change(addPool(makePool("Added"))));
  EXPECT_FALSE(std::filesystem::exists(root() / "Quorvel"));
}

TEST_F(StoreTest, AFailingEditKeepsBookAndFileAndItsMessageOutlivesASuccess) {
  const Pool pool = makePool("Studio");
  store(PoolBook{{pool}, 1});
  const std::string before = readBytes(location());
  auto library = open();
  const PoolBook book = library->book();

  // A refused recording leaves the book in memory and the bytes on disk as they were.
  EXPECT_FALSE(library->change(recordOn(pool.id, 0, kNewYear2025)));
  EXPECT_EQ(library->error(), std::string(message(PoolError::usage)));
  EXPECT_EQ(library->book(), book);
  EXPECT_EQ(readBytes(location()), before);

  // A later success does not replace the earlier message; only clearError() removes it.
  ASSERT_TRUE(library->change(recordOn(pool.id, 3, kNewYear2025)));
  EXPECT_EQ(library->error(), std::string(message(PoolError::usage)));
  EXPECT_EQ(library->book().pools[0].uses.size(), 1u);
  library->clearError();
  EXPECT_FALSE(library->error());
}

TEST_F(StoreTest, AFailedSaveKeepsTheBook) {
  // The folder cannot be made: a file stands where it should be.
  writeBytes(root() / "Quorvel", "not a folder");
  auto library = open();
  // This counts as nothing to read, not as an unreadable library, so changes are still attempted.
  EXPECT_FALSE(library->unreadable());
  // Saving fails, and the book in memory stays empty rather than holding the pool that could not
  // be saved.
  EXPECT_FALSE(library->change(addPool(makePool("Studio"))));
  ASSERT_TRUE(library->error());
  EXPECT_FALSE(library->error()->empty());
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_EQ(readBytes(root() / "Quorvel"), "not a folder");
}

TEST_F(StoreTest, AChangeSweepsInterruptedSavesOnly) {
  // The leftover matches the library's own temporary name. Each kept path differs from it in one
  // way: upper-case letters in the middle part, another file's name, or no leading dot.
  store(PoolBook{});
  const auto leftover = root() / "Quorvel" / ".pools-v1.json.0123456789ab.tmp";
  const std::vector<std::filesystem::path> kept{
      root() / "Quorvel" / ".pools-v1.json.0123456789AB.tmp",
      root() / "Quorvel" / ".other.json.0123456789ab.tmp",
      root() / "Quorvel" / "pools-v1.json.0123456789ab.tmp",
  };
  writeBytes(leftover, "{");
  for (const auto& path : kept) writeBytes(path, "{");
  auto library = open();
  // The sweep happens as part of an accepted change, not when the library is opened.
  ASSERT_TRUE(library->change(addPool(makePool("Studio"))));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(StoreTest, PublishingSignalsEachField) {
  auto library = open();
  // One spy for each published field counts its signal separately, so a change that touches one
  // field shows no signal from the others.
  QSignalSpy book(library.get(), &Library::bookChanged);
  QSignalSpy selected(library.get(), &Library::selectedChanged);
  QSignalSpy error(library.get(), &Library::errorChanged);
  QSignalSpy clock(library.get(), &Library::menuClockChanged);

  const Pool pool = makePool("Studio");
  ASSERT_TRUE(library->change(addPool(pool)));
  EXPECT_EQ(book.count(), 1);
  EXPECT_EQ(error.count(), 0);

  // A duplicate id refuses the change: the error signal fires, and the book signal does not.
  EXPECT_FALSE(library->change(addPool(pool)));  // same id twice
  EXPECT_EQ(book.count(), 1);
  EXPECT_EQ(error.count(), 1);

  library->select(pool.id);
  EXPECT_EQ(selected.count(), 1);
  library->clearError();
  // Clearing the error signals too, which makes two error signals in all. The menu clock never
  // moves because the test clock stays still.
  EXPECT_EQ(error.count(), 2);
  EXPECT_EQ(clock.count(), 0);
}

}  // namespace
}  // namespace quorvel::testing
