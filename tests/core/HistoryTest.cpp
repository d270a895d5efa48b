// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "quorvel/core/History.h"

namespace quorvel {
namespace {

// The kind character fills the first byte and n the last, the rest stay zero. So idOf('P', 1) and
// idOf('E', 1) print as 50000000-…-000000000001 and 45000000-…-000000000001 in the expectations. n
// is cut to one byte.
Uuid idOf(char kind, int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// Every pool here has capacity 60, the month rule and the same activation. Only the id number,
// name, zone and uses differ.
Pool poolOf(int n, std::string name, std::string zone, std::vector<Use> uses) {
  return Pool{.id = idOf('P', n),
              .name = std::move(name),
              .capacity = 60,
              .rule = ResetRule::month,
              .zoneID = std::move(zone),
              .activated = Instant::fromReference(757382400.0),
              .uses = std::move(uses)};
}

// 2026-03-08T06:59:59Z and 07:00:00Z: either side of New York's clocks moving forward.
const Instant kBeforeJump = Instant::fromReference(794645999.0);
// One second after kBeforeJump, New York's local clock reads 03:00:00-04:00 where the second
// before it read 01:59:59-05:00, as the CSV expectation shows.
const Instant kAfterJump = Instant::fromReference(794646000.0);

// The first pool's name holds a comma and quotes, which force CSV quoting. Its entries straddle
// the clock change, and one carries a quarter second. The second pool has an entry before the
// reference date and one at the largest unit count, 10,000,000. The trailing 1 is the book's
// version.
PoolBook library() {
  return PoolBook{{poolOf(1, "Studio, \"main\"", "America/New_York",
                          {{idOf('E', 1), kBeforeJump, 12},
                           {idOf('E', 2), kAfterJump + Seconds{0.25}, 3},
                           // The last double below a whole second.
                           {idOf('E', 3), Instant::fromReference(688940999.9999999), 1}}),
                   poolOf(2, "Render", "Europe/Berlin",
                          {{idOf('E', 4), Instant::fromReference(-0.5), 7},
                           {idOf('E', 5), Instant::fromReference(794646000.1), 10'000'000}})},
                  1};
}

// Pools and their settings stay while every entry goes, so an import has to bring all five entries
// back.
PoolBook withoutEntries(PoolBook book) {
  for (Pool& pool : book.pools) pool.uses.clear();
  return book;
}

// The filter keeps one pool and the span [since, until). E1, exactly at since, is kept, and so is
// E2 at 07:00:00.25. Rows end in CRLF, and the name is quoted with its quotes doubled. `at` is
// UTC, with a fraction only when there is one. local_time uses the zone's offset at that instant.
TEST(HistoryCsvTest, WritesOneQuotedRowPerEntry) {
  HistoryFilter filter;
  filter.pool = idOf('P', 1);
  filter.since = kBeforeJump;
  filter.until = Instant::fromReference(794646001.0);
  EXPECT_EQ(historyCsv(library(), filter),
            "pool_id,pool_name,entry_id,at,local_time,zone,units\r\n"
            "50000000-0000-0000-0000-000000000001,\"Studio, \"\"main\"\"\","
            "45000000-0000-0000-0000-000000000001,2026-03-08T06:59:59Z,"
            "2026-03-08T01:59:59-05:00,America/New_York,12\r\n"
            "50000000-0000-0000-0000-000000000001,\"Studio, \"\"main\"\"\","
            "45000000-0000-0000-0000-000000000002,2026-03-08T07:00:00.25Z,"
            "2026-03-08T03:00:00-04:00,America/New_York,3\r\n");
}

// Without a pool filter both pools count. E1, at `until` itself, is left out, as are the later E2
// and E5. The earlier E3 and E4 remain, so there are three line ends.
TEST(HistoryCsvTest, UntilLeavesItsOwnInstantOut) {
  HistoryFilter filter;
  filter.until = kBeforeJump;
  const auto text = historyCsv(library(), filter);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // header, E3 and E4
}

// A JSON export carries the pool settings, so reading it into an empty book rebuilds library()
// exactly. Each added pool becomes one sentence naming it in curly quotes with its entry count. A
// second import changes nothing and counts the five entries as already present.
TEST(HistoryRoundTripTest, JsonIntoAnEmptyLibraryGivesTheSameBook) {
  const auto history = readHistory(historyJson(library(), {}));
  ASSERT_TRUE(history) << history.error().description;
  EXPECT_TRUE(history->settings);
  const auto once = importHistory(PoolBook{}, *history);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->book, library());
  EXPECT_EQ(once->changes,
            (std::vector<std::string>{"Add the pool \u201CStudio, \"main\"\u201D with 3 entries.",
                                      "Add the pool \u201CRender\u201D with 2 entries."}));

  const auto twice = importHistory(once->book, *history);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->book, once->book);
  EXPECT_TRUE(twice->changes.empty());
  EXPECT_EQ(twice->entriesPresent, 5u);
}

// A CSV holds no settings, so the pools must already exist. All five entries come back with their
// instants exactly equal, the one just below a whole second included. A second import adds none,
// so an entry already present by id is not added again.
TEST(HistoryRoundTripTest, CsvIntoThePoolsGivesEveryInstantBackExactly) {
  const auto history = readHistory(historyCsv(library(), {}));
  ASSERT_TRUE(history) << history.error().description;
  EXPECT_FALSE(history->settings);
  const auto imported = importHistory(withoutEntries(library()), *history);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->book, library());
  EXPECT_EQ(imported->entriesAdded, 5u);
  const auto again = importHistory(imported->book, *history);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->book, library());
  EXPECT_EQ(again->entriesAdded, 0u);
}

