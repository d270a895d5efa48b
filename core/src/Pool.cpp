#include "quorvel/core/Pool.h"

#include <algorithm>
#include <utility>

#include "quorvel/core/TimeZones.h"

namespace quorvel {

namespace {

constexpr std::size_t kMaxNameCharacters = 80;

constexpr bool isUnitCount(std::int64_t units) {
  return units >= 1 && units <= kMaxUnits;
}

}  // namespace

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

std::expected<void, PoolError> Pool::validate() const {
  const auto invalid = std::unexpected(PoolError::invalid);
  if (trimmed(name).empty()) return invalid;
  if (characterCount(name) > kMaxNameCharacters) return invalid;
  if (!isUnitCount(capacity)) return invalid;
  if (!isKnownZone(zoneID)) return invalid;
  if (!activated.isFinite()) return invalid;
  const bool usesValid = std::ranges::all_of(
      uses, [](const Use& use) { return isUnitCount(use.units) && use.at.isFinite(); });
  if (!usesValid) return invalid;
  return {};
}

std::expected<void, PoolError> Pool::record(std::int64_t units, Instant at) {
  if (!isUnitCount(units)) return std::unexpected(PoolError::usage);
  if (!at.isFinite()) return std::unexpected(PoolError::usage);
  if (usesActivation(rule) && at < activated) return std::unexpected(PoolError::early);
  uses.push_back(Use{.id = Uuid::random(), .at = at, .units = units});
  return {};
}

void Pool::removeUse(const Uuid& useID) {
  std::erase_if(uses, [&](const Use& use) { return use.id == useID; });
}

}  // namespace quorvel
