// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Ctl.h"
#include "quorvel/store/Clock.h"

// The POSIX process environment, passed to the follower so it sees the test's variables.
extern char** environ;

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// quorvelctl in a follow mode, its standard output on a pipe read line by line, as a bar
// reads it.
class Follower {
 public:
  // If the pipe cannot be made the follower never starts, and both pid_ and out_ stay -1.
  explicit Follower(std::vector<std::string> args, const std::filesystem::path& errFile)
      : args_(args) {
    int out[2];
    // O_CLOEXEC keeps the pipe's ends out of the child; the dup2 onto standard output gives the
    // child a copy without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> storage{QUORVELCTL_PATH};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& each : storage) argv.push_back(each.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn takes QUORVELCTL_PATH as a path with no PATH search.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Follower() {
    // The pipe is closed before the kill, and the child is reaped so it does not linger.
    closeReader();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The next line within `wait`, without its line break; nothing when none came.
  std::optional<std::string> line(std::chrono::milliseconds wait = 3000ms) {
    // One deadline covers every read, so several partial chunks cannot stretch the wait beyond
    // `wait`.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // A complete line already buffered is returned before reading again; bytes after it stay in
      // buffer_ for the next call.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Status documents seen here also go to the schema check at the end of the test program.
        keepStatusDocuments(args_, text);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
      // A timeout, a poll error or an expired deadline all give no line.
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1)
        return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      // End of file or a read error means no more lines will come.
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Once closed, the child's next write to standard output finds no reader; the test that closes
  // it expects a quiet exit with status 0.
  void closeReader() {
    if (out_ != -1) ::close(out_);
    out_ = -1;
  }

  // The exit status once the process ended within `wait`; nothing while it runs.
  std::optional<int> ended(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polls every 10 ms until the deadline; once reaped, pid_ is -1 so the destructor sends no
    // kill.
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A signal death reads as 128 plus the signal, matching Started::finish.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  void signal(int number) { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> args_;
  int out_ = -1;
  std::string buffer_;
};

class FollowTest : public ::testing::Test {
 protected:
  // No --at is added, because --follow refuses an instant of its own.
  Follower follow(std::vector<std::string> args) {
    args.insert(args.begin(), {"--library", library.string()});
    return Follower(args, errFile);
  }
  CtlResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--library", library.string()});
    return ctl(args);
  }
  void addPool() {
    // "--at now" appears after the command word here, and the pool starts full at 60.
    ASSERT_EQ(run({"add", "--name", "Studio", "--capacity", "60", "--rule", "rolling", "--zone",
                   "UTC", "--at", "now"})
                  .status,
              0);
  }
  std::string errors() const { return readBytes(errFile); }

  Folder folder;
  // The library sits in its own folder so tests can remove that folder or start before it exists.
  std::filesystem::path library = folder.path() / "Quorvel" / "pools-v1.json";
  std::filesystem::path errFile = folder.path() / "follow.err";
};

// What another writer does to the file, and the label that follows.
struct FileCase {
  const char* name;
  std::function<void(const std::filesystem::path& library)> act;
  const char* label;
};

class FollowFileTest : public FollowTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FollowFileTest, PrintsAtOnceThenFollowsEveryWriter) {
  addPool();
  auto follower = follow({"label", "--follow"});
  // The first line comes at once, before any change.
  EXPECT_EQ(follower.line(), "◷ 60 left");
  const auto before = std::chrono::steady_clock::now();
  GetParam().act(library);
  EXPECT_EQ(follower.line(), GetParam().label);
  // Soon after the writer's exit, on a busy machine too; a library gone for good is first
  // waited for, up to a second, in case it comes back.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_EQ(errors(), "");
}

// Takes 10 of the 60 units; the label expects 50 left and 5h 0m, and the test with returning units
// shows that a rolling use returns 18000 s (5 h) after it was logged.
const auto loggedTen = [](const std::filesystem::path& library) {
  ASSERT_EQ(ctl({"--library", library.string(), "log", "10"}).status, 0);
};

INSTANTIATE_TEST_SUITE_P(
    Changes, FollowFileTest,
    ::testing::Values(
        FileCase{"LoggedByAnotherProcess", loggedTen, "◷ 50 · 5h 0m"},
        FileCase{"ReplacedByRename",
                 [](const auto& library) {
                   // The replacement file holds no pools, so the label falls back to the bare
                   // name.
                   writeBytes(library.parent_path() / "elsewhere.json",
                              R"({"pools":[],"version":1})");
                   std::filesystem::rename(library.parent_path() / "elsewhere.json", library);
                 },
                 "◷ Quorvel"},
        // Missing for a moment, as while a sync tool swaps versions: never shown as empty.
        FileCase{"DeletedAndMadeAgain",
                 [](const auto& library) {
                   // The old bytes are put back after 300 ms and then a log follows; the label
                   // must show only the result of that log.
                   const std::string bytes = readBytes(library);
                   std::filesystem::remove(library);
                   std::this_thread::sleep_for(300ms);
                   writeBytes(library, bytes);
                   ASSERT_EQ(ctl({"--library", library.string(), "log", "10"}).status, 0);
                 },
                 "◷ 50 · 5h 0m"},
        FileCase{"FolderRemoved",
                 [](const auto& library) { std::filesystem::remove_all(library.parent_path()); },
                 "◷ Quorvel"}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(FollowTest, AFolderNotYetMadeIsWatchedUntilItIs) {
  auto follower = follow({"label", "--follow"});
  // With no folder yet the label shows the bare name and keeps watching.
  EXPECT_EQ(follower.line(), "◷ Quorvel");
  addPool();
  EXPECT_EQ(follower.line(), "◷ 60 left");
}

TEST_F(FollowTest, NothingIsPrintedWhenNothingChanged) {
  addPool();
  auto follower = follow({"status", "--waybar", "--follow"});
  ASSERT_TRUE(follower.line());
  // Another file in the folder, and the library rewritten with the same pools.
  writeBytes(library.parent_path() / "notes.txt", "x");
  const std::string bytes = readBytes(library);
  writeBytes(library.parent_path() / "copy.json", bytes);
  std::filesystem::rename(library.parent_path() / "copy.json", library);
  // Neither the unrelated file nor the rewrite with the same pools may produce a line within 1.5
  // s.
  EXPECT_EQ(follower.line(1500ms), std::nullopt);
}

TEST_F(FollowTest, AnUnreadableLibraryIsOneErrorLineUntilRepaired) {
  addPool();
  const std::string good = readBytes(library);
  auto label = follow({"label", "--follow"});
  // Two followers of different modes watch the same file at once.
  auto bar = follow({"status", "--waybar", "--follow"});
  EXPECT_EQ(label.line(), "◷ 60 left");
  ASSERT_TRUE(bar.line());

  // A version the program does not read: the label shows "!", the bar gets an error document, and
  // the error goes to standard error once.
  writeBytes(library, R"({"pools":[],"version":2})");
  EXPECT_EQ(label.line(5s), "◷ !");
  const auto error = bar.line(5s);
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, StartsWith(R"({"class":"error","percentage":0,"text":"◷ !","tooltip":"The )"
                                 R"(saved pool library could not be read. This pool library uses )"
                                 R"(a different version.\nLibrary file: )"));
  EXPECT_THAT(errors(), StartsWith("quorvelctl: The saved pool library could not be read."));

  // Putting the good bytes back recovers both followers without a restart.
  writeBytes(library, good);
  EXPECT_EQ(label.line(5s), "◷ 60 left");
  EXPECT_THAT(bar.line(5s), ::testing::Optional(StartsWith(R"({"class":"ok")")));
}

TEST_F(FollowTest, TheTextChangesByItselfWhenUnitsReturn) {
  addPool();
  // Five units that return two seconds from now.
  const double returns = SystemClock().now().unix() + 2.0;
  ASSERT_EQ(run({"--at", std::to_string(returns - 18000.0), "log", "5"}).status, 0);
  auto follower = follow({"status", "--json", "--follow"});
  // With about two seconds left the wait is shown as 1m.
  EXPECT_THAT(follower.line(), ::testing::Optional(StartsWith(R"({"label":"55 · 1m")")));
  EXPECT_THAT(follower.line(5s), ::testing::Optional(StartsWith(R"({"label":"60 left")")));
  // After the return nothing more changes, so no further line comes.
  EXPECT_EQ(follower.line(1s), std::nullopt);
}

TEST_F(FollowTest, TheLabelFollowsTheSavedChoiceAsItChanges) {
  addPool();
  ASSERT_EQ(run({"add", "--name", "Second", "--capacity", "60", "--rule", "rolling", "--zone",
                 "UTC", "--at", "now"})
                .status,
            0);
  // The second pool keeps 10 of 60, so --lowest picks it.
  ASSERT_EQ(run({"log", "--pool", "Second", "50"}).status, 0);
  auto label = follow({"label", "--follow"});
  auto chosen = follow({"label", "--follow", "--first"});
  EXPECT_EQ(label.line(), "◷ 60 left");
  EXPECT_EQ(chosen.line(), "◷ 60 left");
  // Saving the choice changes the follower that has no flag of its own.
  ASSERT_EQ(run({"label", "--lowest", "--save"}).status, 0);
  EXPECT_THAT(label.line(), ::testing::Optional(StartsWith("◷ 10 · ")));
  ASSERT_EQ(run({"label", "--first", "--save"}).status, 0);
  EXPECT_EQ(label.line(), "◷ 60 left");
  // A choice made for the call stands whatever the settings say.
  EXPECT_EQ(chosen.line(500ms), std::nullopt);
}

TEST_F(FollowTest, EndsQuietlyWhenTheReaderGoesAway) {
  auto follower = follow({"label", "--follow"});
  ASSERT_TRUE(follower.line());
  follower.closeReader();
  EXPECT_EQ(follower.ended(3s), 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(FollowTest, EndsAtOnceOnTermAndInterrupt) {
  for (const int number : {SIGTERM, SIGINT}) {
    auto follower = follow({"label", "--follow"});
    ASSERT_TRUE(follower.line());
    follower.signal(number);
    // Each signal ends the follower within a second, reported as 128 plus the signal number.
    EXPECT_EQ(follower.ended(1s), 128 + number);
  }
}

TEST_F(FollowTest, AnInstantOfItsOwnIsWrongUsage) {
  // An --at of its own with --follow is wrong usage (status 2); plain status --follow also gives
  // 2.
  const auto result = run({"--at", "now", "label", "--follow"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, StartsWith("quorvelctl: --follow runs at the present instant"));
  EXPECT_EQ(run({"status", "--follow"}).status, 2);
}

}  // namespace
}  // namespace quorvel::testing
