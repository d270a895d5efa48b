// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>

#include "StoreFixture.h"
#include "quorvel/store/FileWatch.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel::testing {
namespace {

// Whether the watch reports a change of the file within `wait` (events that do not concern
// it are taken and ignored).
bool reports(FileWatch& watch, int waitMs = 1000) {
  pollfd ready{.fd = watch.descriptor(), .events = POLLIN, .revents = 0};
  while (::poll(&ready, 1, waitMs) == 1) {
    if (watch.takeEvents()) return true;
  }
  return false;
}

struct WatchCase {
  const char* name;
  // Prepares the folder under `root` before the watch starts; may be empty.
  std::function<void(const std::filesystem::path& file)> before;
  // What another writer does.
  std::function<void(const std::filesystem::path& file)> act;
  bool reported;
};

void replaceByRename(const std::filesystem::path& file) {
  writeBytes(file.parent_path() / "new.tmp", "{}");
  std::filesystem::rename(file.parent_path() / "new.tmp", file);
}

class FileWatchTest : public StoreTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(FileWatchTest, ReportsWhatConcernsTheFileOnly) {
  const auto file = location();
  if (GetParam().before) GetParam().before(file);
  FileWatch watch(file);
  ASSERT_TRUE(watch.active());
  GetParam().act(file);
  EXPECT_EQ(reports(watch, GetParam().reported ? 2000 : 200), GetParam().reported);
}

const auto existing = [](const std::filesystem::path& file) { writeBytes(file, "{}"); };

INSTANTIATE_TEST_SUITE_P(
    Store, FileWatchTest,
    ::testing::Values(
        WatchCase{"ReplacedByRename", existing, replaceByRename, true},
        WatchCase{"WrittenInPlace", existing, [](const auto& f) { writeBytes(f, "{ }"); }, true},
        WatchCase{"Deleted", existing, [](const auto& f) { std::filesystem::remove(f); }, true},
        WatchCase{
            "MadeUnreadable", existing,
            [](const auto& f) { std::filesystem::permissions(f, std::filesystem::perms::none); },
            true},
        WatchCase{"CreatedInAFolderNotYetMade", nullptr, replaceByRename, true},
        WatchCase{"AnotherFileInTheFolder", existing,
                  [](const auto& f) { writeBytes(f.parent_path() / "other.json", "x"); }, false},
        WatchCase{"TheLockFile", existing,
                  [](const auto& f) { writeBytes(f.string() + ".lock", "12345678"); }, false},
        // A sync tool may set a copy aside without touching the library itself.
        WatchCase{"AConflictCopyAppears", existing,
                  [](const auto& f) {
                    writeBytes(f.parent_path() / "new.tmp", "{}");
                    std::filesystem::rename(f.parent_path() / "new.tmp",
                                            f.parent_path() /
                                                "pools-v1 (conflicted copy "
                                                "2025-01-01 120000).json");
                  },
                  true},
        WatchCase{"AConflictCopyOfAnotherFile", existing,
                  [](const auto& f) {
                    writeBytes(f.parent_path() / "notes.sync-conflict-20250101-120000-ABCDEF7.json",
                               "x");
                  },
                  false}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(StoreTest, AWatchFollowsAFolderRemovedAndMadeAgain) {
  writeBytes(location(), "{}");
  FileWatch watch(location());
  std::filesystem::remove_all(location().parent_path());
  EXPECT_TRUE(reports(watch));
  while (reports(watch, 100)) {
  }
  writeBytes(location(), "{}");
  EXPECT_TRUE(reports(watch));
}

TEST_F(StoreTest, AWatchFollowsALinkPointedElsewhere) {
  writeBytes(root() / "a" / "one.json", "{}");
  writeBytes(root() / "b" / "two.json", "{}");
  std::filesystem::create_directories(location().parent_path());
  std::filesystem::create_symlink(root() / "a" / "one.json", location());
  FileWatch watch(location());
  // The target is written in its own folder.
  writeBytes(root() / "a" / "one.json", "{ }");
  EXPECT_TRUE(reports(watch));
  // The link is pointed at another file: from then on that file matters.
  std::filesystem::remove(location());
  std::filesystem::create_symlink(root() / "b" / "two.json", location());
  EXPECT_TRUE(reports(watch));
  while (reports(watch, 100)) {
  }
  writeBytes(root() / "b" / "two.json", "{ }");
  EXPECT_TRUE(reports(watch));
}

// A folder's watch hears of the entries its filter picks, written in place or renamed into
// place, and follows the folder removed and made again; other entries wake nothing.
TEST_F(StoreTest, AFolderWatchHearsThePickedEntriesOnly) {
  const auto folder = root() / "Sync";
  std::filesystem::create_directories(folder);
  FileWatch watch(folder / "", [](std::string_view name) { return name.starts_with("m-"); });
  ASSERT_TRUE(watch.active());
  writeBytes(folder / ".m-1.tmp", "x");
  writeBytes(folder / "notes.txt", "x");
  EXPECT_FALSE(reports(watch, 200));
  std::filesystem::rename(folder / ".m-1.tmp", folder / "m-1");
  EXPECT_TRUE(reports(watch));
  writeBytes(folder / "m-1", "y");
  EXPECT_TRUE(reports(watch));

  std::filesystem::remove_all(folder);
  EXPECT_TRUE(reports(watch));
  while (reports(watch, 100)) {
  }
  writeBytes(folder / "notes.txt", "x");
  while (reports(watch, 100)) {
  }
  writeBytes(folder / "m-2", "x");
  EXPECT_TRUE(reports(watch));
}

// The default location from the environment, as bytes.
class DefaultLocationTest : public StoreTest {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultLocationTest, FollowsTheDataHomeAndKeepsAHomeThatIsNotUtf8) {
  const std::filesystem::path home = root() /
                                     "home\xff"
                                     "x";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
  EXPECT_EQ(defaultLibraryLocation(), root() / "data" / "Quorvel" / "pools-v1.json");
  // A relative data home is not one.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(defaultLibraryLocation(), home / ".local" / "share" / "Quorvel" / "pools-v1.json");
  ::unsetenv("XDG_DATA_HOME");

  // The store writes into that very folder, byte for byte, and nowhere else.
  auto library = open(defaultPlace());
  ASSERT_TRUE(library->change(addPool(makePool("Studio"))));
  EXPECT_TRUE(std::filesystem::is_regular_file(home / ".local/share/Quorvel/pools-v1.json"));
  EXPECT_EQ(entriesOf(root()), (std::vector<std::string>{"home\xff"
                                                         "x"}));
}

}  // namespace
}  // namespace quorvel::testing
