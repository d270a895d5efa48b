// SPDX-License-Identifier: GPL-3.0-or-later
#include "PoolLookup.h"

#include "CommandLine.h"
#include "TerminalText.h"

#include <vector>

namespace quorvel::cli {

std::expected<Uuid, std::string> findPool(const PoolBook& book, std::string_view text) {
  // An id that parses but names no pool here falls through to the name search, so a pool whose
  // name looks like an id is still found.
  if (const auto id = Uuid::parse(text); id && book.find(*id) != nullptr) return *id;
  const Pool* found = nullptr;
  for (const Pool& pool : book.pools) {
    if (pool.name != text) continue;
    // The search runs over every pool, so a second exact match refuses even when the first was
    // found earlier.
    if (found != nullptr) {
      return std::unexpected("Several pools are named \"" + printable(text) +
                             "\". Use the pool's id instead.");
    }
    found = &pool;
  }
  if (found == nullptr) {
    // The suggestion is drawn from every pool's name; without a near one, the message stops after
    // the name.
    std::vector<std::string_view> names;
    for (const Pool& pool : book.pools) names.push_back(pool.name);
    std::string message = "No pool named \"" + printable(text) + "\".";
    if (auto near = suggestion(text, names))
      message += " Did you mean \"" + printable(*near) + "\"?";
    return std::unexpected(message);
  }
  return found->id;
}

}  // namespace quorvel::cli
