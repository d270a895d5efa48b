// SPDX-License-Identifier: GPL-3.0-or-later
// The three-way merge of two diverged libraries.

#include "quorvel/core/Merge.h"

#include "quorvel/core/DateText.h"

#include <unordered_set>

namespace quorvel {
namespace {

using Ids = std::unordered_set<Uuid>;

Ids entryIds(const Pool* pool) {
  Ids ids;
  if (pool) {
    for (const Use& use : pool->uses) ids.insert(use.id);
  }
  return ids;
}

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

bool settingsEqual(const Pool& a, const Pool& b) {
  return a.name == b.name && a.capacity == b.capacity && a.rule == b.rule && a.zoneID == b.zoneID &&
         a.activated == b.activated;
}

// Whether `later` holds anything `earlier` did not: an entry or a changed setting.
bool changedSince(const Pool& earlier, const Pool& later) {
  if (!settingsEqual(earlier, later)) return true;
  const Ids before = entryIds(&earlier);
  for (const Use& use : later.uses) {
    if (!before.contains(use.id)) return true;
  }
  return false;
}

class PoolMerge {
 public:
  PoolMerge(const Pool* base, const Pool& mine, const Pool& theirs, std::vector<std::string>& notes)
      : base_(base), mine_(mine), theirs_(theirs), notes_(notes) {}

  Pool run() {
    Pool merged = mine_;
    setting(merged.name, &Pool::name, "name");
    setting(merged.capacity, &Pool::capacity, "capacity");
    setting(merged.rule, &Pool::rule, "reset rule");
    setting(merged.zoneID, &Pool::zoneID, "time zone");
    setting(merged.activated, &Pool::activated, "activation");
    merged.uses = entries();
    return merged;
  }

 private:
  template <typename T>
  void setting(T& merged, T Pool::*field, const char* what) {
    const T& mine = mine_.*field;
    const T& theirs = theirs_.*field;
    if (mine == theirs) return;
    if (base_ && base_->*field == mine) {
      merged = theirs;
      return;
    }
    if (base_ && base_->*field == theirs) return;
    notes_.push_back(quoted(mine_.name) + ": the " + what +
                     " differs between the two copies; kept " + settingText(mine, mine_) +
                     " from this machine over " + settingText(theirs, theirs_) + ".");
  }

  std::vector<Use> entries() const {
    const Ids inBase = entryIds(base_);
    const Ids inMine = entryIds(&mine_);
    const Ids inTheirs = entryIds(&theirs_);
    std::vector<Use> uses;
    uses.reserve(mine_.uses.size() + theirs_.uses.size());
    for (const Use& use : mine_.uses) {
      // Present in the base and gone from the copy: removed there.
      if (inBase.contains(use.id) && !inTheirs.contains(use.id)) continue;
      uses.push_back(use);
    }
    for (const Use& use : theirs_.uses) {
      if (inMine.contains(use.id) || inBase.contains(use.id)) continue;
      // Two entries that share an id in the copy arrive once each, as they were.
      uses.push_back(use);
    }
    return uses;
  }

  const Pool* base_;
  const Pool& mine_;
  const Pool& theirs_;
  std::vector<std::string>& notes_;
};

}  // namespace

MergedBook merge(const std::optional<PoolBook>& base, const PoolBook& mine,
                 const PoolBook& theirs) {
  MergedBook result;
  result.book.version = mine.version;
  const auto inBase = [&](const Uuid& id) -> const Pool* {
    return base ? base->find(id) : nullptr;
  };

  for (const Pool& pool : mine.pools) {
    const Pool* other = theirs.find(pool.id);
    const Pool* before = inBase(pool.id);
    if (other) {
      result.book.pools.push_back(PoolMerge(before, pool, *other, result.notes).run());
    } else if (!before) {
      result.book.pools.push_back(pool);  // new on this machine
    } else if (changedSince(*before, pool)) {
      result.book.pools.push_back(pool);
      result.notes.push_back(quoted(pool.name) +
                             " was deleted on the other machine but changed on this one since; "
                             "it is kept.");
    }
  }
  for (const Pool& pool : theirs.pools) {
    if (mine.find(pool.id)) continue;
    const Pool* before = inBase(pool.id);
    if (!before) {
      result.book.pools.push_back(pool);  // new on the other machine
    } else if (changedSince(*before, pool)) {
      result.book.pools.push_back(pool);
      result.notes.push_back(quoted(pool.name) +
                             " was deleted on this machine but changed on the other one since; "
                             "it is back.");
    }
  }
  return result;
}

}  // namespace quorvel
