// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The segmented gauge of the pool overview: 48 segments, 3 points apart, that show how much of
// the capacity is available now.
namespace quorvel::gauge {

inline constexpr int kSegments = 48;
inline constexpr double kGap = 3.0;

// Whether segment `index` (0 at the leading edge) is filled: index < 48 × remaining / capacity,
// the product taken in 64 bits and the quotient in floating point, never rounded.
//
//   remaining 30 of 60 → 24.0: segments 0–23 filled
//   remaining 35 of 60 → 28.0: segments 0–27
//   remaining  1 of 60 →  0.8: segment 0 only
//   remaining  0       →  0.0: none
bool segmentFilled(int index, std::int64_t remaining, std::int64_t capacity);

// How many segments are filled, by the rule above.
int filledSegments(std::int64_t remaining, std::int64_t capacity);

// The width of each segment in a gauge `available` points wide: (W − 141) / 48, where 141 is
// the 47 gaps, but never below 1 point (the row then overflows).
double segmentWidth(double available);

}  // namespace quorvel::gauge
