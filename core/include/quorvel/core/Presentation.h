// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/core/Instant.h"

namespace quorvel {

struct Pool;
struct PoolBook;

// The menu-bar label of the book's first pool at `at`: "Quorvel" without pools, "7 left"
// without a pending return, else the units left and the countdown: "7 · 2h 5m".
std::string menuLabel(const PoolBook& book, Instant at);
// The same for any one pool, such as the one `labelPool` picks; "Quorvel" for none.
std::string menuLabel(const Pool* pool, Instant at);

// What the tray item, the status bar and `quorvelctl label` put before the menu label.
inline constexpr std::string_view kTrayPrefix = "◷ ";

// "◷ " + the menu label: trayTitle("48 · 5h 0m") == "◷ 48 · 5h 0m".
std::string trayTitle(std::string_view menuLabel);

// The share of its capacity at or below which a pool counts as low unless its owner chose
// another threshold, in percent.
inline constexpr std::int64_t kLowPercentage = 20;

// Where a pool starts to count as low: a share of its capacity or a number of units.
struct LowThreshold {
  enum class Kind { percentage, units };
  Kind kind = Kind::percentage;
  std::int64_t value = kLowPercentage;  // 0 to 100 percent, or 0 to 10,000,000 units

  static constexpr LowThreshold percentage(std::int64_t percent) {
    return {Kind::percentage, percent};
  }
  static constexpr LowThreshold units(std::int64_t count) { return {Kind::units, count}; }

  friend bool operator==(const LowThreshold&, const LowThreshold&) = default;
};

// The one rule for "low", which every face follows (the tray icon's tint, the status bar's
// class, the alerts, the tooltip): some units are left, but no more than the pool's own
// threshold.
//   20 % of 60 → 1 to 12 left; 9 units → 1 to 9 left; 0 left is empty, not low.
bool isLow(const LowThreshold& low, std::int64_t remaining, std::int64_t capacity);

// How much of a pool is left, as the views colour it.
enum class ShareClass { ok, low, empty };

struct Share {
  std::int64_t percentage = 0;  // of the capacity, rounded down
  ShareClass kind = ShareClass::empty;

  friend bool operator==(const Share&, const Share&) = default;
};

// The share of `capacity` that `remaining` is: empty at 0 remaining, low as isLow says for the
// pool's threshold `low`, else ok. With capacity 60 and the default 20 %: 0 → {0, empty},
// 12 → {20, low}, 13 → {21, ok}, 60 → {100, ok}; with 9 units, 9 → {15, low}, 10 → {16, ok}.
// A remaining count is taken within 0 and the capacity; a capacity below 1 reads as empty.
Share shareLeft(std::int64_t remaining, std::int64_t capacity, const LowThreshold& low);

}  // namespace quorvel
