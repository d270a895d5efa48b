// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Pool.h"

#include <algorithm>
#include <utility>

#include "quorvel/core/TimeZones.h"

namespace quorvel {

namespace {

// Capacity and every logged use share one range, 1 through kMaxUnits inclusive, so zero and
// negative counts are refused wherever this check is used.
constexpr bool isUnitCount(std::int64_t units) {
  return units >= 1 && units <= kMaxUnits;
}

}  // namespace

// Trims the name, then runs the same validation that PoolBook::add and PoolBook::update apply, so
// any pool returned here also passes both of them.
std::expected<Pool, PoolError> Pool::make(Uuid id, std::string_view name, std::int64_t capacity,
                                          ResetRule rule, std::string zoneID, Instant activated,
                                          std::vector<Use> uses) {
  Pool pool{
      .id = id,
      .name = trimmed(name),
      .capacity = capacity,
      .rule = rule,
      .zoneID = std::move(zoneID),
      .activated = activated,
      .uses = std::move(uses),
  };
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  return pool;
}

// Field checks run first. Then every logged use must have a count in range and a finite time; the
// order of uses and the uniqueness of their ids are not checked.
std::expected<void, PoolError> Pool::validate() const {
  if (invalidField(*this)) return std::unexpected(PoolError::invalid);
  const bool usesValid = std::ranges::all_of(
      uses, [](const Use& use) { return isUnitCount(use.units) && use.at.isFinite(); });
  if (!usesValid) return std::unexpected(PoolError::invalid);
  return {};
}

// Only the first bad field is reported, in the order name, capacity, zone, activation.
std::optional<PoolField> invalidField(const Pool& pool) {
  // A name no longer in bytes than the limit cannot be longer in characters: only a longer
  // one is counted.
  if (trimmed(pool.name).empty() ||
      (pool.name.size() > kMaxNameCharacters && characterCount(pool.name) > kMaxNameCharacters)) {
    return PoolField::name;
  }
  if (!isUnitCount(pool.capacity)) return PoolField::capacity;
  if (!isKnownZone(pool.zoneID)) return PoolField::zone;
  if (!pool.activated.isFinite()) return PoolField::activation;
  return std::nullopt;
}

std::expected<void, PoolError> Pool::record(std::int64_t units, Instant at) {
  if (!isUnitCount(units)) return std::unexpected(PoolError::usage);
  if (!at.isFinite()) return std::unexpected(PoolError::usage);
  // The activation bound holds only for rules where usesActivation is true; under other rules any
  // finite time is accepted.
  if (usesActivation(rule) && at < activated) return std::unexpected(PoolError::early);
  // Appends without sorting, so uses stay in call order rather than time order.
  // PoolBook::recordUse returns the id made here.
  uses.push_back(Use{.id = Uuid::random(), .at = at, .units = units});
  return {};
}

void Pool::removeUse(const Uuid& useID) {
  // Removes every use with this id; an id that matches nothing leaves the list as it was.
  std::erase_if(uses, [&](const Use& use) { return use.id == useID; });
}

}  // namespace quorvel
