// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ctl.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel::testing {
namespace {

using ::testing::MatchesRegex;

// Shared opening line of every refusal for a bad add or edit setting; kName and capacity() each
// append the line that names the wrong option.
const std::string kInvalid =
    "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.\n";
const std::string kName =
    kInvalid + "Check --name: it must not be blank and may have at most 80 characters.\n";
// Builds the capacity refusal with the rejected text quoted as typed, so capacity("-5") ends in
// "\"-5\" is not a whole number from 1 to 10,000,000."
std::string capacity(std::string_view text) {
  return kInvalid + "Check --capacity: \"" + std::string(text) +
         "\" is not a whole number from 1 to 10,000,000.\n";
}
const std::string kNothing = "No pool named \"Nothing\".\n";
constexpr const char* kReviewNote =
    "quorvelctl: Nothing was saved: --review-sample changes the sample pool in memory only.\n";
// Matches one uppercase version-4 UUID and its line break: the third group starts with 4 and the
// fourth with 8, 9, A or B.
constexpr const char* kUuid =
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\n";
// The refusal for a log unit count outside 1 to 10,000,000, given with status 1 rather than as
// wrong usage.
constexpr const char* kUsage = "Enter a whole number from 1 to 10,000,000.\n";
constexpr const char* kAt = "2025-03-05T06:00:00Z";
// The reference-time value of kAt: the test that adds without --activated expects the new pool's
// activation to equal kT.
constexpr double kT = 762847200.0;

// Every fixture pool has capacity 60, was activated one day (86400 s) before kT and holds one
// 12-unit use an hour before kT. All of them share the same use id, so an unlog in one pool can be
// checked against the others.
Pool pool(std::string_view poolID, std::string name, ResetRule rule = ResetRule::rolling) {
  // id() parses the text and records a test failure when the text is not a UUID.
  return Pool{.id = id(poolID),
              .name = std::move(name),
              .capacity = 60,
              .rule = rule,
              .zoneID = "Europe/Paris",
              .activated = Instant::fromReference(kT - 86400),
              .uses = {Use{.id = id("AAAAAAAA-0000-4000-8000-000000000001"),
                           .at = Instant::fromReference(kT - 3600),
                           .units = 12}}};
}

class ChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two pools share the name "Twin", so name lookups for edit and delete can be ambiguous;
    // "Yearly" is the only anniversary pool.
    const PoolBook book{
        .pools = {pool("11111111-1111-4111-8111-111111111111", "Studio"),
                  pool("22222222-2222-4222-8222-222222222222", "Twin"),
                  pool("33333333-3333-4333-8333-333333333333", "Twin"),
                  pool("44444444-4444-4444-8444-444444444444", "Yearly", ResetRule::anniversary)}};
    // ASSERT in SetUp stops the test before its body if the library file could not be written.
    ASSERT_TRUE(book.save(library));
  }
  CtlResult run(std::vector<std::string> args) {
    // Every command runs against this test's file and at the fixed instant kAt. An --at in args
    // comes after this one, and the refusal for logging before activation relies on that later
    // value taking effect.
    args.insert(args.begin(), {"--library", library.string(), "--at", kAt});
    return ctl(args);
  }
  // A file that does not load reads as a book with no pools, so a broken save shows up as a count
  // mismatch.
  PoolBook book() const { return PoolBook::load(library).value_or(PoolBook{}); }
  // Returns a pointer into `loaded`, valid only while that book lives; null when no pool has the
  // id.
  const Pool* find(const PoolBook& loaded, std::string_view poolID) const {
    for (const Pool& each : loaded.pools)
      if (each.id == id(poolID)) return &each;
    return nullptr;
  }
  // A failed command: its message, nothing on standard output, the file unchanged.
  // Refused, and the file not even written again: its followers are not woken.
  void expectRefused(const std::vector<std::string>& args, const std::string& message) {
    const FileIdentity before = FileIdentity::of(library);
    const auto result = run(args);
    // The command word is streamed with a failed status check so the failing case can be told
    // apart.
    EXPECT_EQ(result.status, 1) << args.front();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvelctl: " + message);
    EXPECT_EQ(FileIdentity::of(library), before);
  }

  Folder folder;
  // Each test gets its own library path inside its own folder, so tests do not see each other's
  // files.
  std::filesystem::path library = folder.path() / "pools-v1.json";
};