// The book's first pool keeps only E1, with its units changed to 99. The import keeps 99 rather
// than the file's 12, adds the other two entries, and names only those two in its change.
TEST(HistoryImportTest, KeepsPresentEntriesAsTheyAreAndNamesWhatItAdds) {
  PoolBook mine = library();
  mine.pools[0].uses.resize(1);
  mine.pools[0].uses[0].units = 99;  // same id, other units: left as it is
  const auto history = readHistory(historyCsv(library(), {}));
  const auto imported = importHistory(mine, *history);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->book.pools[0].uses[0].units, 99);
  EXPECT_EQ(imported->changes,
            std::vector<std::string>{"Add 2 entries to \u201CStudio, \"main\"\u201D."});
}

TEST(HistoryImportTest, ACsvOfAPoolTheLibraryLacksChangesNothing) {
  const auto history = readHistory(historyCsv(library(), {}));
  const auto imported = importHistory(PoolBook{{library().pools[1]}, 1}, *history);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().description,
            "line 2: the pool \u201CStudio, \"main\"\u201D (50000000-0000-0000-0000-000000000001) "
            "is not in the library. A CSV table holds no pool settings; import a JSON export to "
            "add the pool.");
}

struct MalformedCase {
  const char* name;
  std::string text;
  std::string error;
};

class HistoryMalformedTest : public testing::TestWithParam<MalformedCase> {};

// Each malformed text must be refused with exactly the given description.
TEST_P(HistoryMalformedTest, NamesTheLineOrMemberAtFault) {
  const auto history = readHistory(GetParam().text);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().description, GetParam().error);
}

// This header ends in LF alone, so these cases also show that records may end without CR.
const std::string kHeader = "pool_id,pool_name,entry_id,at,local_time,zone,units\n";
const std::string kPool = "50000000-0000-0000-0000-000000000001";
const std::string kEntry = "45000000-0000-0000-0000-000000000001";

// local_time is always "x". The valid rows in these cases read without error, so the reader does
// not require it to match `at`.
std::string row(const std::string& at, const std::string& units,
                const std::string& entry = kEntry) {
  return kPool + ",A," + entry + "," + at + ",x,UTC," + units + "\n";
}

