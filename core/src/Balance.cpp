// SPDX-License-Identifier: GPL-3.0-or-later
// The balance of a pool at one instant.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "UnitsWithin.h"
#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

// Unit sums saturate rather than overflow; validated pools never come near the limit.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t remainingOf(std::int64_t capacity, std::int64_t used) {
  if (used >= capacity) return 0;
  std::int64_t left = 0;
  if (__builtin_sub_overflow(capacity, used, &left))
    return std::numeric_limits<std::int64_t>::max();
  return left;
}

Balance rollingBalance(const Pool& pool, Instant now) {
  const Instant cutoff = now - kRollingSpan;
  Balance balance;
  std::vector<Release>& releases = balance.releases;
  for (const Use& use : pool.uses) {
    if (cutoff < use.at && use.at <= now) releases.push_back({use.at + kRollingSpan, use.units});
  }
  // Entries are usually recorded in order; sorting is then only a check.
  const auto byInstant = [](const Release& a, const Release& b) { return a.at < b.at; };
  if (!std::is_sorted(releases.begin(), releases.end(), byInstant)) {
    std::sort(releases.begin(), releases.end(), byInstant);
  }
  // Entries taken at the very same instant return together.
  auto merged = releases.begin();
  for (auto it = releases.begin(); it != releases.end(); ++it) {
    if (merged != releases.begin() && (merged - 1)->at == it->at) {
      (merged - 1)->units = plus((merged - 1)->units, it->units);
    } else {
      *merged++ = *it;
    }
  }
  releases.erase(merged, releases.end());

  for (const Release& release : releases) balance.used = plus(balance.used, release.units);
  balance.remaining = remainingOf(pool.capacity, balance.used);
  if (!releases.empty()) balance.next = releases.front().at;
  return balance;
}

Balance windowBalance(const Pool& pool, Instant now) {
  Balance balance;
  const std::optional<Window> window = pool.window(now);
  if (!window) {
    balance.remaining = remainingOf(pool.capacity, 0);
    return balance;
  }
  // An entry counts when start <= at < end and at <= now, so up to the last double
  // before the end.
  const double end = window->end.reference();
  const double last = std::min(now.reference(), std::nextafter(end, -HUGE_VAL));
  const std::int64_t used = detail::unitsWithin(pool.uses, window->start.reference(), last);
  balance.used = used;
  balance.remaining = remainingOf(pool.capacity, used);
  balance.next = window->end;
  if (used >= 1) balance.releases.push_back({window->end, used});
  return balance;
}

}  // namespace

Balance Pool::balance(Instant now) const {
  return rule == ResetRule::rolling ? rollingBalance(*this, now) : windowBalance(*this, now);
}

}  // namespace quorvel
