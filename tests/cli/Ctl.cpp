#include "Ctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::testing {

namespace {

std::filesystem::path scratch(std::string_view tag) {
  static std::atomic<int> counter{0};
  return std::filesystem::path(::getenv("HOME")) /
         (std::string(tag) + "-" + std::to_string(counter++));
}

}  // namespace

CtlResult ctl(const std::vector<std::string>& args) {
  const auto outPath = scratch("out");
  const auto errPath = scratch("err");
  std::vector<std::string> storage{QUORVELCTL_PATH};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& each : storage) argv.push_back(each.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  CtlResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readBytes(outPath);
  result.err = readBytes(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}

Uuid id(std::string_view text) {
  auto parsed = Uuid::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Uuid{});
}

}  // namespace quorvel::testing