// A JSON export of one pool with the entries `uses`, and the pools `more` after it.
std::string json(const std::string& uses, const std::string& more = "",
                 const std::string& version = "1") {
  // One day-rule pool with capacity 5, activated at 0 and keys in sorted order. `more` goes inside
  // the pools array after the first pool, and `version` replaces the version number.
  return R"({"pools":[{"activated":0,"capacity":5,"id":")" + kPool +
         R"(","name":"A","rule":"day","uses":[)" + uses + R"(],"zoneID":"UTC"})" + more +
         R"(],"version":)" + version + "}";
}

std::string use(const std::string& at, const std::string& units,
                const std::string& entry = kEntry) {
  // `at` and `units` are spliced in as raw text, so the cases can put malformed numbers there.
  return R"({"at":)" + at + R"(,"id":")" + entry + R"(","units":)" + units + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMalformedTest,
    testing::Values(
        MalformedCase{"Empty", " \n", "the file is empty"},
        MalformedCase{"NoHeader", row("2026-12-17T08:30:05Z", "1"),
                      "line 1: the header has no column \u201Cpool_id\u201D (expected "
                      "pool_id,pool_name,entry_id,at,local_time,zone,units)"},
        MalformedCase{"UnitsZero",
                      kHeader + row("2026-12-17T08:30:05Z", "1") + row("2026-12-17T08:30:05Z", "0"),
                      "line 3: units must be a whole number from 1 to 10,000,000"},
        MalformedCase{"UnitsTooMany", kHeader + row("2026-12-17T08:30:05Z", "10000001"),
                      "line 2: units must be a whole number from 1 to 10,000,000"},
        MalformedCase{"UnitsNotANumber", kHeader + row("2026-12-17T08:30:05Z", "2.5"),
                      "line 2: units must be a whole number from 1 to 10,000,000"},
        MalformedCase{"NoSuchDay", kHeader + row("2026-02-30T08:30:05Z", "1"),
                      "line 2: at is not a time such as 2026-12-17T08:30:05Z"},
        MalformedCase{"NoZone", kHeader + row("2026-12-17T08:30:05", "1"),
                      "line 2: at is not a time such as 2026-12-17T08:30:05Z"},
        MalformedCase{"MissingField", kHeader + kPool + ",A," + kEntry + ",2026-12-17T08:30:05Z\n",
                      "line 2: expected 7 fields, found 4"},
        MalformedCase{"BadPoolId", kHeader + "P1,A," + kEntry + ",2026-12-17T08:30:05Z,x,UTC,1\n",
                      "line 2: pool_id is not an identifier"},
        // A quoted name spans two lines; the fault is on the record after it.
        MalformedCase{"LineCountsQuotedBreaks",
                      kHeader + kPool + ",\"two\nlines\"," + kEntry +
                          ",2026-12-17T08:30:05Z,x,UTC,1\n" + row("2026-12-17T08:30:05Z", "-1"),
                      "line 4: units must be a whole number from 1 to 10,000,000"},
        MalformedCase{"UnclosedQuote", kHeader + kPool + ",\"open," + kEntry + "\n",
                      "line 2: a quote is not closed"},
        MalformedCase{"StrayQuote", kHeader + kPool + ",a\"b," + kEntry + "\n",
                      "line 2: a quote inside a field that is not quoted"},
        // What every other command refuses, refused here too, and named.
        MalformedCase{"YearZero", kHeader + row("0000-12-31T23:59:59Z", "1"),
                      "line 2: at is not a date in the years 0001 to 9999"},
        MalformedCase{"OffsetOfADay", kHeader + row("2026-12-17T08:30:05+99:59", "1"),
                      "line 2: at is not a time such as 2026-12-17T08:30:05Z"},
        MalformedCase{
            "SameEntryTwice",
            kHeader + row("2026-12-17T08:30:05Z", "1") +
                row("2026-12-17T08:30:06Z", "2", "45000000-0000-0000-0000-000000000002") +
                row("2026-12-17T08:30:07Z", "3", "45000000-0000-0000-0000-000000000002"),
            "lines 3 and 4: the same entry_id 45000000-0000-0000-0000-000000000002 twice"},
        MalformedCase{
            "SameEntryInOtherCase",
            kHeader + row("2026-12-17T08:30:05Z", "1", "45000000-0000-0000-0000-0000000000ab") +
                row("2026-12-17T08:30:06Z", "1", "45000000-0000-0000-0000-0000000000AB"),
            "lines 2 and 3: the same entry_id 45000000-0000-0000-0000-0000000000AB twice"},
        MalformedCase{"LongRow", kHeader + kPool + "," + std::string(70'000, 'n'),
                      "line 2: a row longer than 64 KiB, more than any export writes"},
        MalformedCase{"OnlyBlankLines", std::string(70'000, '\n'),
                      "the file holds nothing but blank lines"},
        MalformedCase{"JsonUnitsZero", json(use("1.5", "0")),
                      "pools[0].uses[0].units: expected a whole number from 1 to 10,000,000"},
        MalformedCase{"JsonFarFuture", json(use("1e308", "1")),
                      "pools[0].uses[0].at: expected a date in the years 0001 to 9999"},
        MalformedCase{"JsonFarPast", json(use("-1e308", "1")),
                      "pools[0].uses[0].at: expected a date in the years 0001 to 9999"},
        MalformedCase{"JsonPastYear9999", json(use("1.2e29", "1")),
                      "pools[0].uses[0].at: expected a date in the years 0001 to 9999"},
        MalformedCase{"JsonSamePoolTwice",
                      json("", R"(,{"activated":0,"capacity":5,"id":")" + kPool +
                                   R"(","name":"B","rule":"day","uses":[],"zoneID":"UTC"})"),
                      "pools[1].id: the same pool as pools[0] (" + kPool + ")"},
        MalformedCase{"JsonSameEntryTwice", json(use("1.5", "1") + "," + use("2.5", "2")),
                      "pools[0].uses[1].id: the same entry as pools[0].uses[0] (" + kEntry + ")"},
        MalformedCase{"JsonOtherVersion", json("", "", "2"),
                      "version: this export is of version 2; this version of Quorvel reads "
                      "version 1"},
        MalformedCase{
            "JsonMember",
            R"({"pools":[{"activated":0,"capacity":5,"id":"50000000-0000-0000-0000-000000000001","name":"A","rule":"day","uses":[{"at":"soon","id":"45000000-0000-0000-0000-000000000001","units":1}],"zoneID":"UTC"}],"version":1})",
            "pools[0].uses[0].at: expected a number"}),
    [](const auto& row) { return std::string(row.param.name); });

