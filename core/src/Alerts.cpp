// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Alerts.h"

#include <algorithm>

#include "quorvel/core/DateText.h"

namespace quorvel {

namespace {

// Worse levels rank higher.
int rank(AlertLevel level) {
  // Relies on the declaration order of AlertLevel; note compares ranks to tell when a pool got
  // better, for example empty to low or low to ok.
  return static_cast<int>(level);
}

// For example "3 / 10 left.", shared by all three alert texts.
std::string figures(std::int64_t remaining, std::int64_t capacity) {
  return std::to_string(remaining) + " / " + std::to_string(capacity) + " left.";
}

std::string nextReturn(const Balance& balance, Instant now, std::string_view zoneID) {
  // With no pending return the sentence is left out, so the text ends after the figures.
  if (!balance.next) return {};
  return " Next return in " + menuCountdown(now, *balance.next) + ", at " +
         whenText(*balance.next, now, zoneID) + ".";
}

// Units the schedule brought back after `from` up to `to`.
std::int64_t returnedBetween(const Pool& pool, Instant from, Instant to) {
  std::int64_t units = 0;
  // The releases pending at `from` come in ascending order of instant, so the first one past `to`
  // ends the sum.
  for (const Release& release : pool.balance(from).releases) {
    if (release.at > to) break;
    units += release.units;
  }
  return units;
}

// The first use dated after `now`: it counts from its instant on.
std::optional<Instant> nextDatedUse(const Pool& pool, Instant now) {
  std::optional<Instant> first;
  for (const Use& use : pool.uses) {
    // Keeps the earliest use dated after `now`; note uses it as a wake time, because the balance
    // changes when that use starts to count.
    if (use.at > now && (!first || use.at < *first)) first = use.at;
  }
  return first;
}

}  // namespace

AlertLevel alertLevel(std::int64_t remaining, std::int64_t capacity, const LowThreshold& low) {
  // An empty pool is empty whatever the low threshold says; only a pool with some units left is
  // checked against it.
  if (remaining <= 0) return AlertLevel::empty;
  return isLow(low, remaining, capacity) ? AlertLevel::low : AlertLevel::ok;
}

AlertText alertText(const Alert& alert, const Pool& pool, Instant now) {
  // Every text reads the balance at `now`, not at the time the alert was raised, so the figures
  // show the current state.
  const Balance balance = pool.balance(now);
  switch (alert.kind) {
    case AlertKind::low:
      return {pool.name + " is running low",
              figures(balance.remaining, pool.capacity) + nextReturn(balance, now, pool.zoneID)};
    case AlertKind::empty:
      return {pool.name + " is empty",
              figures(balance.remaining, pool.capacity) + nextReturn(balance, now, pool.zoneID)};
    case AlertKind::back:
      break;
  }
  // For example, returned 1 gives "1 unit came back. 4 / 10 left."
  return {pool.name + " has units back",
          std::to_string(alert.returned) + (alert.returned == 1 ? " unit" : " units") +
              " came back. " + figures(balance.remaining, pool.capacity)};
}

namespace {

// "A", "A and B", "A, B and C", "A, B, C and 2 more".
std::string namesText(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 3;
  std::string text;
  const std::size_t shown = std::min(names.size(), kNamed);
  const std::size_t more = names.size() - shown;
  for (std::size_t i = 0; i < shown; ++i) {
    // Five names give shown 3 and more 2, so "A, B, C and 2 more"; with exactly three names the
    // last separator is " and ". No names give an empty text.
    if (i > 0) text += (i + 1 == shown && more == 0) ? " and " : ", ";
    text += names[i];
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

}  // namespace

AlertText summaryText(const std::vector<Alert>& alerts, const PoolBook& book) {
  struct Group {
    AlertKind kind;
    const char* one;   // "is empty"
    const char* many;  // "are empty"
    const char* label;
    std::vector<std::string> names;
  };
  Group groups[] = {{AlertKind::empty, "is empty", "are empty", "Empty", {}},
                    {AlertKind::low, "is running low", "are running low", "Running low", {}},
                    {AlertKind::back, "has units back", "have units back", "Units back", {}}};
  // Alerts for pools the book no longer holds are dropped. Groups keep the fixed order empty, low,
  // back, whatever order the alerts come in.
  for (const Alert& alert : alerts) {
    const Pool* pool = book.find(alert.pool);
    if (pool == nullptr) continue;
    for (Group& group : groups) {
      if (group.kind == alert.kind) group.names.push_back(pool->name);
    }
  }
  std::vector<const Group*> present;
  for (const Group& group : groups) {
    if (!group.names.empty()) present.push_back(&group);
  }
  AlertText text;
  for (std::size_t i = 0; i < present.size(); ++i) {
    const Group& group = *present[i];
    const std::size_t count = group.names.size();
    // Two empty pools and one low pool give "2 pools are empty and 1 is running low"; only the
    // first group gets the word "pool" or "pools".
    if (i > 0) text.summary += i + 1 == present.size() ? " and " : ", ";
    text.summary += std::to_string(count);
    if (i == 0) text.summary += count == 1 ? " pool" : " pools";
    text.summary += ' ';
    text.summary += count == 1 ? group.one : group.many;
    if (present.size() == 1) {
      text.body = namesText(group.names);
    } else {
      // With several groups the body becomes "Empty: A, B. Running low: C"; with one group it is
      // just the names.
      if (i > 0) text.body += ". ";
      text.body += std::string(group.label) + ": " + namesText(group.names);
    }
  }
  return text;
}

std::vector<Alert> AlertWatch::observe(const PoolBook& book, const Settings& settings,
                                       Instant now) {
  std::vector<Alert> alerts;
  // On the first observation last_ is unset, so levels are only recorded and nothing already low
  // or empty is reported.
  note(book, settings, now, last_ ? &alerts : nullptr);
  return alerts;
}

void AlertWatch::resettle(const PoolBook& book, const Settings& settings, Instant now) {
  // Records the current state without reporting anything, so a change made by hand raises no
  // alert.
  note(book, settings, now, nullptr);
}

void AlertWatch::note(const PoolBook& book, const Settings& settings, Instant now,
                      std::vector<Alert>* out) {
  std::unordered_map<Uuid, Seen> next;
  wake_.reset();
  const auto wakeAt = [&](std::optional<Instant> at) {
    // Only an instant after `now` and earlier than the one already chosen replaces wake_.
    if (at && *at > now && (!wake_ || *at < *wake_)) wake_ = at;
  };
  for (const Pool& pool : book.pools) {
    const PoolSettings own = settings.of(pool.id);
    const Balance balance = pool.balance(now);
    Seen current{.level = alertLevel(balance.remaining, pool.capacity, own.low),
                 .remaining = balance.remaining,
                 .mutedUntil = std::nullopt};
    const auto before = seen_.find(pool.id);
    // After the first observation a new pool starts from "ok": it was just added or imported,
    // and whatever it already holds is news. A settings change does not note it, so that the
    // next observation still finds it new.
    if (out == nullptr && last_ && before == seen_.end()) continue;
    const Seen fresh{};
    // A pool seen before is compared with its last state. A new pool after the first observation
    // is compared with a default Seen. On the first observation `was` is null, so nothing is
    // carried over.
    const Seen* was = before != seen_.end() ? &before->second : (last_ ? &fresh : nullptr);
    if (was != nullptr) {
      // A mute lasts only until its instant, and then it is dropped.
      if (was->mutedUntil && now < *was->mutedUntil) current.mutedUntil = was->mutedUntil;
      if (current.level != AlertLevel::ok) current.announced = was->announced;
      if (out != nullptr && own.alerts && !current.mutedUntil) {
        // Entering empty from low or ok alerts. Low alerts only when coming from ok, so empty to
        // low can only be a "back" alert.
        if (current.level == AlertLevel::empty && was->level != AlertLevel::empty) {
          out->push_back({.kind = AlertKind::empty, .pool = pool.id, .returned = 0});
          current.announced = true;
        } else if (current.level == AlertLevel::low && was->level == AlertLevel::ok) {
          out->push_back({.kind = AlertKind::low, .pool = pool.id, .returned = 0});
          current.announced = true;
        } else if (rank(current.level) < rank(was->level) && was->announced && *last_ < now) {
          // Better off, and the schedule brought units back meanwhile: not a use removed.
          // A pool used beyond its capacity gets back no more than it now has.
          const std::int64_t returned =
              std::min(returnedBetween(pool, *last_, now), balance.remaining);
          if (returned > 0) {
            out->push_back({.kind = AlertKind::back, .pool = pool.id, .returned = returned});
          }
        }
      }
    }
    if (own.alerts) {
      // Pending returns matter only while the pool is low or empty, but dated uses always do.
      if (current.level != AlertLevel::ok) wakeAt(balance.next);
      wakeAt(nextDatedUse(pool, now));
    }
    next.emplace(pool.id, current);
  }
  // The map is replaced whole: pools no longer in the book drop out, and new pools skipped during
  // a resettle stay unrecorded.
  seen_ = std::move(next);
  last_ = now;
}

void AlertWatch::mute(const PoolBook& book, const Uuid& poolID, Instant now) {
  const Pool* pool = book.find(poolID);
  const auto seen = seen_.find(poolID);
  if (pool == nullptr || seen == seen_.end()) return;
  const Balance balance = pool->balance(now);
  std::optional<Instant> reset;
  // A windowed pool is muted until its window ends. A rolling pool is muted until its last pending
  // release, when every used unit is back.
  if (pool->rule != ResetRule::rolling) {
    reset = balance.next;
  } else if (!balance.releases.empty()) {
    reset = balance.releases.back().at;
  }
  // A mute instant that is missing or not in the future leaves any earlier mute in place.
  if (reset && *reset > now) seen->second.mutedUntil = reset;
}

bool AlertWatch::muted(const Uuid& poolID, Instant now) const {
  const auto seen = seen_.find(poolID);
  return seen != seen_.end() && seen->second.mutedUntil && now < *seen->second.mutedUntil;
}

std::optional<AlertLevel> AlertWatch::level(const Uuid& poolID) const {
  const auto seen = seen_.find(poolID);
  // Null for pools that no observation has recorded yet.
  if (seen == seen_.end()) return std::nullopt;
  return seen->second.level;
}

}  // namespace quorvel
