// placeholder until implemented
#include "quorvel/core/Pool.h"
namespace quorvel {
std::expected<Pool, PoolError> Pool::make(Uuid, std::string_view, std::int64_t, ResetRule, std::string, Instant, std::vector<Use>) { return std::unexpected(PoolError::invalid); }
std::expected<void, PoolError> Pool::validate() const { return {}; }
std::expected<void, PoolError> Pool::record(std::int64_t, Instant) { return {}; }
void Pool::removeUse(const Uuid&) {}
}  // namespace quorvel
