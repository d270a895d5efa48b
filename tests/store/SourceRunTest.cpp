// SPDX-License-Identifier: GPL-3.0-or-later
// Running the user's programs and reading a file of uses, with real scripts and files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "quorvel/store/ProgramRun.h"
#include "quorvel/store/SourceFile.h"
#include "support/Files.h"
#include "support/Hermetic.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a /bin/sh script under the hermetic home, creating its folder, and makes it
// owner-executable (0700) so runProgram can start it directly.
fs::path script(const std::string& name, const std::string& body) {
  const fs::path path = hermeticHome() / "scripts" / name;
  fs::create_directories(path.parent_path());
  writeBytes(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

// The script prints each argument in brackets. Every argv element comes back as exactly one
// unchanged word, so spaces, ';', '$HOME' and '*' are not split, run or expanded.
TEST(ProgramRun, PassesArgumentsAsTypedWithoutAShell) {
  const fs::path args = script("args", R"(printf '[%s]\n' "$@")");
  const auto result = runProgram({.argv = {args.string(), "a b", "x; touch pwned", "$HOME", "*"}});
  ASSERT_TRUE(result.succeeded()) << result.failure();
  EXPECT_EQ(result.output, "[a b]\n[x; touch pwned]\n[$HOME]\n[*]\n");
}

// The secret is set in this process before the run. If the child inherited the whole environment,
// env would print it. It is unset again right after so later tests never see it.
TEST(ProgramRun, GivesOnlyTheAllowedEnvironmentAndFeedsItsInput) {
  ::setenv("QUORVEL_TEST_SECRET", "hunter2", 1);
  const fs::path env = script("env", "cat; env");
  const auto result =
      runProgram({.argv = {env.string()}, .input = "in\n", .environment = {{"QUORVEL_POOL", "P"}}});
  ::unsetenv("QUORVEL_TEST_SECRET");
  ASSERT_TRUE(result.succeeded()) << result.failure();
  // cat copies the fed input first, so it leads the output before any env lines.
  EXPECT_TRUE(result.output.starts_with("in\n"));
  // The leading newline anchors each name at a line start. PATH and HOME are expected even though
  // only QUORVEL_POOL was passed.
  EXPECT_NE(result.output.find("\nPATH="), std::string::npos);
  EXPECT_NE(result.output.find("\nHOME="), std::string::npos);
  EXPECT_NE(result.output.find("\nQUORVEL_POOL=P\n"), std::string::npos);
  EXPECT_EQ(result.output.find("hunter2"), std::string::npos);
}

TEST(ProgramRun, EndsAProgramThatHangsWithWhatItStarted) {
  // The child it leaves behind holds the output open: the wait must not depend on it.
  const fs::path hangs = script("hangs", "sleep 60 &\nsleep 60");
  const auto started = std::chrono::steady_clock::now();
  const auto result = runProgram({.argv = {hangs.string()}, .timeLimit = 300ms});
  // 5 s is far above the 300 ms limit yet far below the 60 s sleeps, so passing shows the wait
  // ended without the background child.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(result.end, ProgramResult::End::timedOut);
  EXPECT_EQ(result.failure(300ms), "did not finish within 300 ms and was ended");
}

TEST(ProgramRun, CapsOutputAndTellsFailures) {
  // 10485760 bytes of zeros. The run still counts as a success, with output cut to exactly
  // kProgramOutputCap and flagged.
  const fs::path loud = script("loud", "head -c 10485760 /dev/zero");
  const auto capped = runProgram({.argv = {loud.string()}});
  EXPECT_TRUE(capped.succeeded()) << capped.failure();
  EXPECT_TRUE(capped.outputCapped);
  EXPECT_EQ(capped.output.size(), kProgramOutputCap);

  // The failure text joins the exit status with what the script wrote to stderr.
  const fs::path fails = script("fails", "echo 'no token' >&2; exit 3");
  EXPECT_EQ(runProgram({.argv = {fails.string()}}).failure(), "exited with status 3: no token");
  EXPECT_EQ(runProgram({.argv = {"quorvel-no-such-program"}}).failure(),
            "could not be started (no such program)");
  // Looked up on PATH when the name has no '/'.
  EXPECT_EQ(runProgram({.argv = {"printf", "%s", "x y"}}).output, "x y");
}

TEST(SourceFile, ReadsOnlyCompleteNewLinesAndStartsOverOnRotationOrTruncation) {
  const fs::path log = hermeticHome() / "uses.jsonl";
  // One good line, one bad line, then an unfinished line with no newline. Only "a" is parsed, one
  // fault is reported, and the partial line is left for later.
  writeBytes(log, "{\"id\":\"a\",\"at\":1741176000,\"units\":1}\nnot json\n{\"id\":\"b\",\"at\":1");
  SourceState state;
  auto read = readSourceFile(log, state);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->uses.size(), 1u);
  EXPECT_EQ(read->uses[0].id, "a");
  ASSERT_EQ(read->faults.size(), 1u);
  EXPECT_EQ(read->faults[0], "line 2: not a JSON object");
  // Saving device, inode and offset lets the next read resume after "a" and notice a different
  // file at the path.
  state.device = read->device;
  state.inode = read->inode;
  state.offset = read->offset;

  // The line being written is finished: only it is new.
  std::ofstream(log, std::ios::app) << "741176000,\"units\":2}\n";
  // The append finishes the partial line, so "b" is the only new use.
  read = readSourceFile(log, state);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->uses.size(), 1u);
  EXPECT_EQ(read->uses[0].id, "b");
  state.offset = read->offset;

  // Truncated in place: read from the start.
  { std::ofstream(log, std::ios::trunc) << "{\"id\":\"c\",\"at\":1741176000,\"units\":1}\n"; }
  // The state still holds an offset past the new end, yet "c" is read from byte zero.
  read = readSourceFile(log, state);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->uses.size(), 1u);
  EXPECT_EQ(read->uses[0].id, "c");
  state.offset = read->offset;

  // Rotated: another file at the path, even a longer one, is read from its start.
  fs::rename(log, log.string() + ".1");
  // 200 spaces make the new file longer than the saved offset, so its size alone cannot show it is
  // another file.
  writeBytes(log, std::string(200, ' ') + "\n{\"id\":\"d\",\"at\":1741176000,\"units\":1}\n");
  read = readSourceFile(log, state);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->uses.size(), 1u);
  EXPECT_EQ(read->uses[0].id, "d");

  // A missing path and a folder at the path each yield an error instead of uses.
  fs::remove(log);
  EXPECT_EQ(readSourceFile(log, state).error(), "there is no file at " + log.string());
  fs::create_directory(log);
  EXPECT_EQ(readSourceFile(log, state).error(), log.string() + " is not a regular file");
}

}  // namespace
}  // namespace quorvel::testing
