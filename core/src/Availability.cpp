// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Availability.h"

namespace quorvel {

namespace {

// Each step lands on a return; a validated pool needs few. This only bounds a pathological
// book (thousands of entries dated in the future).
constexpr int kMaxSteps = 100'000;

}  // namespace

std::optional<Instant> availableAt(const Pool& pool, std::int64_t units, Instant now) {
  if (units > pool.capacity) return std::nullopt;
  Instant at = now;
  for (int step = 0; step < kMaxSteps; ++step) {
    const Balance balance = pool.balance(at);
    if (balance.remaining >= units) return at;
    // The pending returns say when enough would be back; an entry dated after `at` may take
    // some again, which the balance at that instant shows.
    std::optional<Instant> candidate = balance.next;
    std::int64_t stillUsed = balance.used;
    for (const Release& release : balance.releases) {
      stillUsed -= release.units;
      if (pool.capacity - stillUsed >= units) {
        candidate = release.at;
        break;
      }
    }
    if (!candidate || !candidate->isFinite() || *candidate <= at) return std::nullopt;
    at = *candidate;
  }
  return std::nullopt;
}

}  // namespace quorvel
