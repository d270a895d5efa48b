// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Presentation.h"

#include <algorithm>

#include "quorvel/core/DateText.h"
#include "quorvel/core/PoolBook.h"

namespace quorvel {

// The book's label follows its first pool; an empty book shows only the app name.
std::string menuLabel(const PoolBook& book, Instant at) {
  return menuLabel(book.pools.empty() ? nullptr : &book.pools.front(), at);
}

std::string menuLabel(const Pool* pool, Instant at) {
  if (pool == nullptr) return "Quorvel";
  const Balance balance = pool->balance(at);
  std::string label = std::to_string(balance.remaining);
  // Without a next return, only the count is shown, as "12 left". Otherwise a middle dot and
  // menuCountdown's text follow the count.
  if (!balance.next) return label + " left";
  return label + " \u00B7 " + menuCountdown(at, *balance.next);
}

std::string trayTitle(std::string_view menuLabel) {
  std::string title(kTrayPrefix);
  title += menuLabel;
  return title;
}

// An empty pool is never low, so the empty and low states stay apart. Percentages are compared by
// cross-multiplying: 15 of 60 against 25% gives 1500 <= 1500, which is low.
bool isLow(const LowThreshold& low, std::int64_t remaining, std::int64_t capacity) {
  if (remaining <= 0) return false;
  if (low.kind == LowThreshold::Kind::units) return remaining <= low.value;
  // Products in 128 bits, so that no capacity overflows them.
  __extension__ using Wide = __int128;
  return Wide{remaining} * 100 <= Wide{low.value} * capacity;
}

Share shareLeft(std::int64_t remaining, std::int64_t capacity, const LowThreshold& low) {
  // A capacity below 1 gives a default-constructed Share.
  if (capacity < 1) return {};
  const std::int64_t left = std::clamp<std::int64_t>(remaining, 0, capacity);
  if (left == 0) return {.percentage = 0, .kind = ShareClass::empty};
  __extension__ using Wide = __int128;
  // Integer division rounds down, so 59 of 60 shows as 98.
  const auto percentage = static_cast<std::int64_t>(Wide{left} * 100 / capacity);
  return {.percentage = percentage,
          .kind = isLow(low, left, capacity) ? ShareClass::low : ShareClass::ok};
}

}  // namespace quorvel
