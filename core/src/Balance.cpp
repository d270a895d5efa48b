// The balance of a pool at one instant.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

template <typename Wide>
std::int64_t saturated(Wide sum) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  return sum > kMax ? kMax : sum < kMin ? kMin : static_cast<std::int64_t>(sum);
}

std::int64_t remainingOf(std::int64_t capacity, std::int64_t used) {
  if (used >= capacity) return 0;
  std::int64_t left = 0;
  if (__builtin_sub_overflow(capacity, used, &left))
    return std::numeric_limits<std::int64_t>::max();
  return left;
}

// Sum of the units of the entries with first <= at <= last. Branch-free and two entries at a
// time, because entries inside and outside a window often come mixed, where branches
// mispredict.
std::int64_t unitsWithin(const std::vector<Use>& uses, double first, double last) {
  using Pair = double __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));
  const Pair lo = {first, first};
  const Pair hi = {last, last};
  Mask sums = {0, 0};
  Mask seen = {0, 0};
  const std::size_t count = uses.size();
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    const Pair at = {uses[i].at.reference(), uses[i + 1].at.reference()};
    const Mask units = {uses[i].units, uses[i + 1].units};
    const Mask counted = units & ((lo <= at) & (at <= hi));
    sums += counted;
    seen |= counted;
  }
  std::uint64_t sum = static_cast<std::uint64_t>(sums[0]) + static_cast<std::uint64_t>(sums[1]);
  std::uint64_t bits = static_cast<std::uint64_t>(seen[0] | seen[1]);
  if (i < count) {
    const double at = uses[i].at.reference();
    const std::uint64_t units =
        (first <= at && at <= last) ? static_cast<std::uint64_t>(uses[i].units) : 0;
    sum += units;
    bits |= units;
  }
  // Below 2^24 units an entry, no list that fits in memory can overflow the sum; anything
  // else (never a validated pool) is summed again exactly and saturated.
  if (bits >> 24 == 0) return static_cast<std::int64_t>(sum);
  __extension__ using Wide = __int128;
  Wide wide = 0;
  for (const Use& use : uses) {
    if (first <= use.at.reference() && use.at.reference() <= last) wide += use.units;
  }
  return saturated(wide);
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
  const std::int64_t used = unitsWithin(pool.uses, window->start.reference(), last);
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
