// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of a copy of the library: it only adds.

#include "quorvel/core/Merge.h"

#include <unordered_set>

#include "quorvel/core/DateText.h"

namespace quorvel {
namespace {

std::string quoted(const std::string& name) {
  return "\u201C" + name + "\u201D";
}

std::string settingText(const std::string& value, const Pool&) {
  return quoted(value);
}
std::string settingText(std::int64_t value, const Pool&) {
  return std::to_string(value);
}
std::string settingText(ResetRule value, const Pool&) {
  return std::string(title(value));
}
std::string settingText(Instant value, const Pool& pool) {
  return dateText(value, pool.zoneID);
}

// The library's setting stays; the user hears of the copy's.
template <typename T>
void compare(const Pool& mine, const Pool& theirs, T Pool::*field, const char* what,
             std::vector<std::string>& notes) {
  if (mine.*field == theirs.*field) return;
  notes.push_back(quoted(mine.name) + ": the " + what + " in the copy is " +
                  settingText(theirs.*field, theirs) + "; the library's " +
                  settingText(mine.*field, mine) + " stays.");
}

}  // namespace

MergedBook merge(const PoolBook& library, const PoolBook& copy) {
  MergedBook result;
  result.book = library;
  // An entry is one entry wherever it sits: one the library already has, in any pool, is
  // never taken twice.
  std::unordered_set<Uuid> entries;
  for (const Pool& pool : library.pools) {
    for (const Use& use : pool.uses) entries.insert(use.id);
  }
  for (const Pool& theirs : copy.pools) {
    Pool* mine = result.book.find(theirs.id);
    if (mine == nullptr) {
      Pool added = theirs;
      std::erase_if(added.uses, [&](const Use& use) { return !entries.insert(use.id).second; });
      result.book.pools.push_back(std::move(added));
      ++result.poolsAdded;
      continue;
    }
    compare(*mine, theirs, &Pool::name, "name", result.notes);
    compare(*mine, theirs, &Pool::capacity, "capacity", result.notes);
    compare(*mine, theirs, &Pool::rule, "reset rule", result.notes);
    compare(*mine, theirs, &Pool::zoneID, "time zone", result.notes);
    compare(*mine, theirs, &Pool::activated, "activation", result.notes);
    for (const Use& use : theirs.uses) {
      if (!entries.insert(use.id).second) continue;
      mine->uses.push_back(use);
      ++result.entriesAdded;
    }
  }
  return result;
}

}  // namespace quorvel
