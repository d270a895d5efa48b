// SPDX-License-Identifier: GPL-3.0-or-later
// The running app's store under a file-sync tool: the conflict copies set beside the library
// are merged at start and as they appear, off the store's thread, and published.

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "quorvel/store/ConflictCopies.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

class ConflictCopiesTest : public StoreTest {
 protected:
  // One pool with an entry of n units for each n.
  PoolBook bookWith(std::initializer_list<int> units, std::string name = "Studio") const {
    Pool pool = pool_;
    pool.name = std::move(name);
    for (int n : units) {
      pool.uses.push_back(
          {ids_.at(static_cast<std::size_t>(n)), kNewYear2025 - Seconds(60.0 * n), n});
    }
    return PoolBook{{pool}, 1};
  }
  static std::vector<std::int64_t> unitsOf(const PoolBook& book) {
    std::vector<std::int64_t> units;
    for (const Use& use : book.pools.at(0).uses) units.push_back(use.units);
    std::ranges::sort(units);
    return units;
  }
  std::vector<std::int64_t> unitsOnDisk() const { return unitsOf(*PoolBook::load(location())); }
  fs::path besideLibrary(const std::string& name) const { return location().parent_path() / name; }

  Pool pool_ = makePool("Studio");
  std::vector<Uuid> ids_ = [] {
    std::vector<Uuid> ids;
    for (int n = 0; n < 10; ++n) ids.push_back(Uuid::random());
    return ids;
  }();
};

// The copies waited while the app was not running. This machine logged 3 on {1, 2}, and the
// other machine removed 1 and logged 4 at the same time. The sync tool kept the other
// machine's file and set this machine's save aside. No copy can prove a removal: 1 comes back.
TEST_F(ConflictCopiesTest, CopiesWaitingAtStartAreMerged) {
  store(bookWith({1, 2}));
  const auto copy = besideLibrary("pools-v1.sync-conflict-20250101-120000-ABCDEF7.json");
  ASSERT_TRUE(bookWith({1, 2, 3}).save(copy));
  store(bookWith({2, 4}));

  auto library = open(watched());
  QSignalSpy published(library.get(), &Library::bookChanged);
  ASSERT_TRUE(waitFor([&] { return unitsOf(library->book()).size() == 4; }));
  EXPECT_EQ(unitsOf(library->book()), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(unitsOnDisk(), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(published.count(), 1);
  EXPECT_FALSE(library->error());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(conflictsFolder(location()) / copy.filename()));
}

// A tool that writes the copy beside the library without touching the library itself: the
// copy's appearing is the file event. The copy names the pool otherwise: the library's name
// stays, and the user is told.
TEST_F(ConflictCopiesTest, ACopyAppearingWhileRunningIsMergedAndItsNoteShown) {
  store(bookWith({1}));
  auto library = open(watched());
  ASSERT_TRUE(library->change([](PoolBook& book) -> std::expected<void, PoolError> {
    book.pools.at(0).name = "Studio A";
    return {};
  }));

  const auto copy = besideLibrary("pools-v1 (conflicted copy 2025-01-01 120000).json");
  ASSERT_TRUE(bookWith({1, 5}, "Studio B").save(copy));
  ASSERT_TRUE(waitFor([&] { return unitsOf(library->book()).size() == 2; }));
  EXPECT_EQ(unitsOnDisk(), (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(library->book().pools.at(0).name, "Studio A");
  ASSERT_TRUE(library->error());
  EXPECT_EQ(*library->error(),
            "\u201CStudio A\u201D: the name in the copy is \u201CStudio B\u201D; the library's "
            "\u201CStudio A\u201D stays.");
  EXPECT_TRUE(waitFor([&] { return !fs::exists(copy); }));
}

// A copy that cannot be read stays where it is and is tried again at every file event, but
// the user is told of it once.
TEST_F(ConflictCopiesTest, ACopyThatCannotBeReadIsToldOnce) {
  store(bookWith({1}));
  const auto copy = besideLibrary("pools-v1 (Alex's conflicted copy 2025-01-01).json");
  writeBytes(copy, "{\"pools\":");
  auto library = open(watched());
  ASSERT_TRUE(waitFor([&] { return library->error().has_value(); }));
  EXPECT_NE(library->error()->find("could not be read and was left where it is"),
            std::string::npos);
  library->clearError();

  QSignalSpy errors(library.get(), &Library::errorChanged);
  store(bookWith({1, 2}));  // another writer
  ASSERT_TRUE(waitFor([&] { return unitsOf(library->book()).size() == 2; }));
  EXPECT_EQ(errors.count(), 0);
  EXPECT_TRUE(fs::exists(copy));
}

// A change of the app merges a waiting copy first, before its edit: a pool only the copy holds
// can be used at once.
TEST_F(ConflictCopiesTest, AChangeMergesAWaitingCopyBeforeItsEdit) {
  store(PoolBook{});
  auto library = open();
  const auto copy = besideLibrary("pools-v1 (conflicted copy 2025-01-01 120000).json");
  ASSERT_TRUE(bookWith({1}).save(copy));
  ASSERT_TRUE(library->change(recordOn(pool_.id, 7, kNewYear2025))) << *library->error();
  EXPECT_EQ(unitsOnDisk(), (std::vector<std::int64_t>{1, 7}));
  EXPECT_EQ(unitsOf(library->book()), (std::vector<std::int64_t>{1, 7}));
  EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace quorvel::testing
