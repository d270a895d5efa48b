// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"
#include "quorvel/core/PoolForm.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/core/Settings.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel {
namespace {

// The shared activation instant; every pool from poolNamed logs its two uses 60 and 120 seconds
// after it.
const Instant kActivated = Instant::fromReference(760'000'000.0);

// Each call draws fresh random ids for the pool and its entries, so no two calls share an id; the
// two uses spend 5 of the 10 units.
Pool poolNamed(std::string name, ResetRule rule = ResetRule::day) {
  return Pool{
      .id = Uuid::random(),
      .name = std::move(name),
      .capacity = 10,
      .rule = rule,
      .zoneID = "Asia/Tehran",
      .activated = kActivated,
      .uses = {{Uuid::random(), kActivated + Seconds(60.0), 2},
               {Uuid::random(), kActivated + Seconds(120.0), 3}},
  };
}

// Reduces any result that tests true on success and has error() to its error or nothing, so rows
// whose results carry different values compare alike.
template <typename T>
std::optional<PoolError> errorOf(const T& result) {
  return result ? std::nullopt : std::optional<PoolError>{result.error()};
}

// Three pools; the middle one anchored to its activation.
class NamedEditTest : public testing::Test {
 protected:
  void SetUp() override {
    book.pools = {poolNamed("First"), poolNamed("Middle", ResetRule::subscriptionMonth),
                  poolNamed("Last")};
    // The snapshot that refused edits are checked against, and the source of the middle pool's id.
    before = book;
  }
  const Uuid& middle() const { return before.pools[1].id; }

