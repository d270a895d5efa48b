// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Ctl.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kAt = "2025-03-05T12:00:00Z";
constexpr double kNoon = 762868800.0;  // kAt
const Uuid kRoll = id("22222222-2222-4222-8222-222222222222");
const Uuid kDay = id("11111111-1111-4111-8111-111111111111");
// What the label shows of each pool at noon.
constexpr const char* kRollLabel = "◷ 10 left\n";
// 24 left in Day, 12 hours before its midnight UTC reset.
constexpr const char* kDayLabel = "◷ 24 · 12h 0m\n";

// First a rolling pool, full and unused; then a day pool that used 36 of 60 by 6:00, 3 units
// an hour, so that its 24 left run out at 8:00 PM.
PoolBook fixture() {
  // Order matters: Roll comes first, so it is what "first" and any fallback resolve to.
  return PoolBook{.pools = {Pool{.id = kRoll,
                                 .name = "Roll",
                                 .capacity = 10,
                                 .rule = ResetRule::rolling,
                                 .zoneID = "UTC",
                                 .activated = Instant::fromReference(kNoon - 86400),
                                 .uses = {}},
                            Pool{.id = kDay,
                                 .name = "Day",
                                 .capacity = 60,
                                 .rule = ResetRule::day,
                                 .zoneID = "UTC",
                                 .activated = Instant::fromReference(kNoon - 10 * 86400),
                                 .uses = {Use{.id = id("AAAAAAAA-0000-4000-8000-000000000001"),
                                              .at = Instant::fromReference(kNoon - 6 * 3600),
                                              .units = 36}}}}};
}

class OwnSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no settings file. Settings are read from and written to the default
    // location, not from next to the library file.
    std::filesystem::remove(settingsFile);
    ASSERT_TRUE(fixture().save(library));
  }
  CtlResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--library", library.string(), "--at", kAt});
    return ctl(args);
  }
  // Missing or undecodable settings read back as the defaults.
  Settings settings() const { return decodeSettings(readBytes(settingsFile)).value_or(Settings{}); }
  void save(const Settings& settings) { writeBytes(settingsFile, encode(settings)); }

  Folder folder;
  // The settings belong to the default library: the one the app shows.
  std::filesystem::path library = defaultLibraryLocation();
  std::filesystem::path settingsFile = defaultSettingsLocation();
};

// --- which pool the label follows -----------------------------------------------------------

struct LabelCase {
  const char* name;
  std::optional<LabelChoice> saved;
  std::vector<std::string> args;
  int status;
  const char* out;
  const char* err;
};

