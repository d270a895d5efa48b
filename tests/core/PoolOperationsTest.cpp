// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quorvel/core/Pool.h"
#include "quorvel/core/PoolBook.h"

namespace quorvel {
namespace {

// Fixed activation instant shared by every test in this file, so entries can be placed before or
// after it by whole-second offsets.
const Instant kActivated = Instant::fromReference(760'000'000.0);

// Builds a pool with capacity 10, the Denver zone and no entries, activated at kActivated; each
// call draws a fresh random id, so separately built pools differ in id unless a test copies one
// over.
Pool poolWith(ResetRule rule, std::string name = "Credits") {
  return Pool{
      .id = Uuid::random(),
      .name = std::move(name),
      .capacity = 10,
      .rule = rule,
      .zoneID = "America/Denver",
      .activated = kActivated,
      .uses = {},
  };
}

// ---- make

TEST(MakeTest, TrimsTheNameAndKeepsEverythingElse) {
  const Uuid id = Uuid::random();
  // This entry lies 5 seconds before activation under an anniversary rule, yet make is expected to
  // hand the entries back exactly as given.
  const std::vector<Use> uses{{Uuid::random(), kActivated - Seconds(5.0), 3}};
  // Only the name changes: its leading spaces and trailing newline are trimmed, and every other
  // argument must come back unchanged.
  const auto pool = Pool::make(id, "  Studio credits\n", 60, ResetRule::anniversary, "Europe/Paris",
                               kActivated, uses);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(pool->id, id);
  EXPECT_EQ(pool->name, "Studio credits");
  EXPECT_EQ(pool->capacity, 60);
  EXPECT_EQ(pool->rule, ResetRule::anniversary);
  EXPECT_EQ(pool->zoneID, "Europe/Paris");
  EXPECT_EQ(pool->activated, kActivated);
  EXPECT_EQ(pool->uses, uses);
}

TEST(MakeTest, TrimmingBringsAnOverlongNameWithinBounds) {
  // As held the name is 82 characters: an ideographic space, 80 x's and a no-break space. Trimming
  // leaves exactly the 80-character limit, so this passes only if make trims before it validates.
  const auto pool = Pool::make(Uuid::random(), "\u3000" + std::string(80, 'x') + "\u00A0", 1,
                               ResetRule::day, "UTC", kActivated, {});
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(pool->name, std::string(80, 'x'));
}

TEST(MakeTest, RefusesWhatValidateRefuses) {
  struct Row {
    const char* what;
    std::string name;
    std::int64_t capacity;
    std::string zone;
  };
  // Each row breaks exactly one rule. The trailing space on "UTC " is refused, which shows the
  // zone is not trimmed the way the name is.
  const Row rows[] = {
      {"spaces-only name", "   ", 5, "UTC"},
      {"81-character name", std::string(81, 'x'), 5, "UTC"},
      {"capacity 0", "x", 0, "UTC"},
      {"zone not trimmed", "x", 5, "UTC "},
      {"unknown zone", "x", 5, "Nowhere/Town"},
  };
  for (const Row& row : rows) {
    const auto pool = Pool::make(Uuid::random(), row.name, row.capacity, ResetRule::day, row.zone,
                                 kActivated, {});
    // The row label is streamed into the failure message so that a failing row can be identified
    // inside the loop.
    ASSERT_FALSE(pool.has_value()) << row.what;
    EXPECT_EQ(pool.error(), PoolError::invalid) << row.what;
  }
}

// ---- record

struct RecordCase {
  std::string name;
  // Gives gtest a readable name for the case when it prints a parameter, instead of a dump of its
  // bytes.
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
  ResetRule rule;
  std::int64_t units;
  double secondsAfterActivation;
  std::optional<PoolError> error;
};

class RecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, AppendsOrRefusesWithoutChange) {
  const RecordCase& c = GetParam();
  Pool pool = poolWith(c.rule);
  // A pre-existing entry lets a success be checked as an append after it, and a refusal as leaving
  // it untouched.
  pool.uses.push_back({Uuid::random(), kActivated, 1});
  // This is a full copy, so a refusal can be compared against the whole pool and not just its
  // entries.
  const Pool before = pool;
  const Instant at = kActivated + Seconds(c.secondsAfterActivation);

  const auto result = pool.record(c.units, at);

