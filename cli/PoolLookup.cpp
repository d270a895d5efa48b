#include "PoolLookup.h"

#include "TerminalText.h"

namespace quorvel::cli {

std::expected<Uuid, std::string> findPool(const PoolBook& book, std::string_view text) {
  if (const auto id = Uuid::parse(text); id && book.find(*id) != nullptr) return *id;
  const Pool* found = nullptr;
  for (const Pool& pool : book.pools) {
    if (pool.name != text) continue;
    if (found != nullptr) {
      return std::unexpected("Several pools are named \"" + printable(text) +
                             "\". Use the pool's id instead.");
    }
    found = &pool;
  }
  if (found == nullptr) return std::unexpected("No pool named \"" + printable(text) + "\".");
  return found->id;
}

}  // namespace quorvel::cli
