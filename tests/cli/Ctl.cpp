// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The POSIX process environment, handed to each spawned program so it runs with the test's own
// variables.
extern char** environ;

namespace quorvel::testing {

namespace {

// Scratch files go under HOME and get a process-wide counter suffix; the atomic counter keeps
// names distinct even across concurrent calls.
std::filesystem::path scratch(std::string_view tag) {
  static std::atomic<int> counter{0};
  return std::filesystem::path(::getenv("HOME")) /
         (std::string(tag) + "-" + std::to_string(counter++));
}

// Every document status --json and --waybar printed in this program, a line each after its
// kind, for the schema check at the end.
std::string& keptDocuments() {
  // Function-local static, so it exists before the first test keeps a document and lasts until
  // TearDown reads it.
  static std::string lines;
  return lines;
}

// Checks the kept documents against the installed schema once all tests have run: a
// front-end relies on the schema, and each test's document is one more case of it.
class SchemaCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    if (keptDocuments().empty()) return;
    const auto file = scratch("status-documents");
    writeBytes(file, keptDocuments());
    // Runs the schema checker once on the file of all kept documents; any non-zero exit fails the
    // run with the checker's error text.
    auto result = Started(QUORVEL_SCHEMA_CHECK, {QUORVEL_STATUS_SCHEMA, file.string()}).finish();
    EXPECT_EQ(result.status, 0) << "status documents against " << QUORVEL_STATUS_SCHEMA << ":\n"
                                << result.err;
  }
};

// Registered during static initialisation so gtest runs TearDown after every test; gtest takes
// ownership of the environment.
[[maybe_unused]] const auto* const kSchemaCheck =
    ::testing::AddGlobalTestEnvironment(new SchemaCheck);

}  // namespace

void keepStatusDocuments(const std::vector<std::string>& args, std::string_view out) {
  const auto given = [&](std::string_view word) {
    return std::ranges::find(args, word) != args.end();
  };
  // Only status runs that print documents count; help output is not a document.
  if (!given("status") || given("--help") || given("-h")) return;
  const std::string_view kind = given("--json") ? "json" : given("--waybar") ? "waybar" : "";
  if (kind.empty()) return;
  // Splits `out` into lines and keeps each non-empty one under its kind. For "a\n\nb" the kept
  // lines are "a" and "b". The min() calls keep the last line, which has no line break, and stop
  // remove_prefix at the end.
  while (!out.empty()) {
    const auto end = std::min(out.find('\n'), out.size());
    if (end > 0)
      keptDocuments() += std::string(kind) + "\t" + std::string(out.substr(0, end)) + "\n";
    out.remove_prefix(std::min(end + 1, out.size()));
  }
}

Started::Started(const std::string& program, const std::vector<std::string>& args)
    : args_(args), out_(scratch("out")), err_(scratch("err")) {
  // The strings stay in `storage` for the whole spawn call, because argv holds pointers into them.
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& each : storage) argv.push_back(each.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawnp searches PATH. When the spawn fails, pid_ stays -1 and finish() returns a result
  // with status -1 and empty output.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Started::~Started() {
  finish();
}

CtlResult Started::finish() {
  CtlResult result;
  // A second call, or one after a failed spawn, returns the default result.
  if (pid_ < 0) return result;
  int status = 0;
  // A status that running() already reaped is used, because waiting again on that pid would fail.
  if (ended_)
    status = *ended_;
  else
    ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A program ended by a signal reports 128 plus the signal number, as a shell does.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readBytes(out_);
  result.err = readBytes(err_);
  keepStatusDocuments(args_, result.out);
  std::filesystem::remove(out_);
  std::filesystem::remove(err_);
  return result;
}

bool Started::running() {
  if (pid_ < 0 || ended_) return false;
  int status = 0;
  // WNOHANG returns at once; only a return equal to pid_ means the program ended, and its status
  // is kept for finish().
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ended_ = status;
  return false;
}

void Started::kill(int signal) {
  // Only signals a program not yet reaped, so a stale pid is never signalled.
  if (running()) ::kill(pid_, signal);
}

CtlResult ctl(const std::vector<std::string>& args) {
  return startCtl(args).finish();
}

Uuid id(std::string_view text) {
  auto parsed = Uuid::parse(text);
  // A bad id text fails the test but still returns a default Uuid, so the test keeps running.
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Uuid{});
}

}  // namespace quorvel::testing