TEST_F(ChangeTest, AddPrintsTheNewIdAndSavesTheTrimmedPool) {
  // The name has surrounding spaces and a line break, the capacity has a plus sign and the
  // activation has a +09:00 offset and half a second; the asserts below show each one normalised.
  const auto result =
      run({"add", "--name", "  Render farm \n", "--capacity", "+250", "--rule", "subscriptionMonth",
           "--zone", "Asia/Tokyo", "--activated", "2025-01-31T10:00:00.5+09:00"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, MatchesRegex(kUuid));
  EXPECT_EQ(result.err, "");
  const PoolBook loaded = book();
  ASSERT_EQ(loaded.pools.size(), 5u);
  const Pool& added = loaded.pools.back();
  // The printed id is the id of the saved pool, which the add command appends after the four
  // fixture pools.
  EXPECT_EQ(added.id.text() + "\n", result.out);
  EXPECT_EQ(added.name, "Render farm");
  EXPECT_EQ(added.capacity, 250);
  EXPECT_EQ(added.rule, ResetRule::subscriptionMonth);
  EXPECT_EQ(added.zoneID, "Asia/Tokyo");
  // The +09:00 offset is applied and the half second kept: kT minus 759978000 is 2869200 s, which
  // is 33 days and 5 hours.
  EXPECT_EQ(added.activated.reference(), 759978000.5);
  EXPECT_TRUE(added.uses.empty());
}

TEST_F(ChangeTest, AddActivatesAtTheInstantByDefault) {
  // No --activated is given, and the capacity "0100" has a leading zero.
  const auto result =
      run({"add", "--name", "Daily", "--capacity", "0100", "--rule", "day", "--zone", "UTC"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(book().pools.back().activated.reference(), kT);
  // "0100" is read as decimal 100.
  EXPECT_EQ(book().pools.back().capacity, 100);
}

struct RefusalCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
  // gtest prints a failing case by its name alone rather than by its bytes.
  friend void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }
};

class RefusalTest : public ChangeTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case runs against the freshly saved four-pool book and must give status 1, the exact
// message, empty output and an unrewritten file.
TEST_P(RefusalTest, FailsWithTheMessageAndChangesNothing) {
  expectRefused(GetParam().args, GetParam().message);
}

std::vector<std::string> addWith(std::string name, std::string capacity, std::string rule,
                                 std::string zone) {
  // Builds an add command with every required setting, so each case can vary one value.
  return {"add", "--name", name, "--capacity", capacity, "--rule", rule, "--zone", zone};
}

// Case names come from the name field. "AddEverythingWrong" has both a blank name and capacity 0
// but expects only the name message. "LogBeforeActivation" runs one second before Yearly's
// activation, that is, at kT minus 86401.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefusalTest,
    ::testing::Values(
        RefusalCase{"AddBlankName", addWith("  \n", "5", "day", "UTC"), kName},
        RefusalCase{"AddCapacityTooLarge", addWith("A", "10000001", "day", "UTC"),
                    capacity("10000001")},
        RefusalCase{"AddCapacityNegative", addWith("A", "-5", "day", "UTC"), capacity("-5")},
        RefusalCase{"AddNameTooLong", addWith(std::string(81, 'x'), "5", "day", "UTC"), kName},
        RefusalCase{"AddEverythingWrong", addWith("", "0", "day", "UTC"), kName},
        // The first wrong setting in the editor's order.
        RefusalCase{"EditUnknown", {"edit", "Nothing", "--capacity", "5"}, kNothing},
        RefusalCase{"EditSharedName",
                    {"edit", "Twin", "--capacity", "5"},
                    "Several pools are named \"Twin\". Use the pool's id instead.\n"},
        RefusalCase{"EditBlankName", {"edit", "Studio", "--name", " \t "}, kName},
        RefusalCase{"DeleteUnknown", {"delete", "Nothing"}, kNothing},
        RefusalCase{"DeleteSharedName",
                    {"delete", "Twin"},
                    "Several pools are named \"Twin\". Use the pool's id instead.\n"},
        RefusalCase{"LogZero", {"log", "0"}, kUsage},
        RefusalCase{"LogNegative", {"log", "-3"}, kUsage},
        RefusalCase{"LogTooMany", {"log", "10000001"}, kUsage},
        RefusalCase{"LogUnknownPool", {"log", "1", "--pool", "Nothing"}, kNothing},
        RefusalCase{"LogPoolInOtherCase",
                    {"log", "1", "--pool", "studio"},
                    "No pool named \"studio\". Did you mean \"Studio\"?\n"},
        RefusalCase{"LogBeforeActivation",
                    {"--at", "2025-03-04T05:59:59Z", "log", "1", "--pool", "Yearly"},
                    "This date precedes activation.\n"},
        RefusalCase{"UnlogUnknownPool",
                    {"unlog", "Nothing", "AAAAAAAA-0000-4000-8000-000000000001"},
                    kNothing},
        RefusalCase{
            "UnlogJunkEntryId", {"unlog", "Studio", "AAAA"}, "\"AAAA\" is not a usage entry id.\n"},
        // Nothing to remove is a failure, and the file keeps its bytes.
        RefusalCase{"UnlogEntryThePoolLacks",
                    {"unlog", "Studio", "BBBBBBBB-0000-4000-8000-000000000001"},
                    "\"Studio\" has no usage entry BBBBBBBB-0000-4000-8000-000000000001.\n"}),
    [](const auto& row) { return row.param.name; });