  if (c.error) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *c.error);
    EXPECT_EQ(pool, before);
  } else {
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(pool.uses.size(), 2U);
    EXPECT_EQ(pool.uses[0], before.uses[0]);
    EXPECT_EQ(pool.uses[1].units, c.units);
    EXPECT_EQ(pool.uses[1].at, at);
    // The appended entry must get a fresh id that differs from the entry already there.
    EXPECT_NE(pool.uses[1].id, pool.uses[0].id);
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kNone = std::nullopt;

// The rows show the accepted unit range of 1 to 10,000,000, that capacity is not a limit (50 units
// against capacity 10), and that non-finite instants are usage errors. Only subscriptionMonth and
// anniversary refuse instants before activation. Where two rules fail at once, usage wins over
// early, as both the zero-unit row and the negative-infinity row show.
INSTANTIATE_TEST_SUITE_P(
    Entries, RecordTest,
    testing::Values(
        RecordCase{"OneUnit", ResetRule::rolling, 1, 60, kNone},
        RecordCase{"TenMillionUnits", ResetRule::rolling, 10'000'000, 60, kNone},
        RecordCase{"ZeroUnits", ResetRule::rolling, 0, 60, PoolError::usage},
        RecordCase{"NegativeUnits", ResetRule::day, -3, 60, PoolError::usage},
        RecordCase{"TenMillionAndOne", ResetRule::rolling, 10'000'001, 60, PoolError::usage},
        RecordCase{"NaNInstant", ResetRule::rolling, 5, kNaN, PoolError::usage},
        RecordCase{"InfiniteInstant", ResetRule::month, 5, kInf, PoolError::usage},
        RecordCase{"MoreThanCapacity", ResetRule::rolling, 50, 60, kNone},
        RecordCase{"FarFuture", ResetRule::day, 5, 1e9, kNone},
        RecordCase{"MonthlyBeforeActivation", ResetRule::subscriptionMonth, 5, -1,
                   PoolError::early},
        RecordCase{"AnnualBeforeActivation", ResetRule::anniversary, 5, -0.001, PoolError::early},
        RecordCase{"MonthlyAtActivation", ResetRule::subscriptionMonth, 5, 0, kNone},
        RecordCase{"DayBeforeActivation", ResetRule::day, 5, -1, kNone},
        RecordCase{"RollingBeforeActivation", ResetRule::rolling, 5, -86400, kNone},
        RecordCase{"MonthBeforeActivation", ResetRule::month, 5, -1, kNone},
        // Units are checked before the activation, and the instant before the activation.
        RecordCase{"ZeroUnitsBeforeActivation", ResetRule::subscriptionMonth, 0, -1,
                   PoolError::usage},
        RecordCase{"NegativeInfinityInstant", ResetRule::anniversary, 5, -kInf, PoolError::usage}),
    [](const auto& row) { return row.param.name; });

TEST(RecordMessageTest, EarlyEntryIsExplained) {
  Pool pool = poolWith(ResetRule::subscriptionMonth);
  const auto result = pool.record(5, kActivated - Seconds(1.0));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(message(result.error()), "This date precedes activation.");
}

// The second entry has the earlier instant (50 s against 100 s) yet lands at index 1, so record
// appends in call order and never sorts by instant.
TEST(RecordOrderTest, SuccessiveEntriesAppendInCallOrderWithFreshIds) {
  Pool pool = poolWith(ResetRule::rolling);
  ASSERT_TRUE(pool.record(7, kActivated + Seconds(100.0)));
  ASSERT_TRUE(pool.record(3, kActivated + Seconds(50.0)));
  ASSERT_EQ(pool.uses.size(), 2U);
  EXPECT_EQ(pool.uses[0].units, 7);
  EXPECT_EQ(pool.uses[1].units, 3);
  EXPECT_NE(pool.uses[0].id, pool.uses[1].id);
}

// ---- removeUse

TEST(RemoveUseTest, RemovesEveryEntryWithThatIdKeepingOrder) {
  // Entries b and d share one id, so a single removeUse must drop both while a and c keep their
  // relative order.
  Pool pool = poolWith(ResetRule::rolling);
  const Uuid shared = Uuid::random();
  const Use a{Uuid::random(), kActivated, 1};
  const Use b{shared, kActivated, 2};
  const Use c{Uuid::random(), kActivated, 3};
  const Use d{shared, kActivated, 4};
  pool.uses = {a, b, c, d};

  pool.removeUse(shared);
  EXPECT_EQ(pool.uses, (std::vector<Use>{a, c}));

  // Removing an id that no entry carries leaves the entries as they were.
  pool.removeUse(Uuid::random());
  EXPECT_EQ(pool.uses, (std::vector<Use>{a, c}));
}

// ---- Book operations

class BookTest : public testing::Test {
 protected:
  // Pools are pushed straight into the vector instead of going through add, giving five day-rule
  // pools named "Pool 0" to "Pool 4", each with its own random id.
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      book.pools.push_back(poolWith(ResetRule::day, "Pool " + std::to_string(i)));
    }
  }
  PoolBook book;
};

