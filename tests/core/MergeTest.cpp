// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Merge.h"

namespace quorvel {
namespace {

// Pools are named by a letter and entries by a number; each stands for the same id in every
// book of a case.
Uuid idOf(char kind, int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

struct PoolSketch {
  char letter;
  std::vector<int> entries;
  std::int64_t capacity = 10;
};

Pool poolOf(const PoolSketch& sketch) {
  Pool p;
  p.id = idOf('P', sketch.letter);
  p.name = std::string(1, sketch.letter);
  p.capacity = sketch.capacity;
  p.rule = ResetRule::day;
  p.zoneID = "UTC";
  for (int n : sketch.entries) {
    p.uses.push_back({idOf('E', n), Instant::fromReference(n * 60.0), n});
  }
  return p;
}

PoolBook bookOf(const std::vector<PoolSketch>& sketches) {
  PoolBook book;
  for (const PoolSketch& sketch : sketches) book.pools.push_back(poolOf(sketch));
  return book;
}

// "A(10): 1 2 | B(10): 3"
std::string sketchOf(const PoolBook& book) {
  std::string text;
  for (const Pool& p : book.pools) {
    if (!text.empty()) text += " | ";
    text += p.name + "(" + std::to_string(p.capacity) + "):";
    for (const Use& u : p.uses) text += " " + std::to_string(u.units);
  }
  return text;
}

struct MergeCase {
  const char* name;
  std::optional<std::vector<PoolSketch>> base;
  std::vector<PoolSketch> mine;
  std::vector<PoolSketch> theirs;
  std::string expected;
  std::size_t notes = 0;
};

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsEveryUseAndEveryRemoval) {
  const MergeCase& c = GetParam();
  const std::optional<PoolBook> base =
      c.base ? std::optional(bookOf(*c.base)) : std::optional<PoolBook>();
  const MergedBook merged = merge(base, bookOf(c.mine), bookOf(c.theirs));
  EXPECT_EQ(sketchOf(merged.book), c.expected);
  EXPECT_EQ(merged.notes.size(), c.notes) << testing::PrintToString(merged.notes);
  for (const Pool& p : merged.book.pools) EXPECT_TRUE(p.validate());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    testing::Values(
        MergeCase{"AddedOnEitherSide",
                  {{{'A', {1, 2}}}},
                  {{'A', {1, 2, 3}}},
                  {{'A', {1, 2, 4}}},
                  "A(10): 1 2 3 4"},
        MergeCase{
            "RemovedOnThisMachine", {{{'A', {1, 2}}}}, {{'A', {2}}}, {{'A', {1, 2}}}, "A(10): 2"},
        MergeCase{"RemovedInTheCopy", {{{'A', {1, 2}}}}, {{'A', {1, 2}}}, {{'A', {2}}}, "A(10): 2"},
        MergeCase{"RemovedOnOneAndAddedOnTheOther",
                  {{{'A', {1, 2}}}},
                  {{'A', {2, 3}}},
                  {{'A', {1, 2, 4}}},
                  "A(10): 2 3 4"},
        MergeCase{"RemovedOnBoth", {{{'A', {1, 2}}}}, {{'A', {2}}}, {{'A', {2}}}, "A(10): 2"},
        MergeCase{"PoolAddedOnEachSide",
                  {{{'A', {}}}},
                  {{'A', {}}, {'B', {5}}},
                  {{'A', {}}, {'C', {6}}},
                  "A(10): | B(10): 5 | C(10): 6"},
        MergeCase{"PoolDeletedInTheCopyButUsedHere",
                  {{{'A', {1}}, {'B', {2}}}},
                  {{'A', {1}}, {'B', {2, 3}}},
                  {{'A', {1}}},
                  "A(10): 1 | B(10): 2 3",
                  1},
        MergeCase{"PoolDeletedHereButUsedInTheCopy",
                  {{{'A', {1}}, {'B', {2}}}},
                  {{'A', {1}}},
                  {{'A', {1}}, {'B', {2, 4}}},
                  "A(10): 1 | B(10): 2 4",
                  1},
        MergeCase{"PoolDeletedHereUntouchedThere",
                  {{{'A', {1}}, {'B', {2}}}},
                  {{'A', {1}}},
                  {{'A', {1}}, {'B', {2}}},
                  "A(10): 1"},
        MergeCase{"PoolDeletedThereUntouchedHere",
                  {{{'A', {1}}, {'B', {2}}}},
                  {{'B', {2}}, {'A', {1}}},
                  {{'A', {1}}},
                  "A(10): 1"},
        MergeCase{"PoolDeletedOnBoth",
                  {{{'A', {1}}, {'B', {2}}}},
                  {{'A', {1}}},
                  {{'A', {1}}},
                  "A(10): 1"},
        MergeCase{"SettingChangedInTheCopy",
                  {{{'A', {}, 10}}},
                  {{'A', {}, 10}},
                  {{'A', {}, 20}},
                  "A(20):"},
        MergeCase{
            "SettingChangedHere", {{{'A', {}, 10}}}, {{'A', {}, 30}}, {{'A', {}, 10}}, "A(30):"},
        MergeCase{"SettingChangedOnBothThisMachineWins",
                  {{{'A', {}, 10}}},
                  {{'A', {}, 30}},
                  {{'A', {}, 20}},
                  "A(30):",
                  1},
        MergeCase{"SettingChangedOnBothAlike",
                  {{{'A', {}, 10}}},
                  {{'A', {}, 30}},
                  {{'A', {}, 30}},
                  "A(30):"},
        MergeCase{"NoBaseTakesTheUnion",
                  std::nullopt,
                  {{'A', {1, 3}, 30}},
                  {{'A', {1, 2}, 20}, {'B', {4}}},
                  "A(30): 1 3 2 | B(10): 4",
                  1},
        MergeCase{"NothingInCommon", {{}}, {}, {{'A', {1}}}, "A(10): 1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MergeTest, NoteNamesTheSettingAndBothValues) {
  PoolBook base = bookOf({{'A', {}}});
  PoolBook mine = base;
  PoolBook theirs = base;
  mine.pools[0].rule = ResetRule::month;
  theirs.pools[0].rule = ResetRule::rolling;
  const MergedBook merged = merge(base, mine, theirs);
  ASSERT_EQ(merged.notes.size(), 1u);
  EXPECT_EQ(merged.notes[0],
            "\u201CA\u201D: the reset rule differs between the two copies; kept Calendar month "
            "from this machine over Rolling 5 hours.");
  EXPECT_EQ(merged.book.pools[0].rule, ResetRule::month);
}

TEST(MergeTest, EachSettingTakesTheSideThatChangedIt) {
  PoolBook base = bookOf({{'A', {}}});
  PoolBook mine = base;
  PoolBook theirs = base;
  mine.pools[0].name = "Mine";
  theirs.pools[0].zoneID = "Europe/Berlin";
  theirs.pools[0].activated = Instant::fromReference(86400.0);
  const MergedBook merged = merge(base, mine, theirs);
  EXPECT_TRUE(merged.notes.empty());
  const Pool& p = merged.book.pools[0];
  EXPECT_EQ(p.name, "Mine");
  EXPECT_EQ(p.zoneID, "Europe/Berlin");
  EXPECT_EQ(p.activated, Instant::fromReference(86400.0));
}

TEST(MergeTest, MergingTheSameCopyAgainChangesNothing) {
  const PoolBook base = bookOf({{'A', {1, 2}}});
  const PoolBook mine = bookOf({{'A', {2, 3}}});
  const PoolBook theirs = bookOf({{'A', {1, 2, 4}}, {'B', {5}}});
  const PoolBook once = merge(base, mine, theirs).book;
  EXPECT_EQ(merge(base, once, theirs).book, once);
}

}  // namespace
}  // namespace quorvel
