// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include "CommandLine.h"
#include "Documents.h"
#include "Follow.h"
#include "InstantText.h"
#include "JsonWriter.h"
#include "PoolLookup.h"
#include "TerminalText.h"

namespace quorvel::cli {
namespace {

// Parses text with std::from_chars into the nearest double, rounding once, so long decimals give
// exact expected values; text it cannot parse leaves the result at 0.
double decimal(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// One row for readInstant: reference counts seconds from 2001-01-01T00:00:00Z (ReferenceStart
// expects 0.0), and an empty reference means the text must be refused.
struct InstantCase {
  std::string name;
  std::string text;
  std::optional<double> reference;  // absent: refused
  // Prints only the row's name, so a failing row is reported by name rather than by its fields.
  friend void PrintTo(const InstantCase& row, std::ostream* os) { *os << row.name; }
};

class ReadInstantTest : public ::testing::TestWithParam<InstantCase> {};

// The tests run in America/New_York.
constexpr Instant kNow = Instant::fromReference(12.5);

// Whether the text was accepted is asserted first, so the row's reference is dereferenced only
// when both sides hold a value.
TEST_P(ReadInstantTest, ReadsTheExactReference) {
  const auto& param = GetParam();
  // kNow is passed in, so "now" reads as the fixed reference 12.5 and the result does not depend
  // on the clock.
  const auto instant = readInstant(param.text, kNow);
  ASSERT_EQ(instant.has_value(), param.reference.has_value()) << param.text;
  // Bitwise equality: the nearest double, not a close one.
  if (instant) {
    EXPECT_EQ(instant->reference(), *param.reference) << param.text;
  }
}

// Each row's name becomes the test name, so names must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadInstantTest,
    ::testing::Values(
        InstantCase{"ReferenceStart", "2001-01-01T00:00:00Z", 0.0},
        InstantCase{"PositiveOffset", "2001-01-01T09:00:00+09:00", 0.0},
        InstantCase{"NegativeOffset", "2000-12-31T19:00:00-05:00", 0.0},
        InstantCase{"HalfHourOffset", "2001-01-01T05:30:00+05:30", 0.0},
        InstantCase{"MinusZeroOffset", "2001-01-01T00:00:01-00:00", 1.0},
        // The first instant on New York's local mean time, as an export writes it.
        InstantCase{"OffsetWithSeconds", "0000-12-31T19:03:58-04:56:02", -63113904000.0},
        InstantCase{"OffsetSecondsTooLarge", "2025-03-05T06:00:00+01:00:60", std::nullopt},
        InstantCase{"OffsetSecondsOneDigit", "2025-03-05T06:00:00+01:00:5", std::nullopt},
        InstantCase{"Later", "2025-03-05T06:00:00Z", 762847200.0},
        InstantCase{"LeapDay", "2024-02-29T00:00:00Z", 730857600.0},
        InstantCase{"Fraction", "2001-01-01T00:00:00.1Z", 0.1},
        // -1 + 0.9 in doubles is -0.09999999999999998; the instant written is -0.1.
        InstantCase{"FractionBeforeReference", "2000-12-31T23:59:59.9Z", -0.1},
        InstantCase{"FractionWithOffset", "2001-01-01T00:59:59.75+01:00", -0.25},
        InstantCase{"LongFraction", "2025-03-05T06:00:00.123456789012345678901234567Z",
                    decimal("762847200.123456789012345678901234567")},
        InstantCase{"ZeroFraction", "2000-12-31T23:59:59.000Z", -1.0},
        InstantCase{"Year1900", "1900-03-01T00:00:00Z", -3182198400.0},
        InstantCase{"SystemZone", "2025-03-05T06:00:00", 762865200.0},
        InstantCase{"SystemZoneFraction", "2025-03-05T06:00:00.5", 762865200.5},
        // 02:30 does not exist that night: the jump moves it to 03:30 EDT.
        InstantCase{"SystemZoneSkipped", "2025-03-09T02:30:00", 763198200.0},
        // 01:30 comes twice that night: the first, still EDT.
        InstantCase{"SystemZoneRepeated", "2025-11-02T01:30:00", 783754200.0},
        InstantCase{"Now", "now", 12.5}, InstantCase{"UnixSeconds", "1741154400", 762847200.0},
        InstantCase{"UnixEpoch", "0", -978307200.0},
        InstantCase{"NegativeUnixSeconds", "-3600", -978310800.0},
        InstantCase{"FractionalUnixSeconds", "-0.5", -978307200.5},
        InstantCase{"PlusUnixSeconds", "+978307212.25", 12.25},
        // One step of the double below November 2022 in Tehran, with one rounding.
        InstantCase{"StepBelowBoundary", "1667248199.9999999", decimal("688940999.9999999")},
        InstantCase{"LongFractionalSeconds", "978307200.1000000000000000055511151231257827",
                    decimal("0.1000000000000000055511151231257827")},
        InstantCase{"Empty", "", std::nullopt}, InstantCase{"Word", "yesterday", std::nullopt},
        InstantCase{"NowInCapitals", "NOW", std::nullopt},
        InstantCase{"Exponent", "1e5", std::nullopt},
        InstantCase{"TrailingPoint", "12.", std::nullopt},
        InstantCase{"LeadingPoint", ".5", std::nullopt}, InstantCase{"Hex", "0x10", std::nullopt},
        InstantCase{"Blank", " 5", std::nullopt}, InstantCase{"TrailingBlank", "5 ", std::nullopt},
        InstantCase{"TwoSigns", "+-5", std::nullopt}, InstantCase{"Infinity", "inf", std::nullopt},
        InstantCase{"HugeSeconds", "1" + std::string(400, '0'), std::nullopt},
        InstantCase{"DateOnly", "2025-03-05", std::nullopt},
        InstantCase{"BlankSeparator", "2025-03-05 06:00:00Z", std::nullopt},
        InstantCase{"LowerCaseZone", "2025-03-05T06:00:00z", std::nullopt},
        InstantCase{"CompactOffset", "2025-03-05T06:00:00+0100", std::nullopt},
        InstantCase{"HourOnlyOffset", "2025-03-05T06:00:00+01", std::nullopt},
        InstantCase{"OffsetTooLarge", "2025-03-05T06:00:00+24:00", std::nullopt},
        InstantCase{"OffsetMinutes", "2025-03-05T06:00:00+01:60", std::nullopt},
        InstantCase{"EmptyFraction", "2025-03-05T06:00:00.Z", std::nullopt},
        InstantCase{"Month13", "2025-13-01T00:00:00Z", std::nullopt},
        InstantCase{"Month0", "2025-00-01T00:00:00Z", std::nullopt},
        InstantCase{"Day0", "2025-01-00T00:00:00Z", std::nullopt},
        InstantCase{"February30", "2024-02-30T00:00:00Z", std::nullopt},
        InstantCase{"February29NotLeap", "2023-02-29T00:00:00Z", std::nullopt},
        InstantCase{"February29In1900", "1900-02-29T00:00:00Z", std::nullopt},
        InstantCase{"April31", "2025-04-31T00:00:00Z", std::nullopt},
        InstantCase{"Hour24", "2025-03-05T24:00:00Z", std::nullopt},
        InstantCase{"Minute60", "2025-03-05T06:60:00Z", std::nullopt},
        InstantCase{"LeapSecond", "2016-12-31T23:59:60Z", std::nullopt},
        InstantCase{"ShortYear", "225-03-05T06:00:00Z", std::nullopt},
        InstantCase{"TrailingJunk", "2025-03-05T06:00:00Zx", std::nullopt},
        InstantCase{"SignedField", "2025-+3-05T06:00:00Z", std::nullopt},
        // The calendar's years, 0001 to 9999, and nothing beyond.
        InstantCase{"FirstInstant", "0001-01-01T00:00:00Z", -63113904000.0},
        InstantCase{"LastSecond", "253402300799", 252423993599.0},
        InstantCase{"Year0", "0000-12-31T23:59:59Z", std::nullopt},
        InstantCase{"Year10000", "253402300800", std::nullopt},
        InstantCase{"FarFuture", "9000000000000000000", std::nullopt},
        InstantCase{"FarPast", "-9000000000000000000", std::nullopt}),
    [](const auto& row) { return row.param.name; });

// Going from 2024-02-29 to 2024-03-01 adds exactly one day of 86400 seconds. The leap day sits
// between February 28 and March 1, not after March.
TEST(ReadInstantTest, LeapDayIsTheDayBeforeMarch) {
  EXPECT_EQ(readInstant("2024-02-29T00:00:00Z", kNow)->reference() + 86400,
            readInstant("2024-03-01T00:00:00Z", kNow)->reference());
}

// The Unix text is the reference plus 978307200, written exactly. For example, -0.25 becomes
// 978307199.75, and 0x1p62 (4611686018427387904) plus 978307200 gives 4611686019405695104.
TEST(UnixSecondsTextTest, WritesExactDecimals) {
  for (const auto& [reference, text] : std::vector<std::pair<double, std::string>>{
           {0.0, "978307200"},
           {decimal("688940999.9999999"), "1667248199.9999999"},
           {-978307200.5, "-0.5"},
           {-978307205.25, "-5.25"},
           {-0.25, "978307199.75"},
           {0.1, "978307200.1"},
           {762847200.25, "1741154400.25"},
           // Far beyond any calendar: plain digits all the same, never an exponent.
           {0x1p62, "4611686019405695104"},
           {-0x1p62, "-4611686017449080704"}}) {
    // Each failure is tagged with its reference, because the loop has no row names.
    EXPECT_EQ(unixSecondsText(Instant::fromReference(reference)), text) << reference;
  }
}

// What --json writes, --at reads back to the identical instant; beyond the calendar it
// refuses it, as it refuses any such instant.
TEST(UnixSecondsTextTest, ReadsBackToTheSameInstant) {
  // A fixed seed of 7 makes the 100,000 instants the same on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Magnitudes run from 10^-12 to 10^20 seconds. The largest in-calendar reference is
  // 252423993599, about 2.5e11, so the draws cover both accepted and refused instants.
  std::uniform_int_distribution<int> power(-12, 20);
  for (int i = 0; i < 100'000; ++i) {
    const Instant at = Instant::fromReference(unit(random) * std::pow(10.0, power(random)));
    const std::string text = unixSecondsText(at);
    // The text must never use exponent notation, even for references far beyond the calendar.
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    const auto back = readInstant(text, kNow);
    // readInstant must accept the text exactly when isWithinCalendar holds for the written
    // instant.
    ASSERT_EQ(back.has_value(), isWithinCalendar(at)) << text;
    if (back) {
      // The instant read back must equal the written one bit for bit, not just approximately.
      ASSERT_EQ(back->reference(), at.reference()) << text;
    }
  }
}

TEST(JsonWriterTest, EscapesOnlyWhatJsonRequires) {
  JsonWriter json;
  json.beginObject().key("a\"b").string("q\" b\\ n\n t\t \x01 \x1f / é ☾").endObject();
  EXPECT_EQ(json.text(), R"({"a\"b":"q\" b\\ n\n t\t \u0001 \u001f / é ☾"})");
}

// Whole doubles are written without a fraction, 1e21 becomes "1e+21", and integer() takes int64
// values. The minimum is written as -9223372036854775807 - 1 because the literal
// 9223372036854775808 does not fit in int64.
TEST(JsonWriterTest, WritesShortestNumbersThatReadBack) {
  JsonWriter json;
  // The empty object and empty array sit between commas like any other value, so nesting must keep
  // the separators right.
  json.beginArray()
      .number(0.1)
      .number(762847200.0)
      .number(-0.25)
      .number(762850800.25)
      .number(1e21)
      .integer(-9223372036854775807 - 1)
      .null()
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .endArray();
  EXPECT_EQ(json.text(),
            "[0.1,762847200,-0.25,762850800.25,1e+21,-9223372036854775808,null,{},[]]");
}

// Builds pools from id text and a name; every id given here parses.
class FindPoolTest : public ::testing::Test {
 protected:
  static Pool pool(std::string_view id, std::string name) {
    Pool pool;
    pool.id = *Uuid::parse(id);
    pool.name = std::move(name);
    return pool;
  }
  // Pools 1 and 2 share the name "Twin", and pool 3's name is the text of pool 0's id, so the
  // lookup order decides which pool each string finds.
  PoolBook book{.pools = {pool("11111111-1111-4111-8111-111111111111", "Studio"),
                          pool("22222222-2222-4222-8222-222222222222", "Twin"),
                          pool("33333333-3333-4333-8333-333333333333", "Twin"),
                          // A name that is another pool's id: the id wins.
                          pool("44444444-4444-4444-8444-444444444444",
                               "11111111-1111-4111-8111-111111111111")}};
};

// Lookup tries ids first, then exact names. The second call differs from pool 1's id only in its
// first group, so it matches no pool and gets no suggestion. The last call finds pool 0 by id
// rather than pool 3 by name.
TEST_F(FindPoolTest, ResolvesIdsInAnyCaseThenExactNames) {
  EXPECT_EQ(findPool(book, "22222222-2222-4222-8222-222222222222"), book.pools[1].id);
  EXPECT_EQ(
      findPool(book, "aaaaaaaa-2222-4222-8222-222222222222"),
      std::unexpected(std::string("No pool named \"aaaaaaaa-2222-4222-8222-222222222222\".")));
  EXPECT_EQ(findPool(book, "Studio"), book.pools[0].id);
  EXPECT_EQ(findPool(book, "11111111-1111-4111-8111-111111111111"), book.pools[0].id);
}

TEST_F(FindPoolTest, IdInLowerCase) {
  // A stored id in capitals is still found from lower-case text, so id comparison ignores letter
  // case.
  book.pools[0].id = *Uuid::parse("ABCDEF12-1111-4111-8111-111111111111");
  EXPECT_EQ(findPool(book, "abcdef12-1111-4111-8111-111111111111"), book.pools[0].id);
}

// A name held by two pools is refused rather than resolved to either one.
TEST_F(FindPoolTest, RefusesSharedNamesAndUnknownText) {
  EXPECT_EQ(
      findPool(book, "Twin"),
      std::unexpected(std::string("Several pools are named \"Twin\". Use the pool's id instead.")));
  // A name in another letter case, or nearly right, is offered.
  EXPECT_EQ(findPool(book, "studio"),
            std::unexpected(std::string("No pool named \"studio\". Did you mean \"Studio\"?")));
  // A leading blank makes the name miss, but the suggestion still names "Studio".
  EXPECT_EQ(findPool(book, " Studio"),
            std::unexpected(std::string("No pool named \" Studio\". Did you mean \"Studio\"?")));
  // An empty book has nothing to suggest, so the message stops after the name.
  EXPECT_EQ(findPool(PoolBook{}, "Studio"),
            std::unexpected(std::string("No pool named \"Studio\".")));
  // The unknown text is echoed with its control characters escaped: ESC becomes \x1B and the
  // newline becomes \n, so the message cannot drive a terminal.
  EXPECT_EQ(findPool(book, "A\x1b[2J\n"),
            std::unexpected(std::string("No pool named \"A\\x1B[2J\\n\".")));
}

// Quotes, backslashes and non-ASCII text pass through unchanged. Tab, newline and CR become \t, \n
// and \r, and other control bytes, DEL included, become \x with two upper-case hex digits.
TEST(PrintableTest, EscapesControlCharactersOnly) {
  EXPECT_EQ(printable("Plain ☾ \"owl\" \\ é"), "Plain ☾ \"owl\" \\ é");
  EXPECT_EQ(printable("a\tb\nc\rd\x1b[31m\x7f\x01"), "a\\tb\\nc\\rd\\x1B[31m\\x7F\\x01");
  // U+009B, a one-character escape sequence start on some terminals; U+00A0 stays.
  EXPECT_EQ(printable("x\u009B2Jy\u00A0"), "x\\u009B2Jy\u00A0");
  // The string is built with an explicit length of 3 so the NUL byte is kept; it comes out as
  // \x00.
  EXPECT_EQ(printable(std::string("a\0b", 3)), "a\\x00b");
}

// Suggestions cover swapped letters, a wrong letter case ("Status") and prefixes ("hist", "ad").
// Text too far from every name ("x", "bogus", "remove") gets none.
TEST(SuggestionTest, NamesTheClosestCommandOrOption) {
  const std::vector<std::string_view> commands{"status", "label", "history", "add",   "edit",
                                               "delete", "log",   "unlog",   "zones", "help"};
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
      {"stauts", "status"}, {"Status", "status"},    {"lable", "label"}, {"hist", "history"},
      {"lgo", "log"},       {"zone", "zones"},       {"unlgo", "unlog"}, {"dlete", "delete"},
      {"x", std::nullopt},  {"bogus", std::nullopt}, {"ad", "add"},      {"remove", std::nullopt}};
  for (const auto& [typed, expected] : cases)
    EXPECT_EQ(suggestion(typed, commands), expected) << typed;
  // Options are matched the same way, with their leading dashes as part of the text.
  const std::vector<std::string_view> options{"--library", "--review-sample", "--at", "--json",
                                              "--waybar"};
  // "--jsno" has two letters swapped and maps to "--json".
  EXPECT_EQ(suggestion("--jsno", options), "--json");
  // A prefix such as "--review" completes to the longer option.
  EXPECT_EQ(suggestion("--review", options), "--review-sample");
  EXPECT_EQ(suggestion("--libary", options), "--library");
  // An option unlike any listed one gets no suggestion.
  EXPECT_EQ(suggestion("--verbose", options), std::nullopt);
}

