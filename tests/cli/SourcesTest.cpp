// SPDX-License-Identifier: GPL-3.0-or-later
// A pool's usage read from a source, through quorvelctl, with real scripts and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Ctl.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every command runs at this instant, so balances, reset days and the times shown in output come
// out the same on each run.
constexpr const char* kAt = "2025-03-05T12:00:00Z";
constexpr double kNoon = 762868800.0;  // kAt
const Uuid kDay = id("11111111-1111-4111-8111-111111111111");

// A day pool that used 36 of 60 by 6:00: 24 left at noon.
PoolBook fixture() {
  // A single pool with the day rule, activated ten days before noon, with one use of 36 units six
  // hours before noon.
  return PoolBook{.pools = {Pool{.id = kDay,
                                 .name = "Day",
                                 .capacity = 60,
                                 .rule = ResetRule::day,
                                 .zoneID = "UTC",
                                 .activated = Instant::fromReference(kNoon - 10 * 86400),
                                 .uses = {Use{.id = id("AAAAAAAA-0000-4000-8000-000000000001"),
                                              .at = Instant::fromReference(kNoon - 6 * 3600),
                                              .units = 36}}}}};
}

// Drives quorvelctl against the library and settings files in their default locations, and reads
// both files back directly to check what the commands left behind.
class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes sources saved by an earlier test, so each test starts with none; RefusesWrongUsage
    // relies on this to check that no settings file appears.
    fs::remove(settingsFile);
    ASSERT_TRUE(fixture().save(library));
  }
  // Prepends --at so that every command sees noon, whatever the test passes.
  CtlResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--at", kAt});
    return ctl(args);
  }
  // Writes a shell script with a shebang and makes it executable by its owner, so quorvelctl can
  // start it as a program.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = folder.path() / name;
    writeBytes(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }
  // Loads the library again and returns the units the first pool has used at noon; 36 in the
  // fixture.
  std::int64_t used() {
    const auto book = PoolBook::load(library);
    return book->pools[0].balance(Instant::fromReference(kNoon)).used;
  }
  // A missing or unreadable settings file yields default Settings, so checks after source clear
  // still have something to inspect.
  Settings settings() const { return decodeSettings(readBytes(settingsFile)).value_or(Settings{}); }

  Folder folder;
  fs::path library = defaultLibraryLocation();
  fs::path settingsFile = defaultSettingsLocation();
};