  PoolBook book;
  PoolBook before;
};

// Checks the order in which edit reports a fault and that no refused edit touches the book.
TEST_F(NamedEditTest, ARefusedEditNamesTheFirstSettingAtFault) {
  const PoolBook unchanged = book;
  // Capacity 0 and a bad zone together name the capacity, so capacity is checked before the zone.
  EXPECT_EQ(book.edit(middle(), PoolChanges{.capacity = 0, .zoneID = "Mars/Olympus_Mons"}).error(),
            (SettingsError{PoolError::invalid, PoolField::capacity}));
  EXPECT_EQ(book.edit(middle(), PoolChanges{.zoneID = "Mars/Olympus_Mons"}).error(),
            (SettingsError{PoolError::invalid, PoolField::zone}));
  // An unknown pool is reported with no field even though capacity 0 is invalid: the pool is
  // looked up before any setting is checked.
  EXPECT_EQ(book.edit(Uuid::random(), PoolChanges{.capacity = 0}).error(),
            (SettingsError{PoolError::unknown, std::nullopt}));
  EXPECT_EQ(book, unchanged);
}

TEST_F(NamedEditTest, FindGivesTheFirstPoolWithTheIdOrNothing) {
  // A second pool with the middle id, told apart by its name, shows which one find returns.
  book.pools.push_back(book.pools[1]);  // a repeated id: the first one is found
  book.pools.back().name = "Copy";
  const PoolBook& constant = book;
  // The mutable and const overloads both return a pointer into pools, not a copy.
  EXPECT_EQ(book.find(middle()), &book.pools[1]);
  EXPECT_EQ(constant.find(middle()), &book.pools[1]);
  EXPECT_EQ(book.find(Uuid::random()), nullptr);
  EXPECT_EQ(constant.find(Uuid::random()), nullptr);
}

// At the chosen instant both uses lie in the middle pool's first window, so 5 units remain.
TEST_F(NamedEditTest, SetUnitsLeftRecordsTheDifferenceAsOneUseOrRefuses) {
  // The middle pool has 10 units, 5 used in its first window.
  const Instant at = kActivated + Seconds(600.0);
  struct Case {
    std::int64_t left;
    std::optional<std::int64_t> logged;  // the use recorded, if any
    std::optional<LeftError> error;
  };
  // Asking for 4 left logs 1 unit and 0 left logs 5; asking for the 5 already left logs nothing,
  // and any value above 5, up to past the capacity, is refused as higher.
  for (const Case& each : std::vector<Case>{{4, 1, {}},
                                            {0, 5, {}},
                                            {5, {}, {}},
                                            {6, {}, LeftError::higher},
                                            {11, {}, LeftError::higher},
                                            {-1, {}, LeftError::negative}}) {
    SCOPED_TRACE(each.left);
    PoolBook edited = before;
    // The result holds an optional entry id on success or a LeftError on refusal.
    const auto result = edited.setUnitsLeft(middle(), each.left, at);
    ASSERT_EQ(result.has_value(), !each.error.has_value());
    if (each.error) {
      EXPECT_EQ(result.error(), *each.error);
      EXPECT_EQ(edited, before);
    } else if (each.logged) {
      ASSERT_TRUE(result->has_value());
      // The difference is appended as one use with the returned id at the given instant.
      EXPECT_EQ(edited.pools[1].uses.back(), (Use{**result, at, *each.logged}));
      EXPECT_EQ(edited.pools[1].balance(at).remaining, each.left);
    } else {
      // Success with no id means nothing was logged and the book is untouched.
      EXPECT_FALSE(result->has_value());
      EXPECT_EQ(edited, before);
    }
  }
  EXPECT_EQ(book.setUnitsLeft(Uuid::random(), 1, at).error(), LeftError::unknown);
  // An instant before the activation is refused as early even for a valid amount.
  EXPECT_EQ(book.setUnitsLeft(middle(), 1, kActivated - Seconds(60.0)).error(), LeftError::early);
}

TEST_F(NamedEditTest, RecordUseAppendsToThatPoolAndGivesTheEntryId) {
  // A fractional second is part of the instant, and the use must carry it unchanged.
  const Instant at = kActivated + Seconds(500.5);
  const auto id = book.recordUse(middle(), 4, at);
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(book.pools[1].uses.size(), 3U);
  EXPECT_EQ(book.pools[1].uses.back(), (Use{*id, at, 4}));
  EXPECT_EQ(book.pools[0], before.pools[0]);
  EXPECT_EQ(book.pools[2], before.pools[2]);
}

// Rows run in turn on the same book, so each must leave it equal to before for the next row to
// test what it claims.
TEST_F(NamedEditTest, EditsThatFailChangeNothing) {
  struct Row {
    const char* what;
    // A plain function pointer, which captureless lambdas convert to; kActivated is reached as a
    // global, not captured.
    std::optional<PoolError> (*run)(PoolBook&, const Uuid& middle);
    PoolError expected;
  };
  // Zero units is a usage error, and an instant before activation is early, as for setUnitsLeft.
  const Row rows[] = {
      {"record on an unknown pool",
       [](PoolBook& b, const Uuid&) { return errorOf(b.recordUse(Uuid::random(), 1, kActivated)); },
       PoolError::unknown},
      {"record of 0 units",
       [](PoolBook& b, const Uuid& id) { return errorOf(b.recordUse(id, 0, kActivated)); },
       PoolError::usage},
      {"record before the activation",
       [](PoolBook& b, const Uuid& id) {
         return errorOf(b.recordUse(id, 1, kActivated - Seconds(1.0)));
       },
       PoolError::early},
      {"remove from an unknown pool",
       [](PoolBook& b, const Uuid&) {
         // A real entry id of the middle pool, so only the unknown pool can cause the refusal.
         return errorOf(b.removeUse(Uuid::random(), b.pools[1].uses[0].id));
       },
       PoolError::unknown},
      {"edit of an unknown pool, before validation",
       [](PoolBook& b, const Uuid&) {
         return errorOf(b.edit(Uuid::random(), PoolChanges{.capacity = 0}));
       },
       PoolError::unknown},
      {"edit to a blank name",
       [](PoolBook& b, const Uuid& id) { return errorOf(b.edit(id, PoolChanges{.name = " \n"})); },
       PoolError::invalid},
      {"edit to an unknown zone",
       [](PoolBook& b, const Uuid& id) {
         // Capacity 20 is valid, yet the bad zone leaves capacity at 10: an edit applies all its
         // settings or none.
         return errorOf(b.edit(id, PoolChanges{.capacity = 20, .zoneID = "Mars/Olympus_Mons"}));
       },
       PoolError::invalid},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.run(book, middle()), row.expected) << row.what;
    EXPECT_EQ(book, before) << row.what;
  }
}

