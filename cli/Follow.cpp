// SPDX-License-Identifier: GPL-3.0-or-later
#include "Follow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "ClockAlarm.h"
#include "Formats.h"
#include "JsonWriter.h"
#include "LabelChoice.h"
#include "Session.h"
#include "quorvel/core/Pace.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/FileWatch.h"

namespace quorvel::cli {

namespace {

using Steady = std::chrono::steady_clock;

// A save is a rename and a lock update a moment apart; one read after both.
constexpr std::chrono::milliseconds kSettle{30};
// A read that fails right after a file event may have met a writer midway: it is tried again
// this much later, a few times, before the library is called unreadable.
constexpr std::chrono::milliseconds kRetryDelay{250};
constexpr int kRetries = 3;

constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMinutesPerDay = 24 * kMinutesPerHour;

// The instant `minutes` whole minutes before `next`.
Instant minutesBefore(Instant next, std::int64_t minutes) {
  return next - Seconds(60.0 * static_cast<double>(minutes));
}

// When the menu countdown ("45m", "2h 5m", "3d") to `next`, now `minutes` rounded up, next
// reads differently: every minute below a day, then when the day count drops.
Instant menuCountdownChange(Instant next, std::int64_t minutes) {
  if (minutes >= kMinutesPerDay)
    return minutesBefore(next, minutes / kMinutesPerDay * kMinutesPerDay - 1);
  return minutesBefore(next, minutes - 1);
}

// The same for the pool manager's countdown ("45m", "1h 00m", "1d 0h"): every minute below a
// day, then every hour.
Instant managerCountdownChange(Instant next, std::int64_t minutes) {
  if (minutes >= kMinutesPerDay)
    return minutesBefore(next, minutes / kMinutesPerHour * kMinutesPerHour - 1);
  return minutesBefore(next, minutes - 1);
}

std::string render(FollowFormat format, const PoolBook& book, const LabelChoice& choice,
                   const Settings& settings, Instant at) {
  switch (format) {
    case FollowFormat::label:
      return labelLine(book, choice, at);
    case FollowFormat::waybar:
      return waybarJson(book, choice, settings, at);
    case FollowFormat::json:
      break;
  }
  return statusJson(book, choice, at);
}

std::string renderFailure(FollowFormat format, const Failure& failure) {
  switch (format) {
    case FollowFormat::label:
      return std::string(kUnreadableLabel) + "\n";
    case FollowFormat::waybar:
      return waybarError(failure.text);
    case FollowFormat::json:
      break;
  }
  JsonWriter json;
  json.beginObject().key("error").string(failure.text).endObject();
  return json.text() + "\n";
}

// The next instant after `at` that is a whole minute since the reference instant.
Instant nextWholeMinute(Instant at) {
  const double minutes = std::floor(at.reference() / 60.0) + 1.0;
  return Instant::fromReference(minutes * 60.0);
}

// The status of a follow mode whose standard output failed: a reader that went away ends it
// quietly; anything else is an error.
Outcome writeFailed(const Output& out) {
  if (out.error() == EPIPE) return Printed{};
  return std::unexpected(
      Failure{"cannot write to standard output: " + std::string(std::strerror(out.error()))});
}

}  // namespace

std::optional<Instant> nextChange(const PoolBook& book, const LabelChoice& choice, Instant at,
                                  FollowFormat format) {
  std::optional<Instant> soonest;
  const auto consider = [&](Instant when) {
    if (when.isFinite() && when > at && (!soonest || when < *soonest)) soonest = when;
  };
  const Pool* labelled = labelPool(book, choice, at);
  // The label alone shows one pool, unless which pool it shows may change.
  const bool everyPool =
      format != FollowFormat::label || choice.follows == LabelFollows::lowestShare;
  for (const Pool& pool : book.pools) {
    const bool shown = &pool == labelled;
    if (!shown && !everyPool) continue;
    const Balance balance = pool.balance(at);
    if (balance.next) {
      consider(*balance.next);
      const double minutes = std::ceil((*balance.next - at).count() / 60.0);
      if (minutes > 1 && minutes < 1e12) {
        const auto whole = static_cast<std::int64_t>(minutes);
        if (shown) consider(menuCountdownChange(*balance.next, whole));
        if (format != FollowFormat::label) consider(managerCountdownChange(*balance.next, whole));
      }
    }
    if (auto window = pool.window(at)) consider(window->end);
    consider(pool.activated);
    // An entry logged for a later instant counts from then on.
    for (const Use& use : pool.uses) consider(use.at);
    // The pace line drifts as the window goes on; it shows whole minutes.
    if (format != FollowFormat::label && pace(pool, balance, at)) consider(nextWholeMinute(at));
  }
  return soonest;
}

Outcome follow(Session& session, FollowFormat format) {
  if (session.invocation().at)
    return std::unexpected(Failure{"--follow runs at the present instant: leave out --at", 2});
  // A reader that goes away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Output& out = session.out();
  Output& err = session.err();

  std::optional<FileWatch> watch;
  if (!session.invocation().reviewSample) {
    watch.emplace(session.location());
    if (!watch->active()) {
      err.write("quorvelctl: cannot watch " + session.location().string() +
                " for changes; only the clock updates the output\n");
    }
  }
  // The label's pool as this call names it; else as the settings name it, followed as they
  // change.
  auto given = givenLabelChoice(session);
  if (!given) return std::unexpected(given.error());
  // The settings hold the label's pool, unless given, and every pool's low threshold.
  std::optional<FileWatch> settingsWatch;
  if (!session.invocation().reviewSample) {
    settingsWatch.emplace(session.settingsLocation());
    if (!settingsWatch->active()) settingsWatch.reset();
  }
  Settings settings = session.settings();
  LabelChoice choice = given->value_or(settings.label);
  ClockAlarm alarm;
  const SystemClock clock;

  auto state = session.book();
  std::optional<std::string> shown;
  std::string explained;
  std::optional<Steady::time_point> readAt;
  int retries = 0;
  for (;;) {
    const Instant now = clock.now();
    std::string line;
    std::optional<Instant> until;
    if (state) {
      line = render(format, **state, choice, settings, now);
      until = nextChange(**state, choice, now, format);
      explained.clear();
    } else {
      line = renderFailure(format, state.error());
      if (state.error().text != explained) {
        explained = state.error().text;
        err.write("quorvelctl: " + explained + "\n");
      }
    }
    if (line != shown) {
      if (!out.write(line)) return writeFailed(out);
      shown = std::move(line);
    }
    alarm.set(until);

    pollfd ready[4] = {
        {.fd = watch ? watch->descriptor() : -1, .events = POLLIN, .revents = 0},
        {.fd = alarm.descriptor(), .events = POLLIN, .revents = 0},
        // No events asked: a pipe whose reader closed reports an error all the same.
        {.fd = out.descriptor(), .events = 0, .revents = 0},
        {.fd = settingsWatch ? settingsWatch->descriptor() : -1, .events = POLLIN, .revents = 0},
    };
    int timeout = -1;
    if (readAt) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*readAt - Steady::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    if (::poll(ready, 4, timeout) < 0 && errno != EINTR) {
      return std::unexpected(
          Failure{"cannot wait for changes: " + std::string(std::strerror(errno))});
    }
    if ((ready[2].revents & (POLLERR | POLLHUP)) != 0) return Printed{};
    if ((ready[0].revents & POLLIN) != 0 && watch->takeEvents()) {
      if (!readAt) readAt = Steady::now() + kSettle;
      retries = 0;
    }
    if ((ready[1].revents & POLLIN) != 0) alarm.take();
    // The settings are written by rename under their lock: a read finds the old file or the
    // new one whole.
    if ((ready[3].revents & POLLIN) != 0 && settingsWatch->takeEvents()) {
      settings = session.rereadSettings();
      if (!*given) choice = settings.label;
    }
    if (readAt && Steady::now() >= *readAt) {
      readAt.reset();
      auto fresh = session.reread();
      if (!fresh && retries < kRetries) {
        ++retries;
        readAt = Steady::now() + kRetryDelay * retries;
      } else {
        state = std::move(fresh);
        retries = 0;
      }
    }
  }
}

}  // namespace quorvel::cli
