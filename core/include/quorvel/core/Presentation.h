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

// The share of its capacity at or below which a pool counts as low, in percent: the views
// colour it so, and alerts take it as the threshold unless the user chose another.
inline constexpr std::int64_t kLowPercentage = 20;

// How much of a pool is left, as the views colour it.
enum class ShareClass { ok, low, empty };

struct Share {
  std::int64_t percentage = 0;  // of the capacity, rounded down
  ShareClass kind = ShareClass::empty;

  friend bool operator==(const Share&, const Share&) = default;
};

// The share of `capacity` that `remaining` is: empty at 0 remaining, low at or below 20 %,
// else ok. With capacity 60: 0 → {0, empty}, 12 → {20, low}, 13 → {21, ok}, 60 → {100, ok}.
// A remaining count is taken within 0 and the capacity; a capacity below 1 reads as empty.
Share shareLeft(std::int64_t remaining, std::int64_t capacity);

}  // namespace quorvel