class LabelChoiceTest : public OwnSettingsTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelChoiceTest, FollowsTheSavedChoiceUnlessTheCallNamesOne) {
  const LabelCase& c = GetParam();
  if (c.saved) save(Settings{.pools = {}, .label = *c.saved});
  const std::string before = readBytes(settingsFile);
  const auto result = run(c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_THAT(result.err, StartsWith(c.err));
  // When nothing is saved the file stays as it was, since a one-off choice is never written.
  EXPECT_EQ(readBytes(settingsFile), before);  // a choice for one call is not saved
}

const LabelChoice kLowest{.follows = LabelFollows::lowestShare};
const LabelChoice kChosenDay{.follows = LabelFollows::pool, .pool = kDay};

// Shares at noon: Roll 10/10 = 100 %, Day 24/60 = 40 %, so "lowest" picks Day. A saved pool id
// that no longer exists falls back to the first pool, Roll. A pool named on the call overrides the
// saved choice, and pool names are matched case-sensitively, with a suggestion when the case
// differs.
INSTANTIATE_TEST_SUITE_P(
    Choices, LabelChoiceTest,
    ::testing::Values(
        LabelCase{"NothingSaved", std::nullopt, {"label"}, 0, kRollLabel, ""},
        LabelCase{"SavedLowest", kLowest, {"label"}, 0, kDayLabel, ""},
        LabelCase{"SavedPool", kChosenDay, {"label"}, 0, kDayLabel, ""},
        LabelCase{"SavedPoolGone",
                  LabelChoice{.follows = LabelFollows::pool,
                              .pool = id("99999999-9999-4999-8999-"
                                         "999999999999")},
                  {"label"},
                  0,
                  kRollLabel,
                  ""},
        LabelCase{"CallLowest", std::nullopt, {"label", "--lowest"}, 0, kDayLabel, ""},
        LabelCase{"CallPoolByName", std::nullopt, {"label", "--pool", "Day"}, 0, kDayLabel, ""},
        LabelCase{"CallFirstOverSaved", kLowest, {"label", "--first"}, 0, kRollLabel, ""},
        LabelCase{
            "Waybar",
            kLowest,
            {"status", "--waybar"},
            0,
            R"({"class":"ok","percentage":40,"text":"◷ 24 · 12h 0m","tooltip":"Roll: 10 / )"
            R"(10 · No active usage\nDay: 24 / 60 · 12h 00m\nAt this pace: empty at 8:00 PM"})"
            "\n",
            ""},
        LabelCase{"TwoChoices",
                  std::nullopt,
                  {"label", "--first", "--lowest"},
                  2,
                  "",
                  "quorvelctl: give one of --pool, --first and --lowest\n"},
        LabelCase{"SaveWithoutChoice",
                  std::nullopt,
                  {"label", "--save"},
                  2,
                  "",
                  "quorvelctl: --save needs --pool, --first or --lowest\n"},
        LabelCase{"UnknownPool",
                  std::nullopt,
                  {"label", "--pool", "day"},
                  1,
                  "",
                  "quorvelctl: No pool named \"day\". Did you mean \"Day\"?\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Every face takes "low" from the pool's own threshold, as its alerts do.
TEST_F(OwnSettingsTest, TheBarsClassIsLowByThePoolsOwnThreshold) {
  // The boundaries are inclusive: 24 left is low at units(24) but not at units(23), and 40 % is
  // low at percentage(40) but not at percentage(39).
  struct Row {
    LowThreshold low;
    const char* kind;
  } const rows[] = {
      {LowThreshold{}, "ok"},            // 24 of 60 is 40 %, above 20 %
      {LowThreshold::units(24), "low"},  // 24 units or fewer
      {LowThreshold::units(23), "ok"},
      {LowThreshold::percentage(40), "low"},
      {LowThreshold::percentage(39), "ok"},
  };
  for (const Row& row : rows) {
    // The label follows Day explicitly so that the class reflects Day's threshold and not Roll's.
    Settings chosen{.pools = {}, .label = kChosenDay};
    chosen.set(kDay, PoolSettings{.alerts = true, .low = row.low});
    save(chosen);
    const auto result = run({"status", "--waybar"});
    EXPECT_THAT(result.out, StartsWith(std::string(R"({"class":")") + row.kind + "\""))
        << lowThresholdText(row.low);
  }
}

TEST_F(OwnSettingsTest, SaveKeepsTheChoiceForTheTrayAndLaterCalls) {
  auto saved = run({"label", "--pool", "Day", "--save"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, kDayLabel);
  EXPECT_EQ(settings().label, kChosenDay);
  EXPECT_EQ(run({"label"}).out, kDayLabel);
  EXPECT_EQ(run({"label", "--first", "--save"}).out, kRollLabel);
  // Saving --first stores the default choice, so "first" is what an empty LabelChoice means.
  EXPECT_EQ(settings().label, LabelChoice{});
}

TEST_F(OwnSettingsTest, ADamagedSettingsFileIsTheDefaultsAndIsLeftAsItIs) {
  writeBytes(settingsFile, "{\"label\": 7");
  auto result = run({"label"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kRollLabel);
  EXPECT_THAT(result.err, StartsWith("quorvelctl: Could not read the settings in "));
  // Exactly one line of warning, and the label is still printed from the defaults.
  EXPECT_EQ(std::ranges::count(result.err, '\n'), 1);
  // Deleting a pool does not touch it either; setting something replaces it.
  EXPECT_EQ(run({"delete", "Roll"}).status, 0);
  EXPECT_EQ(readBytes(settingsFile), "{\"label\": 7");
  // Setting something keeps a copy aside, says where, and replaces it.
  const auto set = run({"alerts", "Day", "--off"});
  EXPECT_EQ(set.status, 0);
  EXPECT_FALSE(settings().of(kDay).alerts);
  // The kept copy's name starts with this prefix followed by a suffix the test does not know in
  // advance, so it is cut out of the message up to " and replaced.".
  const std::string kept = settingsFile.string() + ".damaged-";
  EXPECT_THAT(set.err, HasSubstr("quorvelctl: The settings file " + settingsFile.string() +
                                 " could not be read ("));
  EXPECT_THAT(set.err, HasSubstr("); it was kept as " + kept));
  const auto at = set.err.find(kept);
  ASSERT_NE(at, std::string::npos);
  const std::string copy = set.err.substr(at, set.err.find(" and replaced.", at) - at);
  EXPECT_EQ(readBytes(copy), "{\"label\": 7");
  // Removed because it sits beside the default settings file, outside the test's folder.
  std::filesystem::remove(copy);
}

TEST_F(OwnSettingsTest, ANewerVersionsSettingsFileIsNeverReplaced) {
  const std::string newer = R"({"version":2,"wings":true})";
  writeBytes(settingsFile, newer);
  const auto result = run({"alerts", "Day", "--off"});
  // Unlike a damaged file, a newer file is neither set aside nor replaced; the command fails and
  // changes nothing.
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.err, "quorvelctl: The settings file " + settingsFile.string() +
                            " was written by a newer Quorvel (version 2); nothing was changed.\n");
  EXPECT_EQ(readBytes(settingsFile), newer);
}

// --- alerts ---------------------------------------------------------------------------------

struct AlertsCase {
  const char* name;
  std::vector<std::string> options;
  int status;
  const char* out;
  const char* err;                     // the start of standard error
  // Absent means the file must not exist after the call, so showing and rejected options do not
  // create one.
  std::optional<PoolSettings> stored;  // the Day pool's settings on disk; none for no file
};

class AlertsTest : public OwnSettingsTest, public ::testing::WithParamInterface<AlertsCase> {};

TEST_P(AlertsTest, ShowsOrSetsThePoolsAlerts) {
  const AlertsCase& c = GetParam();
  std::vector<std::string> args{"alerts", "Day"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto result = run(args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_THAT(result.err, StartsWith(c.err));
  EXPECT_EQ(std::filesystem::exists(settingsFile), c.stored.has_value());
  if (c.stored) {
    EXPECT_EQ(settings().of(kDay), *c.stored);
  }
}

// The default threshold is 20 %, and 20 % of 60 is 12; 25 % of 60 is 15. A share over 100 % parses
// but is out of range, status 1, while a space inside the share is a usage error, 2, and a
// suggestion is offered.
INSTANTIATE_TEST_SUITE_P(
    Options, AlertsTest,
    ::testing::Values(
        AlertsCase{"Show",
                   {},
                   0,
                   "Day\n  Alerts: on\n  Low at: 20% of 60 units (12 or fewer left)\n",
                   "",
                   std::nullopt},
        AlertsCase{"Share",
                   {"--low", "25%"},
                   0,
                   "Day\n  Alerts: on\n  Low at: 25% of 60 units (15 or fewer left)\n",
                   "",
                   PoolSettings{.alerts = true, .low = LowThreshold::percentage(25)}},
        AlertsCase{"UnitsAndOff",
                   {"--low", "9", "--off"},
                   0,
                   "Day\n  Alerts: off\n  Low at: 9 units or fewer left\n",
                   "",
                   PoolSettings{.alerts = false, .low = LowThreshold::units(9)}},
        AlertsCase{"SpacedShare",
                   {"--low", "25 %"},
                   2,
                   "",
                   "quorvelctl: \"25 %\" is not a low threshold for --low (LOW is a share of the "
                   "capacity such as 25% (0% to 100%) or a number of units such as 9). Did you "
                   "mean \"25%\"?\nUsage: ",
                   std::nullopt},
        AlertsCase{
            "Word", {"--low", "low"}, 2, "", "quorvelctl: \"low\" is not a low", std::nullopt},
        AlertsCase{"OutOfRange",
                   {"--low", "101%"},
                   1,
                   "",
                   "quorvelctl: A low threshold is a share from 0% to 100%, or from 0 to "
                   "10,000,000 units.\n",
                   std::nullopt},
        AlertsCase{"OnAndOff",
                   {"--on", "--off"},
                   2,
                   "",
                   "quorvelctl: alerts takes --on or --off, not both\n",
                   std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OwnSettingsTest, DeletingAPoolDropsItsSettings) {
  ASSERT_EQ(run({"alerts", "Day", "--off"}).status, 0);
  ASSERT_EQ(run({"alerts", "Roll", "--low", "3"}).status, 0);
  ASSERT_EQ(run({"label", "--pool", "Day", "--save"}).status, 0);
  ASSERT_EQ(run({"delete", "Day"}).status, 0);
  const Settings after = settings();
  // Only Roll's entry remains, and the saved label choice, which pointed at Day, is back to the
  // default.
  EXPECT_EQ(after.pools.size(), 1u);
  EXPECT_EQ(after.of(kRoll).low, LowThreshold::units(3));
  EXPECT_EQ(after.label, LabelChoice{});
}

TEST_F(OwnSettingsTest, DeletingAPoolOfAnotherLibraryLeavesTheSettingsAlone) {
  ASSERT_EQ(run({"alerts", "Day", "--off"}).status, 0);
  ASSERT_EQ(run({"label", "--pool", "Day", "--save"}).status, 0);
  const std::filesystem::path other = folder.path() / "other.json";
  ASSERT_TRUE((PoolBook{.pools = {fixture().pools[0]}}).save(other));
  // This library is not the default one, so deleting Roll here must not touch Day's settings or
  // the saved label.
  ASSERT_EQ(ctl({"--library", other.string(), "delete", "Roll"}).status, 0);
  EXPECT_FALSE(settings().of(kDay).alerts);
  EXPECT_EQ(settings().label.pool, kDay);
}

// --- pace -----------------------------------------------------------------------------------

TEST_F(OwnSettingsTest, StatusShowsThePaceOfPoolsThatHaveOne) {
  auto text = run({"status"});
  // Pace for Day: 36 units over the 12 hours since midnight is 3 an hour, and 24 left / 3 = 8
  // hours, so it runs empty at 8:00 PM, before the reset at 12:00 AM.
  EXPECT_THAT(text.out, HasSubstr("Next reset: 12h 00m · Mar 6, 2025 · 12:00 AM\n"
                                  "  At this pace: empty at 8:00 PM\n"));
  // Roll has no use, so its "Next return" line is not followed by a pace line.
  EXPECT_THAT(text.out, Not(HasSubstr("Next return: –\n  At this pace")));

  auto json = run({"status", "--json"});
  // "empty" and "until" differ by 14,400 s, the four hours between 8:00 PM and the midnight reset.
  EXPECT_THAT(json.out, HasSubstr(R"("pace":{"empty":1741204800,"lowest":0,)"
                                  R"("text":"At this pace: empty at 8:00 PM","unitsPerHour":3,)"
                                  R"("until":1741219200})"));
  // The first and last matches coincide, so only Day's pace appears in the JSON.
  EXPECT_EQ(json.out.find("\"pace\""), json.out.rfind("\"pace\""));  // the unused pool has none
}

}  // namespace
}  // namespace quorvel::testing
