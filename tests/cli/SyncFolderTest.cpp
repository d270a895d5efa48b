// SPDX-License-Identifier: GPL-3.0-or-later
// quorvelctl sync: two machines simulated by their own settings and state folders, sharing
// one sync folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Ctl.h"
#include "quorvel/core/PoolBook.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A simulated machine whose settings, state and library all live under `home`; its library is
// always pools-v1.json there, so two machines never share a library file.
struct Machine {
  fs::path home;
  fs::path library() const { return home / "pools-v1.json"; }
};

// Two machines, laptop and desk, live under one temporary folder beside a shared Sync folder. Each
// run points the XDG config and state homes at the machine's folders and then restores the test's
// own, so a membership one machine records stays invisible to the other.
class SyncCommandTest : public ::testing::Test {
 protected:
  // The shared folder must exist before any join, since join refuses a folder that is not there
  // (see NoSuchFolder).
  void SetUp() override { fs::create_directories(shared()); }

  fs::path shared() const { return root_.path() / "Sync"; }

  // quorvelctl as `machine` runs it: its own settings, state and library.
  CtlResult run(const Machine& machine, std::vector<std::string> args) {
    ::setenv("XDG_CONFIG_HOME", (machine.home / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (machine.home / "state").c_str(), 1);
    // Prepending --library makes every command address this machine's library and leaves the
    // caller's arguments in their order after it.
    args.insert(args.begin(), {"--library", machine.library().string()});
    auto result = ctl(args);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    // The result is returned only after the environment is restored, so a failing assertion in the
    // caller cannot leave the next run pointed at this machine's folders.
    return result;
  }

  // Common start: laptop creates the Studio pool (capacity 60, rolling, UTC) and joins first, then
  // desk joins. An ASSERT inside a void helper returns only from the helper, so the calling test
  // goes on even if a step fails.
  void joinBoth() {
    ASSERT_EQ(run(laptop, {"add", "--name", "Studio", "--capacity", "60", "--rule", "rolling",
                           "--zone", "UTC"})
                  .status,
              0);
    ASSERT_EQ(run(laptop, {"sync", "join", shared().string(), "--name", "laptop"}).status, 0);
    ASSERT_EQ(run(desk, {"sync", "join", shared().string(), "--name", "desk"}).status, 0);
  }

  Folder root_;
  Machine laptop{root_.path() / "laptop"};
  Machine desk{root_.path() / "desk"};
  // Both variables must be set when the fixture is built, because run restores them from these
  // copies after each command.
  std::string config_ = std::getenv("XDG_CONFIG_HOME");
  std::string state_ = std::getenv("XDG_STATE_HOME");
};

// Traced counts: laptop joins alone (1 machine, nothing changed), desk joins and gains laptop's 1
// pool, then desk logs 4 units. That leaves one entry in the folder that laptop's library lacks.
TEST_F(SyncCommandTest, JoinSyncStatusAndLeave) {
  ASSERT_EQ(run(laptop, {"add", "--name", "Studio", "--capacity", "60", "--rule", "rolling",
                         "--zone", "UTC"})
                .status,
            0);
  auto joined = run(laptop, {"sync", "join", shared().string(), "--name", "laptop"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out, "Joined " + shared().string() + " as laptop with 1 machine: nothing changed.\n");

  joined = run(desk, {"sync", "join", shared().string(), "--name", "desk"});
  EXPECT_EQ(joined.out,
            "Joined " + shared().string() + " as desk with 2 machines: 1 pool added.\n");
  EXPECT_EQ(run(desk, {"log", "4", "--pool", "Studio"}).status, 0);

  // A reading command tells, on standard error, that the folder holds changes not joined.
  auto reading = run(laptop, {"label"});
  // label only reads, so it exits 0 and joins nothing, reporting the pending change on standard
  // error instead.
  EXPECT_EQ(reading.status, 0);
  EXPECT_EQ(reading.err, "quorvelctl: the sync folder " + shared().string() +
                             " holds changes not yet joined; \"quorvelctl sync\" joins them.\n");

  auto synced = run(laptop, {"sync"});
  EXPECT_EQ(synced.status, 0) << synced.err;
  // The 1 entry is desk's use of 4. Once it is joined the warning is gone, and a second sync has
  // nothing to add.
  EXPECT_EQ(synced.out, "Up to date with 2 machines: 1 entry added.\n");
  EXPECT_EQ(run(laptop, {"label"}).err, "");
  EXPECT_EQ(run(laptop, {"sync"}).out, "Up to date with 2 machines: nothing changed.\n");

  auto status = run(laptop, {"sync", "status"});
  EXPECT_EQ(status.status, 0);
  // Columns are padded with spaces, hence the " +"; the change times vary from run to run, so they
  // are matched loosely.
  EXPECT_THAT(status.out, MatchesRegex("Sync folder: .*\nThis machine: laptop\n"
                                       "MACHINE +LAST CHANGE +ENTRIES\n"
                                       "laptop \\(this machine\\) +[^\n]+ +1\n"
                                       "desk +[^\n]+ +1\n"));

  auto left = run(laptop, {"sync", "leave"});
  EXPECT_EQ(left.status, 0);
  EXPECT_THAT(left.out, HasSubstr("Left " + shared().string()));
  // After leaving, status fails just as it does for a machine that never joined
  // (StatusNotAMember).
  EXPECT_EQ(run(laptop, {"sync", "status"}).status, 1);
}

// A change joins the folder first, and tells what it skipped.
TEST_F(SyncCommandTest, AChangeJoinsAndTellsWhatItSkipped) {
  joinBoth();
  EXPECT_EQ(run(desk, {"log", "4", "--pool", "Studio"}).status, 0);
  // The file is named like a machine's file but holds only "{", so reading it fails.
  writeBytes(shared() / "quorvel-machine-22222222-2222-4222-8222-222222222222.json", "{");
  // A changing command still succeeds: it joins desk's entry first and names the unreadable file
  // on standard error.
  auto logged = run(laptop, {"log", "1", "--pool", "Studio"});
  EXPECT_EQ(logged.status, 0);
  EXPECT_THAT(logged.err, MatchesRegex("quorvelctl: Skipped .*quorvel-machine-22222222-2222-4222-"
                                       "8222-222222222222.json: it is damaged [^\n]*\n"));
  auto book = PoolBook::load(laptop.library());
  ASSERT_TRUE(book);
  // Two uses: desk's 4, joined from the folder, and laptop's own 1.
  EXPECT_EQ(book->pools[0].uses.size(), 2u);
}

// Status 1 marks a failure at run time and 2 a usage error; `says` is a fragment that must appear
// on standard error.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
  friend void PrintTo(const ErrorCase& row, std::ostream* os) { *os << row.name; }
};

// Inherits the two-machine fixture, so each case runs as laptop with laptop's own XDG homes.
class SyncErrorTest : public SyncCommandTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SyncErrorTest, FailsWithOneLine) {
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args)
    if (arg == "LIBRARYFOLDER") arg = laptop.home.string();
  // Creating laptop's home makes TheLibrarysFolder fail because the folder holds the library, not
  // because it is missing.
  fs::create_directories(laptop.home);
  const auto result = run(laptop, args);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_THAT(result.err, HasSubstr(GetParam().says));
  EXPECT_EQ(result.out, "");
  // Only status-1 failures are held to exactly one line; usage errors are not held to a line
  // count.
  if (GetParam().status == 1) {
    EXPECT_EQ(std::ranges::count(result.err, '\n'), 1) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncErrorTest,
    ::testing::Values(
        ErrorCase{"NoSuchFolder", {"sync", "join", "/nonexistent/Sync"}, 1, "no such folder"},
        ErrorCase{"TheLibrarysFolder", {"sync", "join", "LIBRARYFOLDER"}, 1, "holds the library"},
        ErrorCase{"NotAMember", {"sync"}, 1, "in no sync folder"},
        ErrorCase{"StatusNotAMember", {"sync", "status"}, 1, "in no sync folder"},
        ErrorCase{"UnknownAction", {"sync", "stauts"}, 2, "did you mean \"status\""},
        ErrorCase{"JoinWithoutFolder", {"sync", "join"}, 2, "needs the FOLDER"},
        ErrorCase{"NameWithoutJoin", {"sync", "--name", "x"}, 2, "--name goes with sync join"},
        ErrorCase{"ReviewSample", {"--review-sample", "sync"}, 2, "leave out --review-sample"}),
    [](const auto& row) { return std::string(row.param.name); });

// A membership applies to the library it names: another library is never synced.
TEST_F(SyncCommandTest, AnotherLibraryIsNotSynced) {
  joinBoth();
  // This library sits inside laptop's home and runs under laptop's config and state, so only the
  // library path differs from laptop's.
  const Machine other{root_.path() / "laptop" / "other"};
  ::setenv("XDG_CONFIG_HOME", (laptop.home / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (laptop.home / "state").c_str(), 1);
  // run() is bypassed here because it always passes the machine's own library; this call pairs
  // laptop's membership with another library.
  auto result = ctl({"--library", other.library().string(), "sync"});
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("in no sync folder for the library"));
}

}  // namespace
}  // namespace quorvel::testing
