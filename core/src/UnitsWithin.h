// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The summing pass that the balance and the pace share.

#include <cstdint>
#include <limits>
#include <vector>

#include "quorvel/core/Pool.h"

namespace quorvel::detail {

template <typename Wide>
inline std::int64_t saturated(Wide sum) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  return sum > kMax ? kMax : sum < kMin ? kMin : static_cast<std::int64_t>(sum);
}

// Sum of the units of the entries with first <= at <= last. Branch-free and two entries at a
// time, because entries inside and outside a window often come mixed, where branches
// mispredict.
inline std::int64_t unitsWithin(const std::vector<Use>& uses, double first, double last) {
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

}  // namespace quorvel::detail
