// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ctl.h"
#include "quorvel/store/Clock.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr const char* kAt = "2025-03-05T06:00:00Z";  // 07:00 in Berlin
constexpr double kT = 762847200.0;
constexpr const char* kUuid =
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\n";

// Each call draws a fresh random id, so two uses built with the same arguments never collide.
Use use(double at, std::int64_t units) {
  return Use{.id = Uuid::random(), .at = Instant::fromReference(at), .units = units};
}

// Every pool built here has the same fixed id and the name "Studio", so a pool saved later
// replaces the one from SetUp instead of joining it as a second pool.
Pool poolOf(std::int64_t capacity, std::vector<Use> uses) {
  return Pool{.id = id("11111111-1111-4111-8111-111111111111"),
              .name = "Studio",
              .capacity = capacity,
              .rule = ResetRule::rolling,
              .zoneID = "Europe/Berlin",
              .activated = Instant::fromReference(kT - 86400),
              .uses = std::move(uses)};
}

class GuardTest : public ::testing::Test {
 protected:
  // The timings imply a five-hour rolling window: the use at kT minus 4h returns at kT plus 1h,
  // which is 07:00 UTC and 08:00 in Berlin. WaitWakesAtTheReturn relies on the same 18,000
  // seconds.
  void SetUp() override {
    // 3 of 10 left at kAt: 4 units return at 08:00 Berlin time, 3 at 11:00.
    save(poolOf(10, {use(kT - 4 * 3600, 4), use(kT - 3600, 3)}));
  }
  void save(const Pool& pool) { ASSERT_TRUE(PoolBook{.pools = {pool}}.save(library)); }
  // Every call is pinned to kAt, so the answers do not depend on the wall clock; --wait refuses
  // such a call, which is why live() exists.
  CtlResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--library", library.string(), "--at", kAt});
    return ctl(args);
  }
  // Leaves out --at so the process reads the real clock. This is the only way to exercise --wait,
  // which rejects a fixed instant.
  std::vector<std::string> live(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", library.string()});
    return args;
  }
  std::size_t entries() const {
    auto book = PoolBook::load(library);
    // Reports 0 rather than failing when the library cannot be loaded or holds no pool.
    return book && !book->pools.empty() ? book->pools.front().uses.size() : 0;
  }

  // It must stay declared before library, because members are initialised in declaration order and
  // library's initialiser calls folder.path().
  Folder folder;
  std::filesystem::path library = folder.path() / "pools-v1.json";
};

struct GuardCase {
  std::string name;
  std::vector<std::string> args;
  // 0 means the units are there, 1 means they are not (yet or ever), 2 means a usage error.
  int status;
  std::string err;  // a regular expression
};

class GuardAnswerTest : public GuardTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardAnswerTest, ExitsWithTheAnswerAndChangesNothing) {
  // The raw bytes are compared afterwards: a guard that does not pass, even with --log, must leave
  // the file byte-for-byte as it was.
  const std::string before = readBytes(library);
  std::vector<std::string> args{"guard", "Studio"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto result = run(args);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, MatchesRegex(GetParam().err));
  EXPECT_EQ(readBytes(library), before);
}

// Worked values: 3 of 10 are left, so need 3 passes. Need 7 waits for the 4 units returning at
// 08:00 (3+4=7), and need 8 waits until 11:00 (3+4+3=10). Need 11 can never fit a capacity of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardAnswerTest,
    ::testing::Values(
        GuardCase{"Enough", {"--need", "3"}, 0, ""},
        GuardCase{"FirstReturn",
                  {"--need", "7"},
                  1,
                  "quorvelctl: 3 left; 7 available at 8:00 AM \\(in 1h 0m\\)\n"},
        GuardCase{"SecondReturn",
                  {"--need", "8"},
                  1,
                  "quorvelctl: 3 left; 8 available at 11:00 AM \\(in 4h 0m\\)\n"},
        GuardCase{"ShortWithLogLogsNothing",
                  {"--need", "4", "--log"},
                  1,
                  "quorvelctl: 3 left; 4 available at 8:00 AM \\(in 1h 0m\\)\n"},
        GuardCase{"WaitAtAnInstant",
                  {"--need", "11", "--wait"},
                  2,
                  "quorvelctl: --wait runs at the present instant: leave out --at\n.*"},
        GuardCase{"NeverEnough",
                  {"--need", "11"},
                  1,
                  "quorvelctl: 3 left; 11 is more than the pool's capacity of 10\n"},
        GuardCase{"NeedZero", {"--need", "0"}, 2, "quorvelctl: --need takes a whole number.*"},
        GuardCase{"NeedNotANumber", {"--need", "ten"}, 2, "quorvelctl: \"ten\" is not a whole.*"},
        GuardCase{"NeedMissing", {}, 2, "quorvelctl: guard needs --need UNITS\n.*"},
        GuardCase{"OptionOfAnotherCommand",
                  {"--need", "1", "--pool", "x"},
                  2,
                  "quorvelctl: unknown option.*"}),
    [](const auto& row) { return row.param.name; });