// A value of the wrong form is wrong usage (status 2): the accepted form, and a guess.
class FormTest : public ChangeTest, public ::testing::WithParamInterface<RefusalCase> {};

// Unlike RefusalTest, the file is compared byte for byte rather than by identity.
TEST_P(FormTest, NamesTheAcceptedFormAndChangesNothing) {
  const std::string before = readBytes(library);
  const auto result = run(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // Only the first line of standard error is compared, up to and including its line break; with no
  // line break find gives npos, npos + 1 wraps to 0, and the compared text is empty.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "quorvelctl: " + GetParam().message);
  EXPECT_THAT(result.err, ::testing::HasSubstr("\nUsage: quorvelctl [OPTIONS] "));
  EXPECT_EQ(readBytes(library), before);
}

// The form hint shared by --capacity and UNITS, ending the line.
const std::string kWholeNumber = " (UNITS is a whole number from 1 to 10,000,000, such as 12).\n";
// Has no line break, because a "Did you mean" guess may follow it on the same line.
const std::string kZoneForm =
    " (ZONE is an identifier such as Europe/Paris or UTC; \"quorvelctl zones\" lists them).";

INSTANTIATE_TEST_SUITE_P(
    Commands, FormTest,
    ::testing::Values(
        RefusalCase{"CapacityWord", addWith("A", "ten", "day", "UTC"),
                    "\"ten\" is not a whole number for --capacity" + kWholeNumber},
        RefusalCase{"CapacityGrouped", addWith("A", "1,000", "day", "UTC"),
                    "\"1,000\" is not a whole number for --capacity" + kWholeNumber},
        RefusalCase{"CapacityBlank", addWith("A", " 250", "day", "UTC"),
                    "\" 250\" is not a whole number for --capacity" + kWholeNumber},
        RefusalCase{"CapacityFraction",
                    {"edit", "Studio", "--capacity", "2.5"},
                    "\"2.5\" is not a whole number for --capacity" + kWholeNumber},
        RefusalCase{"ZoneCityInLowerCase", addWith("A", "5", "day", "berlin"),
                    "\"berlin\" is not a time zone for --zone" + kZoneForm +
                        " Did you mean \"Europe/Berlin\"?\n"},
        RefusalCase{"ZoneInOtherCase",
                    {"edit", "Studio", "--zone", "europe/paris"},
                    "\"europe/paris\" is not a time zone for --zone" + kZoneForm +
                        " Did you mean \"Europe/Paris\"?\n"},
        RefusalCase{"ZoneUnknown", addWith("A", "5", "day", "Mars/Olympus"),
                    "\"Mars/Olympus\" is not a time zone for --zone" + kZoneForm + "\n"},
        RefusalCase{
            "LogWord", {"log", "five"}, "\"five\" is not a whole number for UNITS" + kWholeNumber},
        RefusalCase{"LogFraction",
                    {"log", "2.5"},
                    "\"2.5\" is not a whole number for UNITS" + kWholeNumber}),
    [](const auto& row) { return row.param.name; });

TEST_F(ChangeTest, EditKeepsIdAndEntriesAndTrimsTheName) {
  // The pool is picked by id rather than by name, and the bare number for --activated is read so
  // that it lands at reference 0, as the expected pool below shows.
  const auto result =
      run({"edit", "11111111-1111-4111-8111-111111111111", "--name", " Studio 2\n", "--capacity",
           "2500", "--rule", "anniversary", "--zone", "UTC", "--activated", "978307200"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const PoolBook loaded = book();
  ASSERT_EQ(loaded.pools.size(), 4u);
  // Built from the same fixture, so the id and the 12-unit use must survive the edit unchanged.
  Pool expected = pool("11111111-1111-4111-8111-111111111111", "Studio 2", ResetRule::anniversary);
  expected.capacity = 2500;
  expected.zoneID = "UTC";
  expected.activated = Instant::fromReference(0);
  EXPECT_EQ(loaded.pools.front(), expected);
}

TEST_F(ChangeTest, EditWithoutSettingsKeepsThePool) {
  const PoolBook before = book();
  // An edit with nothing to change still succeeds, and the saved book compares equal to the one
  // before.
  EXPECT_EQ(run({"edit", "Studio"}).status, 0);
  EXPECT_EQ(book(), before);
}

TEST_F(ChangeTest, DeleteRemovesOnlyThatPool) {
  // Deletes one of the two "Twin" pools by id, which is the only way while the name is shared.
  const auto result = run({"delete", "33333333-3333-4333-8333-333333333333"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const PoolBook loaded = book();
  ASSERT_EQ(loaded.pools.size(), 3u);
  EXPECT_EQ(find(loaded, "33333333-3333-4333-8333-333333333333"), nullptr);
  // The name is no longer shared.
  EXPECT_EQ(run({"delete", "Twin"}).status, 0);
  EXPECT_EQ(book().pools.size(), 2u);
}

TEST_F(ChangeTest, LogRecordsAtTheInstantInTheFirstPoolByDefault) {
  // Seven in the morning at +01:00 plus a quarter second is kT + 0.25, and with no --pool the
  // entry goes to the first pool.
  const auto logged = run({"--at", "2025-03-05T07:00:00.25+01:00", "log", "7"});
  ASSERT_EQ(logged.status, 0);
  // The new entry's id, which unlog takes.
  EXPECT_THAT(logged.out, MatchesRegex(kUuid));
  EXPECT_EQ(book().pools.front().uses.back().id.text() + "\n", logged.out);
  // A leading plus sign is accepted for the unit count, and the pool is picked by id.
  ASSERT_EQ(run({"log", "+3", "--pool", "44444444-4444-4444-8444-444444444444"}).status, 0);
  const PoolBook loaded = book();
  const Pool& first = loaded.pools.front();
  ASSERT_EQ(first.uses.size(), 2u);
  EXPECT_EQ(first.uses.back().units, 7);
  EXPECT_EQ(first.uses.back().at.reference(), kT + 0.25);
  const Pool& yearly = *find(loaded, "44444444-4444-4444-8444-444444444444");
  ASSERT_EQ(yearly.uses.size(), 2u);
  EXPECT_EQ(yearly.uses.back().units, 3);
  // With no --at of its own this entry is stamped at kAt, i.e. kT.
  EXPECT_EQ(yearly.uses.back().at.reference(), kT);
  // The new entry gets a fresh id, not the fixture's shared one.
  EXPECT_NE(yearly.uses.back().id, yearly.uses.front().id);
}

TEST_F(ChangeTest, LogInAnEmptyBookNamesNoPool) {
  ASSERT_EQ(run({"delete", "Studio"}).status, 0);
  ASSERT_EQ(run({"delete", "Yearly"}).status, 0);
  // One Twin goes by id first, so that the other can then be deleted by its now unique name.
  ASSERT_EQ(run({"delete", "22222222-2222-4222-8222-222222222222"}).status, 0);
  ASSERT_EQ(run({"delete", "Twin"}).status, 0);
  EXPECT_TRUE(book().pools.empty());
  expectRefused({"log", "1"}, "No pools yet. Add one with \"quorvelctl add\".\n");
}

TEST_F(ChangeTest, UnlogRemovesTheEntry) {
  // The lowercase form of an entry id is accepted.
  ASSERT_EQ(run({"unlog", "Studio", "aaaaaaaa-0000-4000-8000-000000000001"}).status, 0);
  const PoolBook loaded = book();
  EXPECT_TRUE(loaded.pools.front().uses.empty());
  // The second pool holds an entry with the same id, and it is left untouched: unlog acts only in
  // the named pool.
  EXPECT_EQ(loaded.pools[1].uses.size(), 1u);
  // An entry already gone is a failure that leaves the file as it is.
  expectRefused({"unlog", "Studio", "AAAAAAAA-0000-4000-8000-000000000001"},
                "\"Studio\" has no usage entry AAAAAAAA-0000-4000-8000-000000000001.\n");
}

TEST_F(ChangeTest, FirstChangeCreatesTheFolder) {
  // Two folders above the library do not exist yet.
  const auto fresh = folder.path() / "new" / "deeper" / "pools-v1.json";
  const auto result = ctl({"--library", fresh.string(), "--at", kAt, "add", "--name", "A",
                           "--capacity", "5", "--rule", "day", "--zone", "UTC"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto loaded = PoolBook::load(fresh);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->pools.size(), 1u);
}

TEST_F(ChangeTest, SaveFailureIsReportedAndNothingChanges) {
  // The file's folder is a plain file: the folder cannot be made.
  writeBytes(folder.path() / "blocker", "x");
  const auto blocked = folder.path() / "blocker" / "pools-v1.json";
  // No --at is given here; the command still fails before anything is saved.
  const auto result = ctl({"--library", blocked.string(), "log", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The failure is reported in exactly one line on standard error.
  EXPECT_EQ(std::ranges::count(result.err, '\n'), 1);
  // The plain file standing where the folder would go keeps its bytes.
  EXPECT_EQ(readBytes(folder.path() / "blocker"), "x");
}

}  // namespace
}  // namespace quorvel::testing
