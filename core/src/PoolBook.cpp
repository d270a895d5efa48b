// placeholder until implemented
#include "quorvel/core/PoolBook.h"
namespace quorvel {
PoolBook PoolBook::sample(Instant) { return {}; }
std::expected<void, PoolError> PoolBook::add(Pool) { return {}; }
std::expected<void, PoolError> PoolBook::update(Pool) { return {}; }
void PoolBook::removePool(const Uuid&) {}
}  // namespace quorvel