// removeUse succeeds even for an id its pool lacks, and then changes nothing.
TEST_F(NamedEditTest, RemoveUseRemovesTheEntryAndIgnoresAnIdThePoolLacks) {
  const Use kept = before.pools[1].uses[1];
  ASSERT_TRUE(book.removeUse(middle(), before.pools[1].uses[0].id));
  EXPECT_EQ(book.pools[1].uses, std::vector<Use>{kept});

  const PoolBook removed = book;
  ASSERT_TRUE(book.removeUse(middle(), before.pools[0].uses[0].id));  // another pool's entry
  EXPECT_EQ(book, removed);
}

// A restored entry goes back in time order; restoring one already present is a success that
// changes nothing.
TEST_F(NamedEditTest, RestoreUsePutsARemovedEntryBackAsItWas) {
  const Use first = before.pools[1].uses[0];
  ASSERT_TRUE(book.removeUse(middle(), first.id));
  ASSERT_TRUE(book.restoreUse(middle(), first));
  EXPECT_EQ(book, before);                        // in its place, before the later entry
  ASSERT_TRUE(book.restoreUse(middle(), first));  // back already: nothing twice
  EXPECT_EQ(book, before);

  // Before the activation of an anchored pool, as it may have been recorded meanwhile.
  const Use early{Uuid::random(), kActivated - Seconds(60.0), 4};
  // Unlike recordUse, restoreUse accepts an instant before the activation and places the entry
  // first by time.
  ASSERT_TRUE(book.restoreUse(middle(), early));
  EXPECT_EQ(book.pools[1].uses.front(), early);

  EXPECT_EQ(errorOf(book.restoreUse(Uuid::random(), first)), PoolError::unknown);
  const PoolBook kept = book;
  // A zero-unit entry is refused as a usage error and leaves the book as it was.
  EXPECT_EQ(errorOf(book.restoreUse(middle(), Use{Uuid::random(), kActivated, 0})),
            PoolError::usage);
  EXPECT_EQ(book, kept);
}

TEST_F(NamedEditTest, EditSetsOnlyTheGivenSettingsTrimmingTheName) {
  // Only the fields given in PoolChanges change, and the name loses its surrounding spaces and
  // newline.
  ASSERT_TRUE(book.edit(middle(), PoolChanges{.name = "  Renamed\n", .capacity = 25}));
  Pool expected = before.pools[1];
  expected.name = "Renamed";
  expected.capacity = 25;
  EXPECT_EQ(book.pools[1], expected);
  EXPECT_EQ(book.pools[0], before.pools[0]);
  EXPECT_EQ(book.pools[2], before.pools[2]);
}

// The settings are taken from an earlier copy of the pool, as an editor holds it; the entries
// another writer changed since then are the book's, not the copy's.
TEST_F(NamedEditTest, EditKeepsTheEntriesTheBookHasNow) {
  Pool shown = before.pools[1];
  shown.name = "From the editor";
  shown.rule = ResetRule::anniversary;
  shown.zoneID = "America/New_York";
  shown.activated = kActivated - Seconds(3600.0);
  const auto logged = book.recordUse(middle(), 7, kActivated + Seconds(900.0));
  ASSERT_TRUE(logged.has_value());
  ASSERT_TRUE(book.removeUse(middle(), before.pools[1].uses[0].id));
  const std::vector<Use> entriesNow = book.pools[1].uses;

  // The settings taken from the stale copy all apply, including an activation an hour earlier,
  // while the entries stay those logged and removed since the copy was taken.
  ASSERT_TRUE(book.edit(middle(), PoolChanges::settingsOf(shown)));

  Pool expected = shown;
  expected.uses = entriesNow;
  EXPECT_EQ(book.pools[1], expected);
}

