#include "PoolLookup.h"

#include <algorithm>

namespace quorvel::cli {

std::expected<Uuid, std::string> findPool(const PoolBook& book, std::string_view text) {
  if (const auto id = Uuid::parse(text)) {
    if (std::ranges::any_of(book.pools, [&](const Pool& pool) { return pool.id == *id; }))
      return *id;
  }
  const Pool* found = nullptr;
  for (const Pool& pool : book.pools) {
    if (pool.name != text) continue;
    if (found != nullptr) {
      return std::unexpected("Several pools are named \"" + std::string(text) +
                             "\". Use the pool's id instead.");
    }
    found = &pool;
  }
  if (found == nullptr) return std::unexpected(std::string(message(PoolError::unknown)));
  return found->id;
}

}  // namespace quorvel::cli
