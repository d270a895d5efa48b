// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Alerts.h"

#include <algorithm>

#include "quorvel/core/DateText.h"

namespace quorvel {

namespace {

// Worse levels rank higher.
int rank(AlertLevel level) {
  return static_cast<int>(level);
}

std::string figures(std::int64_t remaining, std::int64_t capacity) {
  return std::to_string(remaining) + " / " + std::to_string(capacity) + " left.";
}

std::string nextReturn(const Balance& balance, Instant now, std::string_view zoneID) {
  if (!balance.next) return {};
  return " Next return in " + menuCountdown(now, *balance.next) + ", at " +
         whenText(*balance.next, now, zoneID) + ".";
}

// Units the schedule brought back after `from` up to `to`.
std::int64_t returnedBetween(const Pool& pool, Instant from, Instant to) {
  std::int64_t units = 0;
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
    if (use.at > now && (!first || use.at < *first)) first = use.at;
  }
  return first;
}

}  // namespace

AlertLevel alertLevel(std::int64_t remaining, std::int64_t capacity, const LowThreshold& low) {
  if (remaining <= 0) return AlertLevel::empty;
  return isLow(low, remaining, capacity) ? AlertLevel::low : AlertLevel::ok;
}

AlertText alertText(const Alert& alert, const Pool& pool, Instant now) {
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
  return {pool.name + " has units back",
          std::to_string(alert.returned) + (alert.returned == 1 ? " unit" : " units") +
              " came back. " + figures(balance.remaining, pool.capacity)};
}

std::vector<Alert> AlertWatch::observe(const PoolBook& book, const Settings& settings,
                                       Instant now) {
  std::vector<Alert> alerts;
  note(book, settings, now, last_ ? &alerts : nullptr);
  return alerts;
}

void AlertWatch::resettle(const PoolBook& book, const Settings& settings, Instant now) {
  note(book, settings, now, nullptr);
}

void AlertWatch::note(const PoolBook& book, const Settings& settings, Instant now,
                      std::vector<Alert>* out) {
  std::unordered_map<Uuid, Seen> next;
  wake_.reset();
  const auto wakeAt = [&](std::optional<Instant> at) {
    if (at && *at > now && (!wake_ || *at < *wake_)) wake_ = at;
  };
  for (const Pool& pool : book.pools) {
    const PoolSettings own = settings.of(pool.id);
    const Balance balance = pool.balance(now);
    Seen current{.level = alertLevel(balance.remaining, pool.capacity, own.low),
                 .remaining = balance.remaining,
                 .mutedUntil = std::nullopt};
    const auto before = seen_.find(pool.id);
    if (before != seen_.end()) {
      const Seen& was = before->second;
      if (was.mutedUntil && now < *was.mutedUntil) current.mutedUntil = was.mutedUntil;
      if (out != nullptr && own.alerts && !current.mutedUntil) {
        if (current.level == AlertLevel::empty && was.level != AlertLevel::empty) {
          out->push_back({.kind = AlertKind::empty, .pool = pool.id, .returned = 0});
        } else if (current.level == AlertLevel::low && was.level == AlertLevel::ok) {
          out->push_back({.kind = AlertKind::low, .pool = pool.id, .returned = 0});
        } else if (rank(current.level) < rank(was.level) && last_ && *last_ < now) {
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
      if (current.level != AlertLevel::ok) wakeAt(balance.next);
      wakeAt(nextDatedUse(pool, now));
    }
    next.emplace(pool.id, current);
  }
  seen_ = std::move(next);
  last_ = now;
}

void AlertWatch::mute(const PoolBook& book, const Uuid& poolID, Instant now) {
  const Pool* pool = book.find(poolID);
  const auto seen = seen_.find(poolID);
  if (pool == nullptr || seen == seen_.end()) return;
  const Balance balance = pool->balance(now);
  std::optional<Instant> reset;
  if (pool->rule != ResetRule::rolling) {
    reset = balance.next;
  } else if (!balance.releases.empty()) {
    reset = balance.releases.back().at;
  }
  if (reset && *reset > now) seen->second.mutedUntil = reset;
}

bool AlertWatch::muted(const Uuid& poolID, Instant now) const {
  const auto seen = seen_.find(poolID);
  return seen != seen_.end() && seen->second.mutedUntil && now < *seen->second.mutedUntil;
}

std::optional<AlertLevel> AlertWatch::level(const Uuid& poolID) const {
  const auto seen = seen_.find(poolID);
  if (seen == seen_.end()) return std::nullopt;
  return seen->second.level;
}

}  // namespace quorvel
