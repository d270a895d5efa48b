// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// When to tell the user about a pool: it runs low, it empties, or units come back to it. The
// decisions and their texts, free of any notification service, so that they can be checked
// instant by instant.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

// How much of a pool is left, measured against its own low threshold.
enum class AlertLevel { ok, low, empty };

AlertLevel alertLevel(std::int64_t remaining, std::int64_t capacity, const LowThreshold& low);

enum class AlertKind {
  low,    // fell to or below its threshold from above it
  empty,  // reached 0
  back,   // units returned to a pool announced low or empty, and it is better off for them
};

struct Alert {
  AlertKind kind = AlertKind::low;
  Uuid pool;
  std::int64_t returned = 0;  // units that came back (`back` only)

  friend bool operator==(const Alert&, const Alert&) = default;
};

// A notification's two parts: a summary that names the pool, and a body with the figures.
struct AlertText {
  std::string summary;
  std::string body;

  // Both as one line: "Studio credits is running low: 9 / 60 left. Next return in 1h 12m,
  // at 3:55 PM."
  std::string line() const { return summary + ": " + body; }
  friend bool operator==(const AlertText&, const AlertText&) = default;
};

// The text of `alert` about `pool` (the pool as it is now) at `now`, times in the pool's zone:
//   low    "Studio credits is running low" / "9 / 60 left. Next return in 1h 12m, at 3:55 PM."
//   empty  "Studio credits is empty" / "0 / 60 left. Next return in 1h 12m, at 3:55 PM."
//   back   "Studio credits has units back" / "12 units came back. 21 / 60 left."
// A return on another day is given with its date: "…, at Mar 6, 2025 · 9:10 AM."
AlertText alertText(const Alert& alert, const Pool& pool, Instant now);

// The text of one notification that stands for many alerts given at once, the pools named in
// the order of `alerts` (three at most per kind), the worst kind first:
//   "5 pools are running low" / "Studio, Render, Batch and 2 more"
//   "2 pools are empty and 3 are running low" / "Empty: Studio and Render. Running low: A, B
//   and C"
// An alert whose pool is not in `book` is left out.
AlertText summaryText(const std::vector<Alert>& alerts, const PoolBook& book);

// Watches the pools of a book from one observation to the next and decides which alerts to
// give: once per crossing, never for what it found at the first observation. A pool that
// appears later starts from "ok", so one added and logged below its threshold in one go is
// announced. Units coming back are announced only to a pool whose fall was announced.
//
//   observe(book, settings, 9:00)   first sight: Studio 30 / 60 left, ok         → nothing
//   (a use of 21 is logged)
//   observe(book, settings, 9:05)   9 left: ok → low                            → low
//   (a use of 1 is logged)
//   observe(book, settings, 9:20)   8 left: still low                           → nothing
//   observe(book, settings, 11:00)  the wake instant: 12 came back, 20 left, ok → back (12)
//
// An observation happens whenever the book changes and at `wake()`, the next instant at which
// time alone can change a pool's level: a return due to a low or empty pool with alerts on, or
// a use dated ahead coming into force. Nothing needs checking in between.
class AlertWatch {
 public:
  // Compares the book at `now` with the last observation and gives the alerts, in book order.
  // Every pool at the first observation is only noted.
  // Alerts of a pool whose alerts are off, or that is muted, are not given, but its level is
  // followed all the same, so that switching alerts on announces nothing already past.
  std::vector<Alert> observe(const PoolBook& book, const Settings& settings, Instant now);

  // The settings changed (a threshold, alerts on or off): levels are measured again without
  // announcing anything, since the user made the change.
  void resettle(const PoolBook& book, const Settings& settings, Instant now);

  // Silences `poolID` until its next reset, as of `now`: the end of its window, or for a
  // rolling pool the return of the last unit in use. The first observation at or after that
  // instant speaks again.
  void mute(const PoolBook& book, const Uuid& poolID, Instant now);
  bool muted(const Uuid& poolID, Instant now) const;

  // The level at the last observation; nothing for a pool not seen yet.
  std::optional<AlertLevel> level(const Uuid& poolID) const;

  // The next instant worth an observation, as of the last one; nothing when only a change of
  // the book can bring an alert.
  std::optional<Instant> wake() const { return wake_; }

 private:
  struct Seen {
    AlertLevel level = AlertLevel::ok;
    std::int64_t remaining = 0;
    std::optional<Instant> mutedUntil;
    // A fall to low or empty was announced, and the pool has not been ok since.
    bool announced = false;
  };

  void note(const PoolBook& book, const Settings& settings, Instant now, std::vector<Alert>* out);

  std::unordered_map<Uuid, Seen> seen_;
  std::optional<Instant> last_;
  std::optional<Instant> wake_;
};

}  // namespace quorvel
