#include "quorvel/core/PoolBook.h"

#include <algorithm>
#include <utility>

#include "quorvel/core/TimeZones.h"

namespace quorvel {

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
  return PoolBook{.pools = {std::move(pool)}, .version = 1};
}

std::expected<void, PoolError> PoolBook::add(Pool pool) {
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  const bool taken =
      std::ranges::any_of(pools, [&](const Pool& existing) { return existing.id == pool.id; });
  if (taken) return std::unexpected(PoolError::invalid);
  pools.push_back(std::move(pool));
  return {};
}

std::expected<void, PoolError> PoolBook::update(Pool pool) {
  const auto position =
      std::ranges::find_if(pools, [&](const Pool& existing) { return existing.id == pool.id; });
  if (position == pools.end()) return std::unexpected(PoolError::unknown);
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  *position = std::move(pool);
  return {};
}

void PoolBook::removePool(const Uuid& poolID) {
  std::erase_if(pools, [&](const Pool& pool) { return pool.id == poolID; });
}

}  // namespace quorvel
