// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Settings.h"

namespace quorvel {
namespace {

const Instant kNow = utc(2025, 3, 5, 15, 7, 12.25);

// Each row checks isLow against a capacity of 60. A count is low only when it is above zero and at
// or below the threshold. A percentage is taken of capacity, so 25 % of 60 is 15: 15 is low and 16
// is not. The default threshold puts the boundary at 12 of 60.
TEST(LowThreshold, CountsAsLowAboveEmptyUpToTheThreshold) {
  struct Case {
    LowThreshold low;
    std::int64_t remaining;
    std::int64_t capacity;
    // The trailing underscore keeps this expected result apart from the threshold field named low.
    bool low_;
  };
  // A threshold of zero, as percentage or units, flags no count at all. The last row sets both
  // remaining and capacity to kMaxUnits, where 100 % must still count the full pool as low.
  const Case cases[] = {
      {LowThreshold{}, 12, 60, true},
      {LowThreshold{}, 13, 60, false},
      {LowThreshold{}, 1, 60, true},
      {LowThreshold{}, 0, 60, false},  // empty, not low
      {LowThreshold::percentage(25), 15, 60, true},
      {LowThreshold::percentage(25), 16, 60, false},
      {LowThreshold::percentage(0), 1, 60, false},
      {LowThreshold::percentage(100), 60, 60, true},
      {LowThreshold::units(9), 9, 60, true},
      {LowThreshold::units(9), 10, 60, false},
      {LowThreshold::units(0), 1, 60, false},
      {LowThreshold::percentage(100), kMaxUnits, kMaxUnits, true},
  };
  for (const Case& c : cases) {
    // The failure message prints the threshold in its text form, so a failing row can be told
    // apart from the others.
    EXPECT_EQ(isLow(c.low, c.remaining, c.capacity), c.low_)
        << lowThresholdText(c.low) << " with " << c.remaining << " / " << c.capacity;
  }
}

// readLowThreshold accepts digits alone or digits directly followed by %. Percentages run from 0
// to 100 and units from 0 to kMaxUnits, which "10000000" reaches. It refuses signs, inner spaces,
// fractions, a bare % and empty text.
TEST(LowThreshold, ReadsWhatTheUserTypes) {
  struct Case {
    const char* text;
    std::optional<LowThreshold> read;
  };
  const Case cases[] = {
      {"25%", LowThreshold::percentage(25)},
      {"0%", LowThreshold::percentage(0)},
      {"100%", LowThreshold::percentage(100)},
      {"9", LowThreshold::units(9)},
      {"10000000", LowThreshold::units(kMaxUnits)},
      {"101%", std::nullopt},
      {"10000001", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"%", std::nullopt},
      {"", std::nullopt},
      {"25 %", std::nullopt},
      {"2.5%", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readLowThreshold(c.text), c.read) << '"' << c.text << '"';
    // For each accepted row, lowThresholdText must give back the exact input, so reading then
    // writing a threshold leaves the user's text unchanged.
    if (c.read) {
      EXPECT_EQ(lowThresholdText(*c.read), c.text);
    }
  }
}

// Builds a daily-reset UTC pool, activated well before kNow, under a fresh random id. Each number
// in uses becomes one use logged at kNow, so the pool's used count at kNow is their sum.
Pool poolOf(const char* name, std::int64_t capacity, std::vector<std::int64_t> uses = {}) {
  Pool pool{.id = Uuid::random(),
            .name = name,
            .capacity = capacity,
            .rule = ResetRule::day,
            .zoneID = "UTC",
            .activated = utc(2020, 1, 1),
            .uses = {}};
  for (const std::int64_t units : uses) pool.uses.push_back({Uuid::random(), kNow, units});
  return pool;
}

// labelPool returns a pointer into the book. The default choice takes the first pool. A chosen id
// takes that pool, and falls back to the first pool when the id is not in the book. lowestShare
// takes the pool with the smallest fraction left, and the earliest such pool wins a tie.
TEST(LabelPool, FollowsTheChoice) {
  const PoolBook book{
      {poolOf("A", 60, {30}), poolOf("B", 10, {6}), poolOf("C", 100, {60}), poolOf("D", 5, {3})},
      1};
  struct Case {
    const char* name;
    LabelChoice choice;
    const char* expected;
  };
  const Case cases[] = {
      {"first", {}, "A"},
      {"chosen", {.follows = LabelFollows::pool, .pool = book.pools[2].id}, "C"},
      {"chosen pool gone", {.follows = LabelFollows::pool, .pool = Uuid::random()}, "A"},
      // Shares left: A 50 %, B 40 %, C 40 %, D 40 %: the first of the three lowest.
      {"lowest share", {.follows = LabelFollows::lowestShare, .pool = {}}, "B"},
  };
  for (const Case& c : cases) {
    const Pool* pool = labelPool(book, c.choice, kNow);
    ASSERT_NE(pool, nullptr) << c.name;
    EXPECT_EQ(pool->name, c.expected) << c.name;
  }
  // An empty book has no first pool to fall back on, so labelPool returns null instead.
  EXPECT_EQ(
      labelPool(PoolBook{}, LabelChoice{.follows = LabelFollows::lowestShare, .pool = {}}, kNow),
      nullptr);
  // Measured at the instant given: yesterday's use no longer counts.
  const PoolBook later{{poolOf("A", 60, {59}), poolOf("B", 60, {1})}, 1};
  const LabelChoice lowest{.follows = LabelFollows::lowestShare, .pool = {}};
  // At kNow, A has 1 of 60 left and B has 59 of 60, so A holds the lowest share.
  EXPECT_EQ(labelPool(later, lowest, kNow)->name, "A");
  EXPECT_EQ(labelPool(later, lowest, kNow + Seconds{86400.0})->name, "A");  // both full: first
}

// of() returns the defaults for an id it does not hold. set() with a value equal to PoolSettings{}
// erases the entry instead of storing it, so pools keeps only overrides.
TEST(Settings, KeepsOnlyWhatDiffersFromTheDefaults) {
  const Uuid id = Uuid::random();
  Settings settings;
  EXPECT_EQ(settings.of(id), PoolSettings{});
  settings.set(id, PoolSettings{false, LowThreshold{}});
  EXPECT_FALSE(settings.of(id).alerts);
  settings.set(id, PoolSettings{});
  EXPECT_TRUE(settings.pools.empty());
}

// prune keeps only settings for the ids it is given. It returns true only when it removed or reset
// something, which is why the second call on the same book returns false.
TEST(Settings, PruneDropsDeletedPools) {
  const PoolBook book{{poolOf("A", 60), poolOf("B", 60)}, 1};
  const Uuid gone = Uuid::random();
  Settings settings;
  settings.set(book.pools[1].id, PoolSettings{false, LowThreshold::units(3)});
  settings.set(gone, PoolSettings{false, LowThreshold{}});
  settings.label = {.follows = LabelFollows::pool, .pool = book.pools[1].id};
  // Only the entry for the id missing from the book goes. The label names a pool that still
  // exists, so it is kept as is.
  EXPECT_TRUE(settings.prune(poolIDs(book)));
  EXPECT_EQ(settings.pools.size(), 1u);
  EXPECT_EQ(settings.of(book.pools[1].id).low, LowThreshold::units(3));
  EXPECT_EQ(settings.label.pool, book.pools[1].id);
  EXPECT_FALSE(settings.prune(poolIDs(book)));

  // A chosen pool that is gone takes the label back to the first pool.
  settings.label = {.follows = LabelFollows::pool, .pool = gone};
  EXPECT_TRUE(settings.prune(poolIDs(book)));
  EXPECT_EQ(settings.label, LabelChoice{});
}

// encode writes members in key order with no spaces. A label that follows the first pool carries
// no pool member. Pools are keyed by their upper-case id text, so the id starting with 0 precedes
// the one starting with F, although it was set second.
TEST(SettingsDocument, RoundTrips) {
  Settings settings;
  EXPECT_EQ(encode(settings), R"({"label":{"follows":"first"},"pools":{},"version":1})");
  const Uuid a = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
  const Uuid b = *Uuid::parse("F0000000-0000-4000-8000-000000000000");
  settings.set(b, PoolSettings{true, LowThreshold::units(9)});
  settings.set(a, PoolSettings{false, LowThreshold::percentage(5)});
  settings.label = {.follows = LabelFollows::pool, .pool = b};
  const std::string document = encode(settings);
  EXPECT_EQ(document,
            R"({"label":{"follows":"pool","pool":"F0000000-0000-4000-8000-000000000000"},)"
            R"("pools":{"00000000-0000-4000-8000-00000000000A":{"alerts":false,"low":)"
            R"({"percent":5}},"F0000000-0000-4000-8000-000000000000":{"alerts":true,"low":)"
            R"({"units":9}}},"version":1})");
  // Decoding the encoded text must give settings equal to the ones encoded, overrides and label
  // included.
  EXPECT_EQ(decodeSettings(document), settings);
  // Members may be left out, and written in any order and spacing.
  EXPECT_EQ(decodeSettings(" {\"version\" : 1}\n"), Settings{});
  EXPECT_EQ(decodeSettings(R"({"version":1,"label":{"follows":"lowestShare"}})")->label.follows,
            LabelFollows::lowestShare);
}

// The folder's embedded quotes come out escaped as \" and decode back to the same text.
TEST(SettingsDocument, KeepsTheSyncMembership) {
  Settings settings;
  settings.sync = SyncSetting{
      .folder = "/home/ann/Sync \"Q\"", .library = "/home/ann/pools-v1.json", .name = "laptop"};
  const std::string document = encode(settings);
  EXPECT_EQ(document, R"({"label":{"follows":"first"},"pools":{},"sync":{"folder":)"
                      R"("/home/ann/Sync \"Q\"","library":"/home/ann/pools-v1.json",)"
                      R"("name":"laptop"},"version":1})");
  EXPECT_EQ(decodeSettings(document), settings);
  // Each of these documents is refused as a whole: a sync object without a name, one with an empty
  // folder, and a sync given as a string instead of an object.
  for (const char* broken : {R"({"version":1,"sync":{"folder":"/s","library":"/l"}})",
                             R"({"version":1,"sync":{"folder":"","library":"/l","name":"n"}})",
                             R"({"version":1,"sync":"/s"})"}) {
    EXPECT_FALSE(decodeSettings(broken)) << broken;
  }
}

}  // namespace
}  // namespace quorvel