TEST_F(SourcesTest, AppliesACommandsCountOnceAndMarksTheUse) {
  // The count is in a file, so that the test can change it; the script checks that its
  // argument arrived whole.
  const fs::path count = folder.path() / "count";
  writeBytes(count, "20");
  // Exits with 9 unless its first argument arrives as one word, spaces and semicolon included;
  // otherwise it prints JSON whose remaining count is read from the count file.
  const fs::path probe = script("probe",
                                "[ \"$1\" = 'a b; c' ] || exit 9\nprintf "
                                "'{\"limits\":{\"daily\":{\"remaining\":%s}}}' \"$(cat " +
                                    count.string() + ")\"");
  // Everything after "--" is the program and its arguments; --member names where the remaining
  // count sits in the JSON.
  auto result = run({"source", "set", "Day", "--command", "--member", "limits.daily.remaining",
                     "--every", "5", "--", probe.string(), "a b; c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("'a b; c' prints, at limits.daily.remaining\n  Every: 5 minutes"));

  result = run({"source", "run", "Day"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The source says 20 left and the pool counts 24, so 4 units are recorded and used goes from 36
  // to 40.
  EXPECT_THAT(result.out, HasSubstr("Recorded a use of 4 units: 20 left.\n"));
  EXPECT_EQ(used(), 40);
  // The use's id sits at the start of the second line of output and is taken as its first 36
  // characters, the length of a UUID.
  const std::string use = result.out.substr(result.out.find('\n') + 1, 36);
  result = run({"history", "Day"});
  EXPECT_THAT(result.out, HasSubstr(use + "  from probe\n"));
  EXPECT_THAT(run({"history", "Day", "--json"}).out, HasSubstr(R"("source":"probe")"));

  // Removed by hand, and the service still says 20: the correction stays.
  ASSERT_EQ(run({"unlog", "Day", use}).status, 0);
  // After unlog the pool is back at 24 left, but the source's 20 is the same as at its last
  // reading, so nothing is recorded again.
  result = run({"source", "run", "Day"});
  EXPECT_EQ(result.out, "Nothing changed: the source still counts 20 left.\n");
  EXPECT_EQ(used(), 36);

  // More left than Quorvel counts: noted, nothing changes.
  writeBytes(count, "30");
  result = run({"source", "run", "Day"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("the source counts 30 left, more than Quorvel's 24"));
  EXPECT_EQ(used(), 36);
}

TEST_F(SourcesTest, AFailingSourceIsShownWithSinceWhenAndWhyUntilItReadsAgain) {
  const fs::path broken = folder.path() / "broken";
  writeBytes(broken, "");
  // The script fails only while the broken file is non-empty, so the test can switch the failure
  // on and off.
  const fs::path probe = script(
      "probe", "if [ -s " + broken.string() + " ]; then echo 'no token' >&2; exit 2; fi\necho 22");
  ASSERT_EQ(run({"source", "set", "Day", "--command", "--", probe.string()}).status, 0);
  writeBytes(broken, "x");
  // The failing run exits with status 1 and passes on the program's exit status and its stderr.
  auto result = run({"source", "run", "Day"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(
      result.err,
      HasSubstr("Could not read the source of \"Day\": probe exited with status 2: no token"));
  EXPECT_THAT(run({"status"}).out,
              HasSubstr("  Source failing since 7:00 AM: probe exited with status 2: no token\n"));
  EXPECT_THAT(run({"source", "show", "Day"}).out, HasSubstr("Failing since"));
  EXPECT_EQ(used(), 36);  // nothing blocked, nothing recorded

  // Other commands work meanwhile; once it reads again, the failure is gone.
  EXPECT_EQ(run({"log", "1", "--pool", "Day"}).status, 0);
  writeBytes(broken, "");
  // After logging 1 unit the pool counts 23 left; the source says 22, so 1 unit is recorded and
  // used becomes 38.
  result = run({"source", "run", "Day"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(used(), 38);
  EXPECT_THAT(run({"status"}).out, ::testing::Not(HasSubstr("Source failing")));
}

TEST_F(SourcesTest, AFileOfUsesRotatedAndTruncatedCountsEachUseOnce) {
  const fs::path log = folder.path() / "uses.jsonl";
  // Builds one JSON line for a use at 11:00 with the given id and units.
  const auto line = [](const std::string& id, int units) {
    return "{\"id\":\"" + id +
           "\",\"at\":\"2025-03-05T11:00:00Z\",\"units\":" + std::to_string(units) + "}\n";
  };
  writeBytes(log, line("a", 1) + line("b", 2));
  ASSERT_EQ(run({"source", "set", "Day", "--file", log.string()}).status, 0);
  // Uses a (1) and b (2) bring used from 36 to 39.
  auto result = run({"source", "run", "Day"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("Imported 2 new uses.\n"));
  EXPECT_EQ(used(), 39);

  // Read again: nothing new.
  EXPECT_THAT(run({"source", "run", "Day"}).out, HasSubstr("No new uses.\n"));
  // Rotated: the new file repeats a line from the old one.
  fs::rename(log, log.string() + ".1");
  writeBytes(log, line("b", 2) + line("c", 4));
  // Use b was imported before and is skipped by its id; only c (4) counts, so used goes to 43.
  EXPECT_THAT(run({"source", "run", "Day"}).out, HasSubstr("Imported 1 new use.\n"));
  EXPECT_EQ(used(), 43);
  // Truncated and written again from the start.
  { std::ofstream(log, std::ios::trunc) << line("c", 4); }
  // The file now holds only c, which was already imported.
  EXPECT_THAT(run({"source", "run", "Day"}).out, HasSubstr("No new uses.\n"));
  { std::ofstream(log, std::ios::app) << "oops\n" << line("d", 1); }
  // The line that is not JSON is reported on stderr and skipped, and d (1) is still imported,
  // bringing used to 44.
  result = run({"source", "run", "Day"});
  EXPECT_THAT(result.out, HasSubstr("Imported 1 new use.\n"));
  EXPECT_THAT(result.err, HasSubstr(": not a JSON object"));
  EXPECT_EQ(used(), 44);
  EXPECT_THAT(run({"history", "Day"}).out, HasSubstr("from uses.jsonl"));

  ASSERT_EQ(run({"source", "clear", "Day"}).status, 0);
  EXPECT_TRUE(settings().sources.empty());
  // Clearing the source leaves the records of the four uses it imported, a to d.
  EXPECT_EQ(settings().sourceUses.size(), 4u);  // the uses it gave still say so
}

// Each bad command must exit with status 2 and name its problem on stderr.
TEST_F(SourcesTest, RefusesWrongUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"source", "set", "Day"}, "source set takes --command or --file PATH, one of them"},
      {{"source", "set", "Day", "--command"}, "needs the program after \"--\""},
      {{"source", "set", "Day", "--file", "x", "--command", "--", "p"}, "one of them"},
      {{"source", "set", "Day", "--command", "--every", "0", "--", "p"}, "from 1 to 1440"},
      {{"source", "set", "Day", "--command", "--member", "a..b", "--", "p"},
       "is not a member path"},
      {{"source", "set", "Day", "--file", "x", "--", "p"}, "a file source runs no program"},
      {{"source", "show", "Day", "--every", "5"}, "--every goes with source set"},
      {{"source", "sett", "Day"}, "did you mean \"set\"?"},
  };
  for (const Case& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.err;
    EXPECT_THAT(result.err, HasSubstr(c.err));
  }
  // None of the refused commands saved a source.
  EXPECT_FALSE(fs::exists(settingsFile));
  EXPECT_THAT(run({"source", "run", "Day"}).err, HasSubstr("\"Day\" has no source"));
}

}  // namespace
}  // namespace quorvel::testing