// ---- The pool editor's save steps

struct FormCase {
  std::string name;
  // Lets gtest print a failing case by its name instead of its raw bytes.
  friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
  std::string typedName;
  std::string capacity;
  std::string zone;
  std::optional<std::int64_t> saved;  // the capacity saved, or nothing when refused
  std::optional<PoolField> field;     // the field named when refused
};

class PoolFormTest : public testing::TestWithParam<FormCase> {};

// Each form is read twice, once as a new pool and once as an edit of an existing one, and both
// readings must agree field by field.
TEST_P(PoolFormTest, AddingAndEditingReadTheFieldsAlike) {
  const FormCase& c = GetParam();
  const PoolForm form{.name = c.typedName,
                      .capacity = c.capacity,
                      .rule = ResetRule::anniversary,
                      .zoneID = c.zone,
                      .activated = kActivated + Seconds(0.25)};
  const Pool existing = poolNamed("Before", ResetRule::rolling);
  // The cast gives the braced list a single element type, const Pool pointer, so null can stand
  // beside the address.
  for (const Pool* editing : {static_cast<const Pool*>(nullptr), &existing}) {
    const auto pool = poolFromForm(form, editing);
    if (!c.saved) {
      ASSERT_FALSE(pool.has_value());
      EXPECT_EQ(pool.error(), (SettingsError{PoolError::invalid, c.field}));
      continue;
    }
    ASSERT_TRUE(pool.has_value());
    EXPECT_EQ(pool->name, "Studio credits");
    EXPECT_EQ(pool->capacity, *c.saved);
    EXPECT_EQ(pool->rule, ResetRule::anniversary);
    EXPECT_EQ(pool->zoneID, c.zone);
    EXPECT_EQ(pool->activated, form.activated);
    EXPECT_EQ(invalidField(*pool), std::nullopt);
    if (editing) {
      // An edit keeps the existing id and entries but takes every other setting, rule and
      // activation included, from the form.
      EXPECT_EQ(pool->id, existing.id);
      EXPECT_EQ(pool->uses, existing.uses);
    } else {
      EXPECT_NE(pool->id, existing.id);
      // A new pool gets a fresh id, never the nil one, and starts with no entries.
      EXPECT_NE(pool->id, Uuid{});
      EXPECT_TRUE(pool->uses.empty());
    }
  }
}

// Capacity takes plain digits with an optional plus sign and leading zeros, up to 10,000,000; a
// stray space, grouping comma or fraction is refused, and with both name and zone blank the name
// is reported first.
INSTANTIATE_TEST_SUITE_P(
    Fields, PoolFormTest,
    testing::Values(
        FormCase{"PlainCapacity", "Studio credits", "100", "UTC", 100, {}},
        FormCase{"NameTrimmed", "  Studio credits \n", "100", "UTC", 100, {}},
        FormCase{"PlusSign", "Studio credits", "+250", "Europe/Paris", 250, {}},
        FormCase{"LeadingZero", "Studio credits", "0100", "UTC", 100, {}},
        FormCase{"TenMillion", "Studio credits", "10000000", "UTC", 10'000'000, {}},
        FormCase{"BlankName", " \t", "100", "UTC", {}, PoolField::name},
        FormCase{"EmptyCapacity", "Studio credits", "", "UTC", {}, PoolField::capacity},
        FormCase{"SpaceInCapacity", "Studio credits", "250 ", "UTC", {}, PoolField::capacity},
        FormCase{"GroupedCapacity", "Studio credits", "1,000", "UTC", {}, PoolField::capacity},
        FormCase{"FractionCapacity", "Studio credits", "2.5", "UTC", {}, PoolField::capacity},
        FormCase{"OverTenMillion", "Studio credits", "10000001", "UTC", {}, PoolField::capacity},
        FormCase{"UnknownZone", "Studio credits", "100", "Nowhere/Town", {}, PoolField::zone},
        FormCase{"BlankNameAndZone", "", "5", "", {}, PoolField::name}),
    [](const auto& row) { return row.param.name; });

