// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/PoolBook.h"

#include <bit>

#include <algorithm>
#include <utility>

#include "quorvel/core/TimeZones.h"

namespace quorvel {

// A one-pool book with a capacity of 60 and three uses of 12, 8 and 5 units, made 4 h, 2.5 h and 1
// h before now. Activation is a day earlier, so every use falls after it.
PoolBook PoolBook::sample(Instant now) {
  Pool pool{
      .id = Uuid::random(),
      .name = "Studio credits",
      .capacity = 60,
      .rule = ResetRule::rolling,
      .zoneID = currentZoneID(),
      .activated = now - Seconds(86400.0),
      .uses =
          {
              Use{.id = Uuid::random(), .at = now - Seconds(14400.0), .units = 12},
              Use{.id = Uuid::random(), .at = now - Seconds(9000.0), .units = 8},
              Use{.id = Uuid::random(), .at = now - Seconds(3600.0), .units = 5},
          },
  };
  return PoolBook{.pools = {std::move(pool)}, .version = kLibraryVersion};
}

// Refuses a pool that fails validation, and a pool whose id is already in the book; the duplicate
// case reports PoolError::invalid.
std::expected<void, PoolError> PoolBook::add(Pool pool) {
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  const bool taken =
      std::ranges::any_of(pools, [&](const Pool& existing) { return existing.id == pool.id; });
  if (taken) return std::unexpected(PoolError::invalid);
  pools.push_back(std::move(pool));
  return {};
}

// Lookup comes before validation, so an unknown id reports unknown even when the pool is also
// invalid. On any failure the stored pool is left untouched.
std::expected<void, PoolError> PoolBook::update(Pool pool) {
  const auto position =
      std::ranges::find_if(pools, [&](const Pool& existing) { return existing.id == pool.id; });
  if (position == pools.end()) return std::unexpected(PoolError::unknown);
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  *position = std::move(pool);
  return {};
}

// An id that is not in the book is ignored.
void PoolBook::removePool(const Uuid& poolID) {
  std::erase_if(pools, [&](const Pool& pool) { return pool.id == poolID; });
}

// Both overloads return a pointer into pools, which is valid only until the vector next grows or
// shrinks.
const Pool* PoolBook::find(const Uuid& poolID) const {
  const auto found = std::ranges::find(pools, poolID, &Pool::id);
  return found == pools.end() ? nullptr : &*found;
}

Pool* PoolBook::find(const Uuid& poolID) {
  const auto found = std::ranges::find(pools, poolID, &Pool::id);
  return found == pools.end() ? nullptr : &*found;
}

std::expected<Uuid, PoolError> PoolBook::recordUse(const Uuid& poolID, std::int64_t units,
                                                   Instant at) {
  Pool* pool = find(poolID);
  if (pool == nullptr) return std::unexpected(PoolError::unknown);
  // `record` checks before it appends, so the pool in the book is left as it was on failure.
  if (auto recorded = pool->record(units, at); !recorded) return std::unexpected(recorded.error());
  // record appends, so back() is the use it just added.
  return pool->uses.back().id;
}

// Errors shared with PoolError reuse its text, so the two enums are worded alike.
std::string_view message(LeftError error) {
  switch (error) {
    case LeftError::unknown:
      return message(PoolError::unknown);
    case LeftError::negative:
      return "Enter a whole number of units left, 0 or more.";
    case LeftError::higher:
      return "Quorvel can only lower the balance; removing a logged use raises it.";
    case LeftError::early:
      return message(PoolError::early);
  }
  // Reached only for a value outside the listed cases, and gives an empty view.
  return {};
}

// Lowers the balance to left by logging one use of the difference at the given time, and returns
// that use's id. It returns no id when the balance already equals left. Example: 40 remaining and
// left 25 records a use of 15 units.
std::expected<std::optional<Uuid>, LeftError> PoolBook::setUnitsLeft(const Uuid& poolID,
                                                                     std::int64_t left,
                                                                     Instant at) {
  Pool* pool = find(poolID);
  if (pool == nullptr) return std::unexpected(LeftError::unknown);
  if (left < 0) return std::unexpected(LeftError::negative);
  const std::int64_t remaining = pool->balance(at).remaining;
  // Raising the balance would mean removing uses, which this method never does.
  if (left > remaining) return std::unexpected(LeftError::higher);
  // No use is logged here, because record refuses counts below 1.
  if (left == remaining) return std::nullopt;
  auto recorded = recordUse(poolID, remaining - left, at);
  if (!recorded) {
    return std::unexpected(recorded.error() == PoolError::early ? LeftError::early
                                                                : LeftError::negative);
  }
  return *recorded;
}

// Succeeds for any known pool, even when no use has this id.
std::expected<void, PoolError> PoolBook::removeUse(const Uuid& poolID, const Uuid& useID) {
  Pool* pool = find(poolID);
  if (pool == nullptr) return std::unexpected(PoolError::unknown);
  pool->removeUse(useID);
  return {};
}

// Puts back a use with its own id and time, as for an undone removal. If that id is already
// present, the list is left alone and the call succeeds, so restoring twice adds the use once.
std::expected<void, PoolError> PoolBook::restoreUse(const Uuid& poolID, const Use& use) {
  Pool* pool = find(poolID);
  if (pool == nullptr) return std::unexpected(PoolError::unknown);
  if (use.units < 1 || use.units > kMaxUnits) return std::unexpected(PoolError::usage);
  auto& uses = pool->uses;
  if (std::ranges::any_of(uses, [&](const Use& each) { return each.id == use.id; })) return {};
  // Inserts before the first strictly later use, so a use tied in time with others goes after
  // them. A list already ordered by time stays ordered.
  const auto after = std::ranges::find_if(uses, [&](const Use& each) { return each.at > use.at; });
  uses.insert(after, use);
  return {};
}

// Applies only the fields set in changes, to a copy, and stores the copy through update.
// invalidField runs first so that a failure can name the field along with the error.
std::expected<void, SettingsError> PoolBook::edit(const Uuid& poolID, const PoolChanges& changes) {
  const Pool* pool = find(poolID);
  if (pool == nullptr) return std::unexpected(SettingsError{PoolError::unknown});
  Pool edited = *pool;
  if (changes.name) edited.name = trimmed(*changes.name);
  if (changes.capacity) edited.capacity = *changes.capacity;
  if (changes.rule) edited.rule = *changes.rule;
  if (changes.zoneID) edited.zoneID = *changes.zoneID;
  if (changes.activated) edited.activated = *changes.activated;
  const auto field = invalidField(edited);
  if (auto updated = update(std::move(edited)); !updated)
    return std::unexpected(SettingsError{updated.error(), field});
  return {};
}

// Keeps only the fields whose edited value differs from the opened one. A field that is empty in
// opened always counts as changed.
PoolChanges PoolChanges::between(const PoolChanges& opened, const Pool& edited) {
  PoolChanges changes;
  if (edited.name != opened.name) changes.name = edited.name;
  if (edited.capacity != opened.capacity) changes.capacity = edited.capacity;
  if (edited.rule != opened.rule) changes.rule = edited.rule;
  if (edited.zoneID != opened.zoneID) changes.zoneID = edited.zoneID;
  // Bit for bit: an activation the user left alone is never sent back changed.
  const auto bits = [](Instant t) { return std::bit_cast<std::uint64_t>(t.reference()); };
  if (!opened.activated || bits(edited.activated) != bits(*opened.activated))
    changes.activated = edited.activated;
  return changes;
}

// A snapshot of every editable field, meant as the opened side of between.
PoolChanges PoolChanges::settingsOf(const Pool& pool) {
  return PoolChanges{
      .name = pool.name,
      .capacity = pool.capacity,
      .rule = pool.rule,
      .zoneID = pool.zoneID,
      .activated = pool.activated,
  };
}

}  // namespace quorvel
