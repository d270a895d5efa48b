// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/core/Merge.h"

namespace quorvel {
namespace {

// Pools are named by a letter and entries by a number; each stands for the same id in every
// book of a case.
Uuid idOf(char kind, int n) {
  // Byte 0 holds the kind and byte 15 the number, with every other byte zero, so equal arguments
  // give equal ids and a pool never shares an id with an entry; numbers wrap at 256.
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// A pool given by its letter, its entry numbers in stored order and a capacity that defaults to
// 10.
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
    // Entry n logs n units at n × 60 after the reference instant, so the units sketchOf prints are
    // the entry numbers themselves.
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

// Each count defaults to 0, so a case spells out only the counts it expects to be nonzero.
struct MergeCase {
  const char* name;
  std::vector<PoolSketch> library;
  std::vector<PoolSketch> copy;
  std::string expected;
  std::size_t entriesAdded = 0;
  std::size_t poolsAdded = 0;
  std::size_t notes = 0;
};

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, OnlyAddsWhatTheLibraryLacks) {
  const MergeCase& c = GetParam();
  const MergedBook merged = merge(bookOf(c.library), bookOf(c.copy));
  EXPECT_EQ(sketchOf(merged.book), c.expected);
  EXPECT_EQ(merged.entriesAdded, c.entriesAdded);
  EXPECT_EQ(merged.poolsAdded, c.poolsAdded);
  EXPECT_EQ(merged.notes.size(), c.notes) << testing::PrintToString(merged.notes);
  // Every pool that comes out of a merge must still pass its own validation.
  for (const Pool& p : merged.book.pools) EXPECT_TRUE(p.validate());
  // Merging the same copy again adds nothing.
  const MergedBook again = merge(merged.book, bookOf(c.copy));
  // Whole-book equality also checks that a second merge keeps the order of pools and entries.
  EXPECT_EQ(again.book, merged.book);
  EXPECT_EQ(again.entriesAdded + again.poolsAdded, 0u);
}

// The expected texts show the order merge keeps: the library's pools and entries stay first and in
// place, an entry from the copy is appended after them (2 then 1), and a pool the library lacks
// goes at the end, as C after A even though the copy lists C first.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    testing::Values(
        MergeCase{"EntriesAddedOnEitherSide",
                  {{'A', {1, 2, 3}}},
                  {{'A', {1, 2, 4}}},
                  "A(10): 1 2 3 4",
                  1},
        // A copy older than the library lacks what was logged since: nothing goes.
        MergeCase{"AnOlderCopyRemovesNothing", {{'A', {1, 2, 3}}}, {{'A', {1, 2}}}, "A(10): 1 2 3"},
        // A copy cannot prove a removal: an entry removed here comes back from it.
        MergeCase{"AnEntryRemovedHereComesBack", {{'A', {2}}}, {{'A', {1, 2}}}, "A(10): 2 1", 1},
        // An export of one pool leaves every other pool where it is.
        MergeCase{"ACopyOfOnePoolRemovesNoOtherPool",
                  {{'A', {1}}, {'B', {2}}, {'C', {3}}},
                  {{'B', {2, 4}}},
                  "A(10): 1 | B(10): 2 4 | C(10): 3",
                  1},
        MergeCase{"APoolTheLibraryLacksIsAddedWhole",
                  {{'A', {1}}},
                  {{'C', {6, 7}}, {'A', {1}}},
                  "A(10): 1 | C(10): 6 7",
                  0,
                  1},
        MergeCase{"AnEntryIsTakenOnceWhateverItsPool",
                  {{'A', {1}}},
                  {{'A', {}}, {'B', {1, 2}}},
                  "A(10): 1 | B(10): 2",
                  0,
                  1},
        MergeCase{"ASettingOfTheCopyNeverWins",
                  {{'A', {1}, 30}},
                  {{'A', {1, 2}, 20}},
                  "A(30): 1 2",
                  1,
                  0,
                  1},
        MergeCase{"AnEmptyLibraryTakesTheCopy", {}, {{'A', {1}}}, "A(10): 1", 0, 1},
        MergeCase{"AnEmptyCopyAddsNothing", {{'A', {1}}}, {}, "A(10): 1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MergeTest, NoteNamesTheSettingAndBothValues) {
  PoolBook library = bookOf({{'A', {}}});
  // The copy starts equal to the library, so the rule set below is the only difference and exactly
  // one note is expected.
  PoolBook copy = library;
  library.pools[0].rule = ResetRule::month;
  copy.pools[0].rule = ResetRule::rolling;
  const MergedBook merged = merge(library, copy);
  ASSERT_EQ(merged.notes.size(), 1u);
  // The note quotes the pool name in curly quotes and gives each rule by its display name, the
  // copy's first.
  EXPECT_EQ(merged.notes[0],
            "\u201CA\u201D: the reset rule in the copy is Rolling 5 hours; the library's "
            "Calendar month stays.");
  EXPECT_EQ(merged.book.pools[0].rule, ResetRule::month);
}

}  // namespace
}  // namespace quorvel