// A byte-order mark, CRLF, a different column order and only four of the seven columns are all
// accepted. A time given at −05:00 reads as the same instant as kBeforeJump.
TEST(HistoryReadTest, TakesOffsetsBomAndAnyColumnOrder) {
  const auto history =
      readHistory("\xEF\xBB\xBFunits,at,entry_id,pool_id\r\n3,2026-03-08T01:59:59-05:00," + kEntry +
                  "," + kPool + "\r\n");
  ASSERT_TRUE(history) << history.error().description;
  ASSERT_EQ(history->book.pools.size(), 1u);
  EXPECT_EQ(history->book.pools[0].uses[0].at, kBeforeJump);
  EXPECT_EQ(history->book.pools[0].uses[0].units, 3);
}

// Read in pieces, as import reads a file, the text gives what it gives at once: a record
// split anywhere (in a quoted line break, between CR and LF, in the BOM) reads the same.
TEST(HistoryReadTest, PiecesReadAsTheWholeText) {
  // The mark and the CRLF pairs give splits in the middle of each, and a quoted name gives a split
  // in a line break.
  const std::string text = "\xEF\xBB\xBF" + historyCsv(library(), {});
  const auto whole = readHistory(text);
  ASSERT_TRUE(whole) << whole.error().description;
  // Split runs from 0 to the full size, so an empty first or last piece is tried too.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    HistoryReader reader;
    ASSERT_TRUE(reader.read(std::string_view(text).substr(0, split)));
    ASSERT_TRUE(reader.read(std::string_view(text).substr(split)));
    const auto pieces = reader.finish();
    ASSERT_TRUE(pieces) << split << ": " << pieces.error().description;
    EXPECT_EQ(pieces->book, whole->book) << split;
    // The line count matters as well, since messages name lines and must not shift with the split.
    EXPECT_EQ(pieces->lines, whole->lines) << split;
  }
  HistoryReader bytes;
  // Feeding one byte at a time is the smallest possible split.
  for (const char c : text) ASSERT_TRUE(bytes.read(std::string_view(&c, 1)));
  EXPECT_EQ(bytes.finish()->book, whole->book);
}