TEST_F(BookTest, AddAppendsAValidPool) {
  const Pool pool = poolWith(ResetRule::month, "New");
  ASSERT_TRUE(book.add(pool));
  ASSERT_EQ(book.pools.size(), 6U);
  EXPECT_EQ(book.pools.back(), pool);
  EXPECT_EQ(book.version, 1);
}

TEST_F(BookTest, AddRefusesAnInvalidPoolOrATakenId) {
  const PoolBook before = book;
  // A single space trims to an empty name, which makes this pool invalid.
  Pool invalid = poolWith(ResetRule::month, " ");
  Pool duplicate = poolWith(ResetRule::month, "Perfectly valid");
  // This pool is valid in itself, but it reuses the id of the pool at index 2.
  duplicate.id = book.pools[2].id;

  for (const Pool& pool : {invalid, duplicate}) {
    const auto result = book.add(pool);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PoolError::invalid);
    EXPECT_EQ(book, before);
  }
}

TEST_F(BookTest, UpdateReplacesInPlace) {
  Pool edited = book.pools[2];
  edited.name = "Renamed";
  edited.capacity = 99;
  // The pool is matched by id and replaced at its own index 2, and its neighbours must stay as
  // they were.
  ASSERT_TRUE(book.update(edited));
  ASSERT_EQ(book.pools.size(), 5U);
  EXPECT_EQ(book.pools[2], edited);
  EXPECT_EQ(book.pools[1].name, "Pool 1");
  EXPECT_EQ(book.pools[3].name, "Pool 3");
}

TEST_F(BookTest, UpdateOfAMissingPoolIsUnknownBeforeValidation) {
  const PoolBook before = book;
  // The fresh random id matches no pool in the book. Getting unknown rather than invalid shows
  // that existence is checked before validation.
  Pool stranger = poolWith(ResetRule::day, "");  // invalid as well as missing
  const auto result = book.update(stranger);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PoolError::unknown);
  EXPECT_EQ(message(result.error()), "This pool no longer exists.");
  EXPECT_EQ(book, before);
}

TEST_F(BookTest, UpdateRefusesAnInvalidValue) {
  const PoolBook before = book;
  Pool edited = book.pools[4];
  edited.zoneID = "Atlantis/Capital";
  const auto result = book.update(edited);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PoolError::invalid);
  EXPECT_EQ(book, before);
}

TEST_F(BookTest, RemovePoolKeepsTheOthersInOrder) {
  const Uuid removed = book.pools[1].id;
  book.removePool(removed);
  ASSERT_EQ(book.pools.size(), 4U);
  EXPECT_EQ(book.pools[0].name, "Pool 0");
  EXPECT_EQ(book.pools[1].name, "Pool 2");
  EXPECT_EQ(book.pools[3].name, "Pool 4");

  const PoolBook before = book;
  // Removing an id that is already gone is a no-op, and it leaves the book equal to its copy.
  book.removePool(removed);
  EXPECT_EQ(book, before);
}

TEST(RemoveOnlyPoolTest, LeavesAnEmptyVersion1Book) {
  PoolBook book;
  ASSERT_TRUE(book.add(poolWith(ResetRule::rolling)));
  // Removing the only pool leaves the version at 1, the same value it had right after the add.
  book.removePool(book.pools.front().id);
  EXPECT_TRUE(book.pools.empty());
  EXPECT_EQ(book.version, 1);
}

}  // namespace
}  // namespace quorvel
