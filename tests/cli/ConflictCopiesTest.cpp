// SPDX-License-Identifier: GPL-3.0-or-later
// A library that a file-sync tool keeps between two machines: the copy it set aside is
// merged by the next change and announced by the reading commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Ctl.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr const char* kPool = "11111111-1111-4111-8111-111111111111";
constexpr const char* kAt = "2025-03-05T06:00:00Z";
constexpr double kT = 762847200.0;

std::string entryID(int n) {
  return "AAAAAAAA-0000-4000-8000-00000000000" + std::to_string(n);
}

// The pool as both machines last shared it: entries 1 and 2, 60 units, named "Studio".
Pool shared() {
  Pool pool{.id = id(kPool),
            .name = "Studio",
            .capacity = 60,
            .rule = ResetRule::rolling,
            .zoneID = "UTC",
            .activated = Instant::fromReference(kT - 86400),
            .uses = {}};
  for (int n : {1, 2}) pool.uses.push_back({id(entryID(n)), Instant::fromReference(kT - n), n});
  return pool;
}

Use entry(int n) {
  return Use{.id = id(entryID(n)), .at = Instant::fromReference(kT - n), .units = n};
}

class ConflictCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE((PoolBook{.pools = {shared()}}).save(library));
    ASSERT_EQ(run({"status"}).status, 0);

    // Then both machines change it at once. This machine logs 3, raises the capacity and
    // renames the pool; the other removes 1, logs 4 and renames it too. The sync tool keeps
    // the other machine's file and sets this machine's save aside.
    Pool mine = shared();
    mine.uses.push_back(entry(3));
    mine.capacity = 70;
    mine.name = "Studio A";
    ASSERT_TRUE((PoolBook{.pools = {mine}}).save(copy));
    Pool theirs = shared();
    theirs.uses.erase(theirs.uses.begin());
    theirs.uses.push_back(entry(4));
    theirs.name = "Studio B";
    ASSERT_TRUE((PoolBook{.pools = {theirs}}).save(library));
  }

  CtlResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", library.string(), "--at", kAt});
    return ctl(args);
  }

  std::vector<std::int64_t> units() const {
    std::vector<std::int64_t> all;
    const PoolBook book = PoolBook::load(library).value_or(PoolBook{});
    for (const Use& use : book.pools.at(0).uses) all.push_back(use.units);
    std::ranges::sort(all);
    return all;
  }

  Folder folder;
  fs::path library = folder.path() / "pools-v1.json";
  fs::path copy = folder.path() / "pools-v1.sync-conflict-20250305-070000-ABCDEF7.json";
};

// The change acts on every entry either machine logged. No copy can prove a removal: the
// entry the other machine removed comes back, and the library's settings stay.
TEST_F(ConflictCopyTest, AChangeMergesTheWaitingCopyFirst) {
  const auto result = run({"log", "5", "--pool", kPool});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, MatchesRegex("[0-9A-F-]{36}\n"));
  EXPECT_EQ(units(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  const Pool merged = PoolBook::load(library)->pools.at(0);
  EXPECT_EQ(merged.capacity, 60);
  EXPECT_EQ(merged.name, "Studio B");

  // Kept, not deleted, and no longer waiting.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(folder.path() / "conflicts" / copy.filename()));
  EXPECT_EQ(result.err,
            "quorvelctl: merged a conflict copy of the library; kept in " +
                (folder.path() / "conflicts").string() +
                "\n"
                "quorvelctl: \u201CStudio B\u201D: the name in the copy is \u201CStudio A\u201D; "
                "the library's \u201CStudio B\u201D stays.\n"
                "quorvelctl: \u201CStudio B\u201D: the capacity in the copy is 70; the "
                "library's 60 stays.\n");

  // Nothing waits any more: the next change merges nothing.
  const auto next = run({"log", "6", "--pool", kPool});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(units(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

// The library lost its pool while the copy holds it: a change that checks for a pool first
// sees the copy's.
TEST_F(ConflictCopyTest, AChangeIsCheckedAgainstWhatTheCopyHolds) {
  ASSERT_TRUE(PoolBook{}.save(library));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"log", "5"},
        std::vector<std::string>{"log", "6", "--pool", "Studio A"}}) {
    const auto result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  EXPECT_EQ(units(), (std::vector<std::int64_t>{1, 2, 3, 5, 6}));
  EXPECT_FALSE(fs::exists(copy));
}

// A file stands where the conflicts folder should be: the copy stays beside the library, but
// it is merged once, and an entry removed afterwards stays removed.
TEST_F(ConflictCopyTest, ACopyThatCannotBeMovedIsMergedOnce) {
  writeBytes(folder.path() / "conflicts", "");
  const auto first = run({"log", "5", "--pool", kPool});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.err, HasSubstr("could not be moved"));
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_EQ(run({"unlog", kPool, entryID(3)}).status, 0);
  const auto next = run({"log", "6", "--pool", kPool});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(units(), (std::vector<std::int64_t>{1, 2, 4, 5, 6}));
  EXPECT_EQ(run({"status"}).err, "");
}

// A refused change saves nothing, the merge included: the copy still waits.
TEST_F(ConflictCopyTest, ARefusedChangeLeavesTheCopyWaiting) {
  const std::string before = readBytes(library);
  const auto result = run({"log", "5", "--pool", "Nothing"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readBytes(library), before);
  EXPECT_TRUE(fs::exists(copy));
}

// A reading command shows this machine's file as it is, and says on standard error, in one
// line, that a copy waits; it changes nothing.
TEST_F(ConflictCopyTest, ReadingCommandsSayACopyWaits) {
  const std::string before = readBytes(library);
  // What each shows of this machine's file alone: the other machine's name, its entry 4.
  const std::vector<std::pair<std::vector<std::string>, std::string>> readers{
      {{"status"}, "Studio B"},
      {{"status", "--json"}, "Studio B"},
      {{"history", kPool}, entryID(4)}};
  for (const auto& [args, shown] : readers) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << args.back();
    EXPECT_EQ(result.err, "quorvelctl: a conflict copy of the library waits to be merged: " +
                              copy.string() + "; the next change merges it.\n")
        << args.back();
    EXPECT_THAT(result.out, HasSubstr(shown)) << args.back();
  }
  EXPECT_EQ(readBytes(library), before);
  EXPECT_TRUE(fs::exists(copy));

  // Once merged, nothing more is said.
  ASSERT_EQ(run({"log", "5", "--pool", kPool}).status, 0);
  EXPECT_EQ(run({"status"}).err, "");
}

}  // namespace
}  // namespace quorvel::testing
