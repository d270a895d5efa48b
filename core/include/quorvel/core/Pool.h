// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Balance.h"
#include "quorvel/core/Instant.h"
#include "quorvel/core/PoolError.h"
#include "quorvel/core/ResetRule.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

// One usage entry: `units` taken at `at`.
struct Use {
  Uuid id;
  Instant at;
  std::int64_t units = 0;

  friend bool operator==(const Use&, const Use&) = default;
};

// The span after which a rolling entry returns.
inline constexpr Seconds kRollingSpan{18000.0};

inline constexpr std::int64_t kMaxUnits = 10'000'000;

// The longest name, in user-perceived characters.
inline constexpr std::size_t kMaxNameCharacters = 80;

// A setting of a pool that the user can get wrong, in the pool editor's order.
enum class PoolField { name, capacity, zone, activation };

// A refusal of a pool's settings: the model's error and, when a setting is at fault, the
// first one in the editor's order (none for a pool that no longer exists, or an invalid
// entry). Converts to its PoolError, so callers that need only the message are unchanged.
struct SettingsError {
  PoolError error = PoolError::invalid;
  std::optional<PoolField> field = std::nullopt;

  operator PoolError() const { return error; }  // NOLINT: the error is what it is
  friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

// One quota pool. A plain value: copying copies its entries.
struct Pool {
  Uuid id;
  std::string name;  // as held; `make` trims it
  std::int64_t capacity = 0;
  ResetRule rule = ResetRule::rolling;
  std::string zoneID;  // IANA identifier; every calendar question is asked in this zone
  Instant activated;
  std::vector<Use> uses;  // in recording order

  friend bool operator==(const Pool&, const Pool&) = default;

  // Builds a pool from editor input: the name is trimmed of white space and line breaks
  // at both ends, everything else is kept as given, then the pool is validated.
  static std::expected<Pool, PoolError> make(Uuid id, std::string_view name, std::int64_t capacity,
                                             ResetRule rule, std::string zoneID, Instant activated,
                                             std::vector<Use> uses);

  // Fails with `invalid` unless: the trimmed name is not empty; the name as held has at most
  // 80 user-perceived characters; 1 <= capacity <= 10,000,000; the zone is known; `activated`
  // is finite; every entry has 1 to 10,000,000 units and a finite `at`.
  std::expected<void, PoolError> validate() const;

  // Appends an entry with a fresh id. Fails with `usage` for units outside 1..10,000,000
  // or a non-finite `at` (checked first), with `early` when the rule uses the activation
  // and `at` is before it. Changes nothing on failure.
  std::expected<void, PoolError> record(std::int64_t units, Instant at);

  // Removes every entry with that id; never fails.
  void removeUse(const Uuid& useID);

  // The anniversary of `activated` in the given month, in the pool's zone: the activation's
  // day (clamped to the month's last day), hour, minute and second, fraction dropped.
  //
  //   activated 31 Jan 10:00:00 → (2025, 2) gives 28 Feb 2025 10:00:00, (2024, 2) 29 Feb.
  //   activated 02:30 where that day jumps 02:00 → 03:00 → 03:30 that day.
  //   activated 01:30 where 01:00–02:00 repeats → the first 01:30.
  Instant anniversaryInstant(std::int64_t year, std::int64_t month) const;

  // The reset window containing `t`; absent for `rolling`. Before the activation of an
  // anniversary rule it is the empty window at `activated`.
  std::optional<Window> window(Instant t) const;

  // Used and remaining units, the next return and the pending returns at `now`.
  Balance balance(Instant now) const;
};

// The first setting of `pool` that fails validation, so that a message can name it; nothing
// when every setting passes (the pool may still be invalid through one of its entries).
std::optional<PoolField> invalidField(const Pool& pool);

// Trims white space and line breaks (Unicode category Z, tab, U+000A–U+000D, U+0085) from
// both ends of UTF-8 text.
std::string trimmed(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters) in UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace quorvel
