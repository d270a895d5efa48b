// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/Gauge.h"

#include <algorithm>
#include <limits>

namespace quorvel::gauge {

bool segmentFilled(int index, std::int64_t remaining, std::int64_t capacity) {
  std::int64_t product = 0;
  // Saturates instead of overflowing; a valid pool holds at most 10,000,000 units.
  if (__builtin_mul_overflow(std::int64_t{kSegments}, remaining, &product)) {
    product = remaining > 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
  }
  // A capacity of 0 never passes validation; the comparison then stays defined (no segment
  // below NaN, every one below infinity).
  return static_cast<double>(index) < static_cast<double>(product) / static_cast<double>(capacity);
}

int filledSegments(std::int64_t remaining, std::int64_t capacity) {
  int count = 0;
  for (int i = 0; i < kSegments; ++i) count += segmentFilled(i, remaining, capacity) ? 1 : 0;
  return count;
}

double segmentWidth(double available) {
  return std::max((available - kGap * (kSegments - 1)) / kSegments, 1.0);
}

}  // namespace quorvel::gauge
