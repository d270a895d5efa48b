// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "ClockAlarm.h"
#include "Commands.h"
#include "Common.h"
#include "Session.h"
#include "quorvel/core/Availability.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/WholeNumber.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/FileWatch.h"

namespace quorvel::cli {

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::int64_t kMostUnits = 10'000'000;
// A save is a rename and a lock update a moment apart; one look after both.
constexpr std::chrono::milliseconds kSettle{30};
// Without a file watch (the user's watches are used up) a waiter looks again this often, so
// that units given back by an unlog are still seen.
constexpr int kUnwatchedLookMs = 5000;

// What one look at the pool found.
struct Look {
  bool passed = false;
  std::optional<Uuid> entry;  // logged when it passed with --log
  std::int64_t remaining = 0;
  std::int64_t capacity = 0;
  std::string zoneID;
  std::optional<Instant> when;  // when the units will be there
};

Look lookAt(const Pool& pool, std::int64_t need, Instant at) {
  const Balance balance = pool.balance(at);
  return {.passed = balance.remaining >= need,
          .entry = std::nullopt,
          .remaining = balance.remaining,
          .capacity = pool.capacity,
          .zoneID = pool.zoneID,
          .when = availableAt(pool, need, at)};
}

// Only reads: the library as it is now.
std::expected<Look, Failure> lookOnly(Session& session, const Uuid& id, std::int64_t need,
                                      Instant at, bool fresh) {
  auto book = fresh ? session.reread() : session.book();
  if (!book) return std::unexpected(book.error());
  const Pool* pool = (*book)->find(id);
  if (pool == nullptr) return std::unexpected(Failure{std::string(message(PoolError::unknown))});
  return lookAt(*pool, need, at);
}

// Checks and logs in one locked change, so that two guards cannot both take the last units.
// The instant is read under the lock too: one read before it could precede the entries of
// the guards that held the lock meanwhile, and the balance ignores entries after its instant.
std::expected<Look, Failure> lookAndLog(Session& session, const Uuid& id, std::int64_t need,
                                        const std::function<Instant()>& now, Instant& at) {
  Look look;
  bool shortOfUnits = false;
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    shortOfUnits = false;
    at = now();
    const Pool* pool = onDisk.find(id);
    if (pool == nullptr) return std::unexpected(PoolError::unknown);
    look = lookAt(*pool, need, at);
    if (!look.passed) {
      // Refused, so that nothing is written.
      shortOfUnits = true;
      return std::unexpected(PoolError::unknown);
    }
    auto recorded = onDisk.recordUse(id, need, at);
    if (!recorded) return std::unexpected(recorded.error());
    look.entry = *recorded;
    return {};
  });
  if (shortOfUnits) return look;
  if (!done) return std::unexpected(done.error());
  return look;
}

// "3 left; 12 available at 4:05 PM (in 1h 12m)".
std::string shortText(const Look& look, std::int64_t need, Instant at) {
  std::string text = numberText(look.remaining) + " left; ";
  if (!look.when) {
    return text + numberText(need) + " is more than the pool's capacity of " +
           numberText(look.capacity);
  }
  return text + numberText(need) + " available at " + whenText(*look.when, at, look.zoneID) +
         " (in " + menuCountdown(at, *look.when) + ")";
}

Outcome guard(Session& session) {
  const Invocation& invocation = session.invocation();
  const auto need = readWholeNumber(invocation.option("need").value_or(""));
  if (!need || *need < 1 || *need > kMostUnits) {
    return std::unexpected(Failure{"--need takes a whole number of units from 1 to 10,000,000", 2});
  }
  const bool wait = invocation.flag("wait");
  const bool logs = invocation.flag("log");
  if (wait && invocation.at)
    return std::unexpected(Failure{"--wait runs at the present instant: leave out --at", 2});

  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[0]);
  if (!id) return std::unexpected(id.error());

  std::optional<FileWatch> watch;
  if (wait && !invocation.reviewSample) {
    watch.emplace(session.location());
    if (!watch->active()) watch.reset();
  }
  ClockAlarm alarm;
  const SystemClock clock;
  bool fresh = false;
  bool told = false;
  const std::function<Instant()> now = [&] { return wait ? clock.now() : session.at(); };
  for (;;) {
    Instant at = now();
    auto look =
        logs ? lookAndLog(session, *id, *need, now, at) : lookOnly(session, *id, *need, at, fresh);
    if (!look) return std::unexpected(look.error());
    if (look->passed) {
      if (look->entry) return session.changed(look->entry->text() + "\n");
      return Printed{};
    }
    if (!wait || !look->when) return failed(shortText(*look, *need, at));
    if (!told) {
      session.err().write("quorvelctl: " + shortText(*look, *need, at) + "; waiting\n");
      told = true;
    }

    // One alarm at the instant the units are due, planned again after any change of the
    // library: an unlog may bring them sooner, another script's log later.
    alarm.set(look->when);
    std::optional<Steady::time_point> lookAgain;
    for (;;) {
      pollfd ready[2] = {
          {.fd = watch ? watch->descriptor() : -1, .events = POLLIN, .revents = 0},
          {.fd = alarm.descriptor(), .events = POLLIN, .revents = 0},
      };
      int timeout = watch ? -1 : kUnwatchedLookMs;
      if (lookAgain) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*lookAgain - Steady::now());
        timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
      }
      const int count = ::poll(ready, 2, timeout);
      if (count < 0 && errno != EINTR) {
        return std::unexpected(
            Failure{"cannot wait for the units: " + std::string(std::strerror(errno))});
      }
      if (count == 0 && !lookAgain) break;  // unwatched: time to look again
      if ((ready[0].revents & POLLIN) != 0 && watch->takeEvents() && !lookAgain)
        lookAgain = Steady::now() + kSettle;
      if ((ready[1].revents & POLLIN) != 0) {
        alarm.take();
        break;
      }
      if (lookAgain && Steady::now() >= *lookAgain) break;
    }
    fresh = true;
  }
}

}  // namespace

Command guardCommand() {
  return {.name = "guard",
          .summary = "exits 0 when N units are available now, 1 when not; --wait waits for them",
          .description =
              "For scripts: exits 0 when the pool has at least N units available at the "
              "instant, 1 when it has not (standard error says how many are left and when N "
              "will be, from the pool's returns and resets), 2 for wrong usage. --wait sleeps "
              "until they are (waking at that instant, and after any change of the library). "
              "--log records the N units when it passes, in the same locked change as the "
              "check, so that two scripts never both take the last units, and prints the "
              "entry's id.",
          .options = {{.name = "need",
                       .kind = ValueKind::units,
                       .placeholder = "UNITS",
                       .help = "the units needed",
                       .required = true},
                      {.name = "wait", .help = "wait until the units are available"},
                      {.name = "log", .help = "record the units used when the guard passes"}},
          .arguments = {{"POOL", ValueKind::pool}},
          .access = Access::changes,
          .handler = guard};
}

}  // namespace quorvel::cli
