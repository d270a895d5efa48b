// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Ctl.h"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2025-03-05T06:00:00Z, 15:00 in Tokyo.
constexpr double kT = 762847200.0;
// kT in text form. run() passes it as --at so every command sees the same instant.
constexpr const char* kAt = "2025-03-05T06:00:00Z";

// Builds an entry taken at the given reference seconds.
Use use(std::string_view useID, double at, std::int64_t units) {
  return Use{.id = id(useID), .at = Instant::fromReference(at), .units = units};
}

// Entries taken 4 h (and a quarter second), 2.5 h and 1 h before kT: three pending returns.
Pool studio() {
  // 12 + 8 + 5 = 25 units used of 60 leaves 35. The oldest entry returns 3600.25 s after kT under
  // the five-hour rolling window, which is Unix 1741158000.25, 4:00 PM in Tokyo.
  return Pool{.id = id("11111111-1111-4111-8111-111111111111"),
              .name = "Studio credits",
              .capacity = 60,
              .rule = ResetRule::rolling,
              .zoneID = "Asia/Tokyo",
              .activated = Instant::fromReference(0.1),
              .uses = {use("AAAAAAAA-0000-4000-8000-000000000001", kT - 14400 + 0.25, 12),
                       use("AAAAAAAA-0000-4000-8000-000000000002", kT - 9000, 8),
                       use("AAAAAAAA-0000-4000-8000-000000000003", kT - 3600, 5)}};
}

// A used-up day in UTC.
Pool night() {
  // All 10 units were used an hour before kT. They return at the next UTC midnight, 1741219200,
  // which is 18 hours after kT.
  return Pool{.id = id("22222222-2222-4222-8222-222222222222"),
              .name = "Night \"owl\" ☾",
              .capacity = 10,
              .rule = ResetRule::day,
              .zoneID = "UTC",
              .activated = Instant::fromReference(0),
              .uses = {use("BBBBBBBB-0000-4000-8000-000000000001", kT - 3600, 10)}};
}

// Each test gets its own folder and library file, and run() pins both the library and the instant.
class ReadingTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE fails the test if the book cannot be saved. Because it sits in a helper, the test
  // body keeps running after that failure.
  void write(const PoolBook& book) { ASSERT_TRUE(book.save(library)); }
  CtlResult run(std::vector<std::string> args) {
    // Global options go before the command, so the test's arguments only need the command and its
    // options.
    args.insert(args.begin(), {"--library", library.string(), "--at", kAt});
    return ctl(args);
  }

  // folder is declared before library, so it exists when library's initializer calls
  // folder.path().
  Folder folder;
  std::filesystem::path library = folder.path() / "pools-v1.json";
};