// The man page and the completions come from the command table: each names every command
// and every option.
TEST(DocumentsTest, NameEveryCommandAndOption) {
  // Each generated document is checked against the same command table, so a command or option
  // added to the table must show up in all five.
  for (const auto& [name, text] :
       std::vector<std::pair<std::string, std::string>>{{"help", helpText()},
                                                        {"man", manPage()},
                                                        {"bash", bashCompletion()},
                                                        {"zsh", zshCompletion()},
                                                        {"fish", fishCompletion()}}) {
    // The man page writes hyphens as "\-"; fish names long options with "-l".
    auto written = [&](std::string_view option) {
      // fish lists a long option as "-l" followed by its bare name.
      if (name == "fish") return "-l " + std::string(option);
      // The man page escapes each hyphen as "\-", so "--at" must appear as "\-\-at".
      std::string out = name == "man" ? "\\-\\-" : "--";
      for (char c : option) out += name == "man" && c == '-' ? "\\-" : std::string(1, c);
      return out;
    };
    // Every command's name and each of its own options must appear in the text.
    for (const Command& command : commands()) {
      EXPECT_TRUE(text.contains(command.name)) << name << " lacks " << command.name;
      for (const Option& each : command.options)
        EXPECT_TRUE(text.contains(written(each.name))) << name << " lacks " << written(each.name);
    }
    // Global options are kept apart from the commands' options, so they are checked separately.
    for (const Option& each : globalOptions())
      EXPECT_TRUE(text.contains(written(each.name))) << name << " lacks " << written(each.name);
  }
  // The man page must begin with a comment line, and its title header must name QUORVELCTL in
  // section 1.
  EXPECT_THAT(manPage(), ::testing::StartsWith(".\\\" Generated"));
  EXPECT_THAT(manPage(), ::testing::HasSubstr(".TH QUORVELCTL 1"));
  // zsh needs #compdef on the first line to bind the file to quorvelctl.
  EXPECT_THAT(zshCompletion(), ::testing::StartsWith("#compdef quorvelctl\n"));
}