// A spreadsheet opens a cell that starts with =, +, -, @, a tab or a carriage return as a
// formula: such names are written after an apostrophe, and read back as they were.
TEST(HistoryCsvTest, NoCellOpensAsAFormulaAndEveryNameReadsBack) {
  // The first six names start with a character a spreadsheet treats as a formula. The next four
  // start with an apostrophe already, and the last is plain.
  const std::string names[] = {"=HYPERLINK(\"http://x\",\"y\")",
                               "+1",
                               "-1",
                               "@SUM(A1)",
                               "\tTab",
                               "\rReturn",
                               "'=quoted",
                               "''",
                               "'Tis",
                               "'",
                               "Plain"};
  PoolBook book;
  // Each name gets its own pool with one entry, so the CSV has one row per name.
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
    book.pools.push_back(poolOf(i, names[i], "UTC", {{idOf('E', i), kBeforeJump, 1}}));
  const std::string csv = historyCsv(book, {});
  // An apostrophe goes before a formula start. A cell that also needs quoting is quoted with the
  // apostrophe inside the quotes. "'=quoted" gains a second apostrophe, while "'Tis" is written as
  // it is. All eleven names must read back exactly.
  EXPECT_NE(csv.find(",\"'=HYPERLINK("), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'+1,"), std::string::npos);
  EXPECT_NE(csv.find(",\"'\rReturn\","), std::string::npos);
  EXPECT_NE(csv.find(",''=quoted,"), std::string::npos);
  EXPECT_NE(csv.find(",'Tis,"), std::string::npos);
  const auto history = readHistory(csv);
  ASSERT_TRUE(history) << history.error().description;
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(history->book.pools[i].name, names[i]);
}

// The fewest digits that read back: .999, not the fraction's own binary digits.
TEST(HistoryCsvTest, WritesTheShortestFractionThatReadsBack) {
  // Neither 794645999.999 nor -0.001 is exact as a double. The writer still gives three places,
  // and the negative fraction reads as 23:59:59.999 on the day before the reference date.
  const Instant at = Instant::fromReference(794645999.999);
  const Instant before = Instant::fromReference(-0.001);
  const PoolBook book{{poolOf(1, "A", "UTC", {{idOf('E', 1), at, 1}, {idOf('E', 2), before, 1}})},
                      1};
  const std::string csv = historyCsv(book, {});
  EXPECT_NE(csv.find(",2026-03-08T06:59:59.999Z,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2000-12-31T23:59:59.999Z,"), std::string::npos) << csv;
  const auto history = readHistory(csv);
  ASSERT_TRUE(history);
  // Comparing whole Use values checks that the short texts parse back to the same doubles.
  EXPECT_EQ(history->book.pools[0].uses, book.pools[0].uses);
}

TEST(HistoryImportTest, AnEntryBeforeItsPoolsActivationIsRefusedByLine) {
  PoolBook mine = withoutEntries(library());
  mine.pools[1].rule = ResetRule::anniversary;
  mine.pools[1].activated = Instant::fromReference(0.0);  // after the entry at -0.5
  const auto history = readHistory(historyCsv(library(), {}));
  const auto imported = importHistory(mine, *history);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().description,
            "line 5: this date precedes the activation of \u201CRender\u201D.");
}

}  // namespace
}  // namespace quorvel