// Instants in Unix seconds, each pool's zone beside its date texts.
TEST_F(ReadingTest, StatusJsonIsTheWholeStateInSortedKeys) {
  // Keys come out sorted and instants as Unix seconds. For example, activated 0.1 becomes
  // 978307200.1, and Night's unitsPerHour 1.6666666666666667 equals 10 units over the six hours
  // from its window start, 1741132800, to kT.
  write(PoolBook{.pools = {studio(), night()}});
  const auto result = run({"status", "--json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      R"({"label":"35 · 1h 1m","pools":[)"
      R"({"activated":978307200.1,"capacity":60,"countdown":"1h 01m","id":"11111111-1111-4111-8111-111111111111","name":"Studio credits","next":1741158000.25,"nextDate":"Mar 5, 2025 · 4:00 PM",)"
      R"("pace":{"empty":null,"lowest":29,"text":"At this pace: at least 29 left","unitsPerHour":5,"until":1741172400},)"
      R"("releases":[{"at":1741158000.25,"units":12},{"at":1741163400,"units":8},{"at":1741168800,"units":5}],)"
      R"("remaining":35,"rule":"rolling","used":25,"window":null,"zoneID":"Asia/Tokyo"},)"
      R"({"activated":978307200,"capacity":10,"countdown":"18h 00m","id":"22222222-2222-4222-8222-222222222222","name":"Night \"owl\" ☾","next":1741219200,"nextDate":"Mar 6, 2025 · 12:00 AM",)"
      R"("pace":{"empty":1741154400,"lowest":0,"text":"","unitsPerHour":1.6666666666666667,"until":1741219200},)"
      R"("releases":[{"at":1741219200,"units":10}],"remaining":0,"rule":"day","used":10,)"
      R"("window":{"end":1741219200,"start":1741132800},"zoneID":"UTC"}],"schemaVersion":1})"
      "\n");
}

// The person-facing form shows the same figures as the JSON, with returns in time order in the
// pool's zone.
TEST_F(ReadingTest, StatusForPeopleUsesTheDateText) {
  write(PoolBook{.pools = {studio()}});
  const auto result = run({"status"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Studio credits\n"
            "  35 / 60 available · 25 used in this window\n"
            "  Next return: 1h 01m · Mar 5, 2025 · 4:00 PM\n"
            "  At this pace: at least 29 left\n"
            "  Rolling 5 hours · Asia/Tokyo\n"
            "  Id 11111111-1111-4111-8111-111111111111\n"
            "  Returns:\n"
            "    Mar 5, 2025 · 4:00 PM  +12 units\n"
            "    Mar 5, 2025 · 5:30 PM  +8 units\n"
            "    Mar 5, 2025 · 7:00 PM  +5 units\n");
}

// With no library file, each read reports an empty state, and none of these reads creates the
// file.
TEST_F(ReadingTest, EmptyOrMissingBook) {
  EXPECT_EQ(run({"status", "--json"}).out, R"({"label":"Quorvel","pools":[],"schemaVersion":1})"
                                           "\n");
  EXPECT_EQ(run({"label"}).out, "◷ Quorvel\n");
  EXPECT_EQ(run({"status", "--waybar"}).out,
            R"({"class":"empty","percentage":0,"text":"◷ Quorvel","tooltip":"No pools yet."})"
            "\n");
  EXPECT_EQ(run({"status"}).out, "No pools yet.\n");
  EXPECT_FALSE(std::filesystem::exists(library));
}

// The label shows the first pool's remaining units and countdown.
TEST_F(ReadingTest, LabelFollowsTheFirstPoolAtTheInstant) {
  write(PoolBook{.pools = {studio(), night()}});
  // At 20:00+09:00, which is 11:00Z and five hours after kT, "60 left" replaces the countdown.
  EXPECT_EQ(run({"label"}).out, "◷ 35 · 1h 1m\n");
  // Five hours later every entry has returned.
  EXPECT_EQ(ctl({"--library", library.string(), "--at", "2025-03-05T20:00:00+09:00", "label"}).out,
            "◷ 60 left\n");
}

// A bar runs `label` every few seconds: once the library has settled, what a run decoded is
// kept for the next, which reads only the entries it needs and says what a full read says,
// and a change by any writer shows at the next run all the same.
TEST_F(ReadingTest, ARepeatedLabelKeepsTheBookAndSeesEveryChange) {
  // Each form of output is recorded once before the library settles, so later cached runs have a
  // full read to match.
  write(PoolBook{.pools = {studio(), night()}});
  const std::vector<std::vector<std::string>> calls = {
      {"label"},
      {"label", "--lowest"},
      {"label", "--pool", "Night \"owl\" ☾"},
      {"status", "--waybar"},
      {"status", "--json"},
  };
  std::vector<std::string> decoded;
  for (const auto& call : calls) decoded.push_back(run(call).out);

  // The 3.2 s pause lets the library settle, so the next run keeps its decoded book in the cache.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  EXPECT_EQ(run({"label"}).out, "◷ 35 · 1h 1m\n");
  // The cache is located from XDG_CACHE_HOME, which must be set when this test runs; a null value
  // cannot build a path.
  const auto kept = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "Quorvel" / "books";
  // One library leaves exactly one kept book.
  EXPECT_EQ(entriesOf(kept).size(), 1u);
  // Every cached run must print exactly what the full read printed for the same call.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(run(calls[i]).out, decoded[i]) << i;
  // --save stores the label choice, so a later plain "label" follows Night until "--first --save"
  // sets it back.
  ASSERT_EQ(run({"label", "--pool", "Night \"owl\" ☾", "--save"}).status, 0);
  EXPECT_EQ(run({"label"}).out, decoded[2]);
  ASSERT_EQ(run({"label", "--first", "--save"}).status, 0);

  // A change through the command itself must show at once: 35 - 5 = 30.
  ASSERT_EQ(run({"log", "5"}).status, 0);
  EXPECT_EQ(run({"label"}).out, "◷ 30 · 1h 1m\n");
  PoolBook edited{.pools = {studio(), night()}};
  edited.pools[0].capacity = 61;
  // A write outside the command (capacity 61, so 36 left) must also show at the next run, so the
  // cached book cannot hide it.
  write(edited);
  EXPECT_EQ(run({"label"}).out, "◷ 36 · 1h 1m\n");
}

struct WaybarCase {
  std::string name;
  std::int64_t capacity;
  std::int64_t used;
  std::string expected;
  friend void PrintTo(const WaybarCase& row, std::ostream* os) { *os << row.name; }
};

// Combines the ReadingTest fixture with a parameter, so each row writes and reads its own library.
class WaybarTest : public ReadingTest, public ::testing::WithParamInterface<WaybarCase> {};

TEST_P(WaybarTest, ClassAndPercentageOfTheFirstPool) {
  // Night is placed first so the bar follows it. Studio, second, still shows in the tooltip.
  Pool pool = night();
  pool.capacity = GetParam().capacity;
  pool.uses.front().units = GetParam().used;
  // With zero units the entry is removed rather than kept as a zero-unit entry.
  if (GetParam().used == 0) pool.uses.clear();
  write(PoolBook{.pools = {pool, studio()}});
  const auto result = run({"status", "--waybar"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, GetParam().expected + "\n");
}

// At 3 of 10 left (30%) the class is "ok", at 2 of 10 (20%) it is "low", and at 0 it is "empty".
// The percentage rounds down: 2 of 3 is 66. Quotes in the name become &quot;.
INSTANTIATE_TEST_SUITE_P(
    Classes, WaybarTest,
    ::testing::Values(
        WaybarCase{
            "Full", 10, 0,
            R"({"class":"ok","percentage":100,"text":"◷ 10 · 18h 0m","tooltip":"Night &quot;owl&quot; ☾: 10 / 10 · 18h 00m\nStudio credits: 35 / 60 · 1h 01m\nAt this pace: at least 29 left"})"},
        WaybarCase{
            "JustAboveLow", 10, 7,
            R"({"class":"ok","percentage":30,"text":"◷ 3 · 18h 0m","tooltip":"Night &quot;owl&quot; ☾: 3 / 10 · 18h 00m\nAt this pace: empty at 8:34 AM\nStudio credits: 35 / 60 · 1h 01m\nAt this pace: at least 29 left"})"},
        WaybarCase{
            "LowAtTwentyPercent", 10, 8,
            R"({"class":"low","percentage":20,"text":"◷ 2 · 18h 0m","tooltip":"Night &quot;owl&quot; ☾: 2 / 10 · 18h 00m\nAt this pace: empty at 7:30 AM\nStudio credits: 35 / 60 · 1h 01m\nAt this pace: at least 29 left"})"},
        WaybarCase{
            "PercentageRoundsDown", 3, 1,
            R"({"class":"ok","percentage":66,"text":"◷ 2 · 18h 0m","tooltip":"Night &quot;owl&quot; ☾: 2 / 3 · 18h 00m\nAt this pace: empty at 6:00 PM\nStudio credits: 35 / 60 · 1h 01m\nAt this pace: at least 29 left"})"},
        WaybarCase{
            "Empty", 10, 10,
            R"({"class":"empty","percentage":0,"text":"◷ 0 · 18h 0m","tooltip":"Night &quot;owl&quot; ☾: 0 / 10 · 18h 00m\nStudio credits: 35 / 60 · 1h 01m\nAt this pace: at least 29 left"})"}),
    [](const auto& row) { return row.param.name; });

// Tokyo is nine hours ahead of UTC, so kT is 15:00 there and the entries fall at 9:00, 11:30 and
// twice at 10:15.
TEST_F(ReadingTest, HistoryIsNewestFirstWithTiesInRecordedOrder) {
  Pool pool = studio();
  // 09:00, 11:30, 10:15 and two at 10:15 recorded later.
  pool.uses = {use("CCCCCCCC-0000-4000-8000-000000000001", kT - 6 * 3600, 1),
               use("CCCCCCCC-0000-4000-8000-000000000002", kT - 3.5 * 3600, 2),
               use("CCCCCCCC-0000-4000-8000-000000000003", kT - 4.75 * 3600, 3),
               use("CCCCCCCC-0000-4000-8000-000000000004", kT - 4.75 * 3600, 4)};
  write(PoolBook{.pools = {pool}});
  // Entries 3 and 4 share an instant, and each form must keep them in recorded order.
  const auto json = run({"history", "Studio credits", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(
      json.out,
      R"([{"at":1741141800,"date":"Mar 5, 2025 · 11:30 AM","id":"CCCCCCCC-0000-4000-8000-000000000002","units":2,"zoneID":"Asia/Tokyo"},)"
      R"({"at":1741137300,"date":"Mar 5, 2025 · 10:15 AM","id":"CCCCCCCC-0000-4000-8000-000000000003","units":3,"zoneID":"Asia/Tokyo"},)"
      R"({"at":1741137300,"date":"Mar 5, 2025 · 10:15 AM","id":"CCCCCCCC-0000-4000-8000-000000000004","units":4,"zoneID":"Asia/Tokyo"},)"
      R"({"at":1741132800,"date":"Mar 5, 2025 · 9:00 AM","id":"CCCCCCCC-0000-4000-8000-000000000001","units":1,"zoneID":"Asia/Tokyo"}])"
      "\n");
  // The text form marks units with U+2212 MINUS SIGN, not an ASCII hyphen.
  EXPECT_EQ(run({"history", "Studio credits"}).out,
            "Mar 5, 2025 · 11:30 AM  −2  CCCCCCCC-0000-4000-8000-000000000002\n"
            "Mar 5, 2025 · 10:15 AM  −3  CCCCCCCC-0000-4000-8000-000000000003\n"
            "Mar 5, 2025 · 10:15 AM  −4  CCCCCCCC-0000-4000-8000-000000000004\n"
            "Mar 5, 2025 · 9:00 AM  −1  CCCCCCCC-0000-4000-8000-000000000001\n");
}

// A pool without entries gives an empty JSON array but a sentence in text.
TEST_F(ReadingTest, HistoryOfAPoolWithoutEntries) {
  Pool pool = studio();
  pool.uses.clear();
  write(PoolBook{.pools = {pool}});
  EXPECT_EQ(run({"history", "Studio credits", "--json"}).out, "[]\n");
  EXPECT_EQ(run({"history", "Studio credits"}).out, "No usage recorded yet.\n");
}

struct PoolCase {
  std::string name;
  std::string pool;
  int status;
  std::string out;  // first units written, or the message
  friend void PrintTo(const PoolCase& row, std::ostream* os) { *os << row.name; }
};

class PoolArgumentTest : public ReadingTest, public ::testing::WithParamInterface<PoolCase> {};

// Twin shares Night's name under another id, with 7 units. Named uses Studio's id as its name,
// with 9 units. Each entry's units show which pool was found.
TEST_P(PoolArgumentTest, ResolvesIdThenName) {
  Pool twin = night();
  twin.id = id("33333333-3333-4333-8333-333333333333");
  twin.uses.front().units = 7;
  Pool named = night();
  named.id = id("44444444-4444-4444-8444-444444444444");
  named.name = "11111111-1111-4111-8111-111111111111";
  named.uses.front().units = 9;
  write(PoolBook{.pools = {studio(), night(), twin, named}});
  const auto result = run({"history", GetParam().pool, "--json"});
  EXPECT_EQ(result.status, GetParam().status);
  // On success only the pool's units are checked. On failure stdout stays empty and the message
  // carries the program prefix.
  if (GetParam().status == 0) {
    EXPECT_THAT(result.out, HasSubstr(GetParam().out));
  } else {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvelctl: " + GetParam().out + "\n");
  }
}

// An entry's id never resolves as a pool. Studio's id finds Studio (12 units), not the pool named
// with that text (9 units).
INSTANTIATE_TEST_SUITE_P(
    Forms, PoolArgumentTest,
    ::testing::Values(
        PoolCase{"IdUpperCase", "33333333-3333-4333-8333-333333333333", 0, R"("units":7)"},
        PoolCase{"EntryIdIsNoPool", "bbbbbbbb-0000-4000-8000-000000000001", 1,
                 "No pool named \"bbbbbbbb-0000-4000-8000-000000000001\"."},
        PoolCase{"IdOfPoolNamedLikeAnId", "44444444-4444-4444-8444-444444444444", 0,
                 R"("units":9)"},
        PoolCase{"IdWinsOverName", "11111111-1111-4111-8111-111111111111", 0, R"("units":12)"},
        PoolCase{"Name", "Studio credits", 0, R"("units":12)"},
        PoolCase{"SharedName", "Night \"owl\" ☾", 1,
                 "Several pools are named \"Night \"owl\" ☾\". Use the pool's id instead."},
        PoolCase{"NameInOtherCase", "studio credits", 1,
                 "No pool named \"studio credits\". Did you mean \"Studio credits\"?"},
        PoolCase{"Unknown", "Nothing", 1, "No pool named \"Nothing\"."},
        PoolCase{"ControlCharacters", "A\x1b[2J", 1, "No pool named \"A\\x1B[2J\"."}),
    [](const auto& row) { return row.param.name; });

// The stored id is in capitals; the lower-case argument still finds it.
TEST_F(ReadingTest, PoolIdInLowerCase) {
  Pool pool = studio();
  pool.id = id("ABCDEF12-1111-4111-8111-111111111111");
  write(PoolBook{.pools = {pool}});
  const auto result = run({"history", "abcdef12-1111-4111-8111-111111111111", "--json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr(R"("units":12)"));
}

// Each form names 06:00Z. The zone-less form reads in America/New_York, where 01:00 is 06:00Z, and
// the decimal Unix form reads the same.
TEST_F(ReadingTest, AtTakesEveryForm) {
  write(PoolBook{.pools = {studio()}});
  // The tests run in America/New_York: 01:00 there is 06:00Z.
  for (const std::string at : {"2025-03-05T15:00:00+09:00", "2025-03-05T01:00:00.000-05:00",
                               "2025-03-05T01:00:00", "1741154400", "1741154400.0"}) {
    EXPECT_EQ(ctl({"--library", library.string(), "--at", at, "label"}).out, "◷ 35 · 1h 1m\n")
        << at;
  }
  // Global options may follow the command too.
  EXPECT_EQ(ctl({"label", "--at", "1741154400", "--library", library.string()}).out,
            "◷ 35 · 1h 1m\n");
  // "now" is the present: long after every entry returned.
  EXPECT_EQ(ctl({"--library", library.string(), "--at", "now", "label"}).out, "◷ 60 left\n");
}

TEST_F(ReadingTest, AnInstantOfNoKnownFormShowsTheForms) {
  // February 30 matches a known layout but no real date. It is a usage error with exit 2, and the
  // message lists the accepted forms.
  const auto junk = ctl({"--library", library.string(), "--at", "2025-02-30T00:00:00Z", "label"});
  EXPECT_EQ(junk.status, 2);
  EXPECT_EQ(junk.out, "");
  EXPECT_THAT(junk.err, StartsWith("quorvelctl: \"2025-02-30T00:00:00Z\" is not an instant for "
                                   "--at. Use one of these forms:\n"
                                   "  2025-03-05T15:07:00Z "));
  for (const char* form : {"+01:00", "system's zone", "now ", "Unix seconds"})
    EXPECT_THAT(junk.err, HasSubstr(form));
  // A form it knows, but beyond the years any pool can hold.
  const auto far = ctl({"--library", library.string(), "--at", "253402300800", "log", "1"});
  EXPECT_EQ(far.status, 2);
  EXPECT_THAT(far.err, StartsWith("quorvelctl: \"253402300800\" is not an instant in the years "
                                  "0001 to 9999 for --at.\n"));
}

TEST_F(ReadingTest, ZonesAreSortedWithUtcOnce) {
  // The zone list needs no pools, but run() still passes a library and an instant.
  const auto result = run({"zones"});
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> zones;
  std::istringstream lines(result.out);
  // Each output line is one zone; the checks require at least 301, sorted, no repeats, UTC and New
  // York exactly once, and no blank line.
  for (std::string line; std::getline(lines, line);) zones.push_back(line);
  EXPECT_GT(zones.size(), 300u);
  EXPECT_TRUE(std::ranges::is_sorted(zones));
  EXPECT_EQ(std::ranges::adjacent_find(zones), zones.end());
  EXPECT_EQ(std::ranges::count(zones, "UTC"), 1);
  EXPECT_EQ(std::ranges::count(zones, "America/New_York"), 1);
  EXPECT_EQ(std::ranges::count(zones, ""), 0);
}

TEST_F(ReadingTest, ReviewSampleShowsTheSampleAndTouchesNoFile) {
  // The path sits under a folder that does not exist, so any write would first have to create it.
  const auto missing = folder.path() / "absent" / "pools-v1.json";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"add", "--name", "New", "--capacity", "5", "--rule", "day",
                                 "--zone", "UTC"},
        {"log", "3"},
        {"delete", "Studio credits"},
        {"status"}}) {
    // --review-sample comes first, so every command runs against the sample pool rather than the
    // library.
    std::vector<std::string> args{"--review-sample", "--library", missing.string(), "--at", kAt};
    args.insert(args.end(), command.begin(), command.end());
    const auto result = ctl(args);
    EXPECT_EQ(result.status, 0) << command.front();
    // Changes say that they were not saved.
    EXPECT_EQ(result.err,
              command.front() == "status"
                  ? ""
                  : "quorvelctl: Nothing was saved: --review-sample changes the sample pool in "
                    "memory only.\n")
        << command.front();
  }
  // No command may create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

  // A readable library is neither read nor written.
  write(PoolBook{.pools = {night()}});
  // The library's bytes are captured to prove that the sample run leaves them untouched.
  const std::string before = readBytes(library);
  const auto status =
      ctl({"--review-sample", "--library", library.string(), "--at", kAt, "status", "--json"});
  // Output shows the sample pool (Studio credits, 25 used) and nothing from the library's Night
  // pool.
  EXPECT_THAT(status.out, HasSubstr(R"("name":"Studio credits")"));
  EXPECT_THAT(status.out, HasSubstr(R"("used":25)"));
  EXPECT_THAT(status.out, ::testing::Not(HasSubstr("Night")));
  // Without --at, the run uses the real clock and still saves nothing.
  EXPECT_EQ(ctl({"--review-sample", "--library", library.string(), "log", "1"}).status, 0);
  EXPECT_EQ(readBytes(library), before);
  // The folder holds only the library, with no temporary or side files left over.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"pools-v1.json"});
}

// Without --library, the default location is read; the empty result holds only when the test
// environment has no library there.
TEST_F(ReadingTest, DefaultLibraryLivesUnderHome) {
  const auto result = ctl({"--at", kAt, "status", "--json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, R"({"label":"Quorvel","pools":[],"schemaVersion":1})"
                        "\n");
}

struct UnreadableCase {
  std::string name;
  std::vector<std::string> args;
  // True for commands that would change the library; their message says that changes are paused.
  bool changes;
  friend void PrintTo(const UnreadableCase& row, std::ostream* os) { *os << row.name; }
};

class UnreadableTest : public ReadingTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Which file, why, and how to recover; the file keeps its bytes.
TEST_P(UnreadableTest, EveryCommandFailsAndTheFileKeepsItsBytes) {
  // The bytes are well-formed JSON, but capacity 0 is outside 1 to 10,000,000, so reading the
  // library fails.
  const std::string bytes =
      R"({"pools":[{"activated":0,"capacity":0,"id":"11111111-1111-4111-8111-111111111111","name":"Studio credits","rule":"rolling","uses":[],"zoneID":"UTC"}],"version":1})";
  writeBytes(library, bytes);
  const auto result = run(GetParam().args);
  // An unreadable library exits with 1, unlike the usage errors, which exit with 2.
  EXPECT_EQ(result.status, 1);
  // A bar shows standard output: the label says "!" there, briefly.
  EXPECT_EQ(result.out, GetParam().args.front() == "label" ? "◷ !\n" : "");
  // The store says why (for a change, that changes are paused and the cause); quorvelctl
  // adds the file and the way out.
  EXPECT_THAT(result.err,
              StartsWith(GetParam().changes
                             ? "quorvelctl: The existing pool library could not be read. "
                               "Changes are paused to preserve it."
                             : "quorvelctl: The saved pool library could not be read. Enter a "
                               "pool name, a capacity from 1 to 10,000,000, and a "
                               "valid time zone.\n"));
  // Every message ends with the file's path and the two ways to recover.
  EXPECT_THAT(result.err, ::testing::EndsWith("\nLibrary file: " + library.string() +
                                              "\nTo recover, repair the file where the message "
                                              "points, or move it aside: the next change then "
                                              "starts a new library.\n"));
  // A failed read or change must leave the file's bytes as they were and add no file beside it.
  EXPECT_EQ(readBytes(library), bytes);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"pools-v1.json"});
}

// Reading commands and changing commands appear side by side, with `changes` choosing the expected
// first sentence.
INSTANTIATE_TEST_SUITE_P(
    Commands, UnreadableTest,
    ::testing::Values(
        UnreadableCase{"Status", {"status"}, false},
        UnreadableCase{"StatusJson", {"status", "--json"}, false},
        UnreadableCase{"Label", {"label"}, false},
        UnreadableCase{"History", {"history", "Studio credits"}, false},
        UnreadableCase{"Add",
                       {"add", "--name", "A", "--capacity", "5", "--rule", "day", "--zone", "UTC"},
                       true},
        UnreadableCase{"Edit", {"edit", "Studio credits", "--capacity", "5"}, true},
        UnreadableCase{"Delete", {"delete", "Studio credits"}, true},
        UnreadableCase{"Log", {"log", "1"}, true},
        UnreadableCase{
            "Unlog", {"unlog", "Studio credits", "AAAAAAAA-0000-4000-8000-000000000001"}, true}),
    [](const auto& row) { return row.param.name; });

TEST_F(ReadingTest, UnreadableGivesTheReadersReason) {
  // A version other than 1 is refused with the reader's own reason.
  writeBytes(library, R"({"pools":[],"version":2})");
  EXPECT_THAT(
      run({"label"}).err,
      StartsWith("quorvelctl: The saved pool library could not be read. This pool library uses a "
                 "different version.\nLibrary file: "));
  // Pools that share an id: the same message, then the id.
  Pool twin = night();
  // Twin takes Studio's id, so the book is saved with two pools sharing one id.
  twin.id = studio().id;
  write(PoolBook{.pools = {studio(), twin}});
  EXPECT_THAT(
      run({"label"}).err,
      StartsWith("quorvelctl: The saved pool library could not be read. This pool library uses a "
                 "different version.\nMore than one pool has the id "
                 "11111111-1111-4111-8111-111111111111.\nLibrary file: "));
  // Putting a directory at the library path makes reading fail.
  std::filesystem::remove(library);
  std::filesystem::create_directory(library);
  const auto folderResult = run({"status"});
  EXPECT_EQ(folderResult.status, 1);
  EXPECT_THAT(folderResult.err,
              StartsWith("quorvelctl: The saved pool library could not be read. "));
  // The message spans exactly three lines.
  EXPECT_EQ(std::ranges::count(folderResult.err, '\n'), 3);
}

// A bar hides a module whose command fails: it gets one line of class "error" instead.
TEST_F(ReadingTest, WaybarOnAnUnreadableLibraryStillShows) {
  // Truncated JSON makes the library unreadable.
  const std::string bytes = "{\"pools\":[";
  writeBytes(library, bytes);
  // The bar output still exits with 0 and stays silent on stderr, because a failing command would
  // hide the module.
  const auto result = run({"status", "--waybar"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(
      result.out,
      StartsWith(
          R"({"class":"error","percentage":0,"text":"◷ !","tooltip":"The saved pool library could not be read. )"));
  // The newlines of the message appear as \n escapes inside the JSON tooltip.
  EXPECT_THAT(result.out, HasSubstr("\\nLibrary file: " + library.string() + "\\nTo recover"));
  // The output is a single line, since the bar reads one JSON object per line.
  EXPECT_EQ(std::ranges::count(result.out, '\n'), 1);
  EXPECT_EQ(readBytes(library), bytes);
}

TEST_F(ReadingTest, ZonesNeedNoLibrary) {
  // The zones command never reads the library, so even garbage in the file does not stop it.
  writeBytes(library, "not a library");
  const auto result = run({"zones"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("\nEurope/Paris\n"));
}

TEST_F(ReadingTest, ControlCharactersInNamesAreEscapedInText) {
  Pool pool = studio();
  pool.name = "Evil\x1b]0;owned\x07\u009b2J\tname";
  write(PoolBook{.pools = {pool}});
  // The text form escapes ESC, BEL, U+009B and tab the same way printable() does.
  EXPECT_THAT(run({"status"}).out, StartsWith("Evil\\x1B]0;owned\\x07\\u009B2J\\tname\n"));
  // JSON escapes them its own way.
  EXPECT_THAT(run({"status", "--json"}).out,
              HasSubstr(R"("name":"Evil\u001b]0;owned\u00072J\tname")"));
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  friend void PrintTo(const UsageCase& row, std::ostream* os) { *os << row.name; }
};

// A fixture of its own, so these runs get no --at and use their own folder.
class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// Every misuse exits with 2, prints the usage on stderr and nothing on stdout, and creates no
// file.
TEST_P(UsageTest, WrongUsageExitsWithTwo) {
  Folder folder;
  std::vector<std::string> args{"--library", (folder.path() / "pools-v1.json").string()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto result = ctl(args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("quorvelctl: "));
  EXPECT_THAT(result.err, HasSubstr("Usage: quorvelctl"));
  EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

// Rows include a single-dash form, a flag given a value, "--help" after an unknown command and a
// missing option value.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"bogus"}},
        UsageCase{"UnknownGlobalOption", {"--bogus", "status"}},
        UsageCase{"ExtraArgument", {"status", "extra"}},
        UsageCase{"UnknownOption", {"status", "--bogus"}},
        UsageCase{"JsonAndWaybar", {"status", "--json", "--waybar"}},
        UsageCase{"OptionOfAnotherCommand", {"label", "--json"}},
        UsageCase{"MissingPool", {"history"}}, UsageCase{"TwoPools", {"history", "A", "B"}},
        UsageCase{"AddWithoutZone", {"add", "--name", "A", "--capacity", "5", "--rule", "day"}},
        UsageCase{"OptionTwice",
                  {"add", "--name", "A", "--name", "B", "--capacity", "5", "--rule", "day",
                   "--zone", "UTC"}},
        UsageCase{"EditWithoutPool", {"edit"}}, UsageCase{"EditJson", {"edit", "A", "--json"}},
        UsageCase{"DeleteWithoutPool", {"delete"}}, UsageCase{"LogWithoutUnits", {"log"}},
        UsageCase{"PoolWithoutValue", {"log", "1", "--pool"}},
        UsageCase{"UnlogWithoutEntry", {"unlog", "A"}},
        UsageCase{"ZonesWithArgument", {"zones", "UTC"}}, UsageCase{"AtWithoutValue", {"--at"}},
        UsageCase{"AtOfNoForm", {"--at", "yesterday", "label"}},
        UsageCase{"ActivationOfNoForm",
                  {"add", "--name", "A", "--capacity", "5", "--rule", "day", "--zone", "UTC",
                   "--activated", "tomorrow"}},
        UsageCase{"UnknownRule", {"edit", "A", "--rule", "Rolling"}},
        UsageCase{"SingleDashOption", {"status", "-j"}},
        UsageCase{"FlagWithValue", {"status", "--json=yes"}},
        UsageCase{"HelpOfUnknownCommand", {"help", "bogus"}},
        UsageCase{"UnknownCommandWithHelp", {"bogus", "--help"}},
        UsageCase{"LibraryWithoutValue", {"--library"}}),
    [](const auto& row) { return row.param.name; });

struct SuggestionCase {
  std::string name;
  std::vector<std::string> args;
  std::string firstLine;
  friend void PrintTo(const SuggestionCase& row, std::ostream* os) { *os << row.name; }
};

class SuggestionTest : public ::testing::TestWithParam<SuggestionCase> {};

// Only the first line of stderr is compared; the usage text may follow it.
TEST_P(SuggestionTest, AMistypeGetsDidYouMean) {
  const auto result = ctl(GetParam().args);
  EXPECT_EQ(result.status, 2);
  // When stderr has no newline, find returns npos and substr takes the whole text.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().firstLine);
}

// The rule check suggests a case-insensitive match: "Month" gets "month".
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestionTest,
    ::testing::Values(
        SuggestionCase{"Command",
                       {"stauts"},
                       R"(quorvelctl: unknown command "stauts". Did you mean "status"?)"},
        SuggestionCase{"CommandHelp",
                       {"lable", "--help"},
                       R"(quorvelctl: unknown command "lable". Did you mean "label"?)"},
        SuggestionCase{"Option",
                       {"status", "--jsno"},
                       R"(quorvelctl: unknown option "--jsno" for status. Did you mean "--json"?)"},
        SuggestionCase{"GlobalOption",
                       {"--libary", "x", "label"},
                       R"(quorvelctl: unknown option "--libary". Did you mean "--library"?)"},
        SuggestionCase{
            "Rule",
            {"edit", "A", "--rule", "Month"},
            R"(quorvelctl: "Month" is not a reset rule for --rule (rolling, day, month, subscriptionMonth or anniversary). Did you mean "month"?)"},
        SuggestionCase{
            "NothingClose", {"frobnicate"}, R"(quorvelctl: unknown command "frobnicate".)"}),
    [](const auto& row) { return row.param.name; });

// The general help must name every command, every global option and the placeholders.
TEST(HelpTest, EveryWayToAskForHelp) {
  const std::string general = ctl({"--help"}).out;
  for (const char* word :
       {"status", "--json", "--waybar", "label", "history", "add", "edit", "delete", "log", "unlog",
        "zones", "help [COMMAND]", "--library", "--review-sample", "--at", "--version", "INSTANT",
        "POOL", "Exit status"}) {
    EXPECT_THAT(general, HasSubstr(word));
  }
  // A command's help begins with its own usage line.
  const std::string status = ctl({"status", "--help"}).out;
  EXPECT_THAT(status,
              StartsWith("Usage: quorvelctl [OPTIONS] status [--json] [--waybar] [--follow] "
                         "[--pool POOL] [--first] [--lowest]\n"));
  // One-word asks print the general help and longer ones print status's help. The last row shows
  // that --help wins over a bad --at and an unknown option.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                               {"help"},
                                               {"status", "-h"},
                                               {"help", "status"},
                                               {"--at", "junk", "status", "--bogus", "--help"}}) {
    const auto result = ctl(args);
    EXPECT_EQ(result.status, 0) << args.front();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, args.size() == 1 ? general : status) << args.front();
  }
}

// The version line is the program name and three dot-separated numbers.
TEST(HelpTest, Version) {
  const auto result = ctl({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, ::testing::MatchesRegex("quorvelctl [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// A bar reads markup in text and tooltip: a pool's name must stay text.
TEST_F(ReadingTest, WaybarEscapesMarkupInPoolNames) {
  // Markup characters in names are escaped: <, > and & become entities, and ' becomes &apos;.
  Pool markup = studio();
  markup.name = "<b>x</b> & y";
  Pool bold = night();
  bold.name = "<b>bold</b> 'it's'";
  write(PoolBook{.pools = {markup, bold}});
  const auto result = run({"status", "--waybar"});
  EXPECT_EQ(result.status, 0);
  // Both names reach the tooltip only as entities, with no raw tag anywhere in the output.
  EXPECT_THAT(result.out, HasSubstr(R"("tooltip":"&lt;b&gt;x&lt;/b&gt; &amp; y: 35 / 60)"));
  EXPECT_THAT(result.out, HasSubstr(R"(\n&lt;b&gt;bold&lt;/b&gt; &apos;it&apos;s&apos;: 0 / 10)"));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("<b>")));
}

TEST_F(ReadingTest, AFailedWriteToStandardOutputIsReported) {
  write(PoolBook{.pools = {studio()}});
  // The test is skipped where /dev/full does not exist. Where it does, every write there fails
  // with "No space left on device".
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The path and library are passed as $0 and $1, so the quoted expansions keep paths with spaces
  // intact.
  Started started("sh", {"-c", std::string("\"$0\" --library \"$1\" status > /dev/full"),
                         QUORVELCTL_PATH, library.string()});
  const auto full = started.finish();
  // A failed write to stdout must turn into exit 1 with the system's reason.
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "quorvelctl: cannot write to standard output: No space left on device\n");
}

TEST_F(ReadingTest, HistoryLimitKeepsTheNewest) {
  write(PoolBook{.pools = {studio()}});
  // --limit keeps the newest entries; the newest is kT minus 1 h, 2:00 PM in Tokyo, with 5 units.
  const auto result = run({"history", "Studio credits", "--limit", "2"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::ranges::count(result.out, '\n'), 2);
  EXPECT_THAT(result.out,
              StartsWith("Mar 5, 2025 · 2:00 PM  −5  AAAAAAAA-0000-4000-8000-000000000003\n"));
  // A limit of 0 prints nothing, not even the "No usage" sentence.
  EXPECT_EQ(run({"history", "Studio credits", "--limit", "0"}).out, "");
  // A limit that is not a number is a usage error.
  EXPECT_EQ(run({"history", "Studio credits", "--limit", "two"}).status, 2);
}

}  // namespace
}  // namespace quorvel::testing