TEST_F(GuardTest, LogRecordsTheUnitsWhenItPasses) {
  const auto result = run({"guard", "Studio", "--need", "3", "--log"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A passing --log prints only the new entry's uuid, one per line, and that is how the stress
  // test below tells passes apart.
  EXPECT_THAT(result.out, MatchesRegex(kUuid));
  const auto book = PoolBook::load(library);
  ASSERT_TRUE(book);
  const Use& logged = book->pools.front().uses.back();
  EXPECT_EQ(logged.id.text() + "\n", result.out);
  EXPECT_EQ(logged.units, 3);
  // The entry is stamped at the --at instant, not at the moment the process ran.
  EXPECT_EQ(logged.at, Instant::fromReference(kT));
  // Now none are left.
  EXPECT_EQ(run({"guard", "Studio", "--need", "1"}).status, 1);
}

TEST_F(GuardTest, WaitWakesAtTheReturn) {
  // Both units come back two seconds from now.
  const Instant now = SystemClock().now();
  const Instant back = now + Seconds(2.0);
  // One use of 2 units placed exactly one window before `back` empties a pool of capacity 2 now
  // and hands both units back at `back`.
  save(poolOf(2, {use((back - Seconds(18'000.0)).reference(), 2)}));
  auto waiter = startCtl(live({"guard", "Studio", "--need", "2", "--wait"}));
  // Half a second in, the waiter must still be running. This shows it blocks rather than exiting
  // with status 1.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(waiter.running());
  const auto result = waiter.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  // Passing no earlier than `back` shows that it woke at the return and not at some arbitrary
  // moment before it.
  EXPECT_GE(SystemClock().now(), back);
  EXPECT_THAT(result.err, HasSubstr("0 left; 2 available at"));
  EXPECT_THAT(result.err, HasSubstr("; waiting\n"));
}

// Waits until `count` of `guards` have ended, or a few seconds.
std::size_t endedOf(std::vector<std::unique_ptr<Started>>& guards, std::size_t count) {
  // The deadline only bounds a broken run. Reaching it still returns a count, and the caller's
  // equality check then fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    std::size_t ended = 0;
    for (auto& guard : guards) ended += guard->running() ? 0 : 1;
    if (ended >= count || std::chrono::steady_clock::now() > deadline) {
      // Long enough for one that should not have passed to show that it did.
      std::this_thread::sleep_for(500ms);
      ended = 0;
      for (auto& guard : guards) ended += guard->running() ? 0 : 1;
      return ended;
    }
    std::this_thread::sleep_for(20ms);
  }
}

TEST_F(GuardTest, TwentyScriptsShareFiveUnitsAndAnUnlogWakesOne) {
  save(poolOf(5, {}));
  std::vector<std::unique_ptr<Started>> guards;
  // All twenty start at once against 5 units, each needing 1 with --wait --log. Exactly five may
  // pass, and each pass must be logged by the process that passed.
  for (int i = 0; i < 20; ++i) {
    guards.push_back(std::make_unique<Started>(
        QUORVELCTL_PATH, live({"guard", "Studio", "--need", "1", "--wait", "--log"})));
  }
  EXPECT_EQ(endedOf(guards, 5), 5u);
  // Five passes must leave exactly five entries: no guard passed without logging and none logged
  // twice.
  EXPECT_EQ(entries(), 5u);

  // One unit given back: exactly one waiter takes it.
  const auto book = PoolBook::load(library);
  ASSERT_TRUE(book);
  // Removing the oldest entry frees one unit. The waiters must notice the library change without
  // being restarted.
  const auto unlog = ctl(live({"unlog", "Studio", book->pools.front().uses.front().id.text()}));
  ASSERT_EQ(unlog.status, 0) << unlog.err;
  EXPECT_EQ(endedOf(guards, 6), 6u);
  // The sixth pass logs its own entry in place of the one removed, so the count is back at 5.
  EXPECT_EQ(entries(), 5u);

  std::size_t passed = 0;
  for (auto& guard : guards) {
    // Whether it had ended is taken before the kill, because SIGTERM also ends the guards still
    // waiting and they must not count as passes.
    const bool ended = !guard->running();
    guard->kill(SIGTERM);
    const auto result = guard->finish();
    // Guards that were killed while waiting have no meaningful status or output to check.
    if (!ended) continue;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex(kUuid));
    ++passed;
  }
  EXPECT_EQ(passed, 6u);
}

}  // namespace
}  // namespace quorvel::testing