// invalidField names settings only: an infinite activation is reported, while a zero-unit entry
// names no field yet still makes validate fail.
TEST(InvalidFieldTest, NamesAnInfiniteActivationAndNothingForABadEntry) {
  Pool pool = poolNamed("Fine");
  pool.activated = Instant::fromReference(std::numeric_limits<double>::infinity());
  EXPECT_EQ(invalidField(pool), PoolField::activation);

  pool.activated = kActivated;
  pool.uses.push_back({Uuid::random(), kActivated, 0});
  EXPECT_EQ(invalidField(pool), std::nullopt);
  EXPECT_FALSE(pool.validate().has_value());
}

// ---- Presentation

TEST(PresentationTest, TrayTitleIsThePrefixAndTheLabel) {
  EXPECT_EQ(trayTitle("48 · 5h 0m"), "◷ 48 · 5h 0m");
  // The symbol and its space are prefixed even to an empty label.
  EXPECT_EQ(trayTitle(""), "◷ ");
}

TEST(PresentationTest, ShareLeftRoundsDownAndClassifiesByThePoolsThreshold) {
  struct Row {
    std::int64_t remaining, capacity;
    Share expected;
    LowThreshold low = {};
  };
  // The percent is rounded down, as 59 of 60 gives 98; the default rows put the low boundary at 20
  // %, inclusive: 12 of 60 and 2 of 10 are low, 13 and 3 are not. Only nothing or less left, or
  // zero capacity, is empty, so 1 of ten million shows 0 % but stays low. Half of the largest
  // int64 gives 49 without overflowing remaining × 100.
  const Row rows[] = {
      {0, 60, {0, ShareClass::empty}},
      {1, 60, {1, ShareClass::low}},
      {12, 60, {20, ShareClass::low}},  // exactly 20 %
      {13, 60, {21, ShareClass::ok}},
      {59, 60, {98, ShareClass::ok}},
      {60, 60, {100, ShareClass::ok}},
      {1, 10'000'000, {0, ShareClass::low}},
      {2, 10, {20, ShareClass::low}},
      {3, 10, {30, ShareClass::ok}},
      {-5, 10, {0, ShareClass::empty}},
      {5, 0, {0, ShareClass::empty}},
      {std::numeric_limits<std::int64_t>::max() / 2,
       std::numeric_limits<std::int64_t>::max(),
       {49, ShareClass::ok}},
      // A threshold of the pool's own, in units or percent, as alerts take it.
      {9, 60, {15, ShareClass::low}, LowThreshold::units(9)},
      {10, 60, {16, ShareClass::ok}, LowThreshold::units(9)},
      {53, 60, {88, ShareClass::low}, LowThreshold::percentage(90)},
      {55, 60, {91, ShareClass::ok}, LowThreshold::percentage(90)},
      {1, 60, {1, ShareClass::ok}, LowThreshold::percentage(0)},
  };
  // A units threshold counts units left, 9 low and 10 not, while a percentage compares the rounded
  // share, 88 under 90 low and 91 not; a 0 % threshold marks nothing low.
  for (const Row& row : rows) {
    EXPECT_EQ(shareLeft(row.remaining, row.capacity, row.low), row.expected)
        << row.remaining << " of " << row.capacity << ", low at " << lowThresholdText(row.low);
  }
}

}  // namespace
}  // namespace quorvel