// When a follow mode wakes next, with the label on one pool or on the lowest share.
struct NextChangeCase {
  const char* name;
  // Selects which pool the label follows; the cases use the default, a chosen pool and the lowest
  // share.
  LabelChoice choice;
  double after;  // seconds after the instant
};

class NextChangeTest : public ::testing::TestWithParam<NextChangeCase> {};

// kPoolA and kPoolB are listed in the book in the order B, then A, so "first" means B.
const Uuid kPoolA = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kPoolB = *Uuid::parse("22222222-2222-4222-8222-222222222222");

TEST_P(NextChangeTest, TheLabelWakesForThePoolsItMayShow) {
  constexpr double kT = 762868800.0;
  // Each pool holds 10 units under the rolling rule in UTC, was activated a day before kT, and has
  // one entry of the given units taken usedAgo seconds before kT.
  const auto rolling = [&](const Uuid& poolID, std::string name, double usedAgo,
                           std::int64_t units) {
    return Pool{.id = poolID,
                .name = std::move(name),
                .capacity = 10,
                .rule = ResetRule::rolling,
                .zoneID = "UTC",
                .activated = Instant::fromReference(kT - 86400),
                .uses = {Use{.id = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"),
                             .at = Instant::fromReference(kT - usedAgo),
                             .units = units}}};
  };
  // B, first, has 5 left until 20 s from now; A, the lowest share, 1 left for three hours.
  const PoolBook book{
      .pools = {rolling(kPoolB, "B", 5 * 3600 - 20, 5), rolling(kPoolA, "A", 2 * 3600, 9)}};
  // The next change is computed for the label format at kT, so only a change the label would show
  // counts.
  const auto next =
      nextChange(book, GetParam().choice, Instant::fromReference(kT), FollowFormat::label);
  // A book with pending returns must always yield a next change.
  ASSERT_TRUE(next);
  // EXPECT_DOUBLE_EQ allows a few units in the last place around kT plus the expected seconds.
  EXPECT_DOUBLE_EQ(next->reference() - kT, GetParam().after);
}

// The const char* name is converted to std::string for the test name.
INSTANTIATE_TEST_SUITE_P(
    Choices, NextChangeTest,
    ::testing::Values(
        // The first pool's return.
        NextChangeCase{"First", LabelChoice{}, 20},
        // A's countdown reads "3h 0m" until a minute from now; B's return does not show.
        NextChangeCase{"ChosenPool", LabelChoice{.follows = LabelFollows::pool, .pool = kPoolA},
                       60},
        // A shows, but B's return could hand the label over: the earliest over the pools.
        NextChangeCase{"LowestShare", LabelChoice{.follows = LabelFollows::lowestShare, .pool = {}},
                       20}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::cli
