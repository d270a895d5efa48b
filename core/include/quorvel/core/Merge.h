// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Joining two versions of the library that diverged on two machines.

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"

namespace quorvel {

struct MergedBook {
  PoolBook book;
  // One line for each thing the user should know: a setting changed on both sides (this
  // machine's value kept), a pool deleted on one side and used on the other (kept).
  std::vector<std::string> notes;
};

// The three-way merge of `mine` (this machine's library) and `theirs` (the copy), given
// `base`, a version both descend from. Pools are matched by id, entries by id:
//   - an entry on either side that the base lacks was added there and is kept;
//   - an entry in the base that one side lacks was removed there and stays removed;
//   - a pool deleted on one side comes back, whole, when the other side changed it since the
//     base (a new entry or setting is newer than the deletion); otherwise it stays deleted;
//   - a setting changed on one side since the base takes that side's value; changed on both
//     to different values, this machine's value stays and a note says so.
// Without a base nothing counts as removed: the union of both, this machine's settings
// winning (with a note) where they differ. Pools keep this machine's order, the copy's new
// pools follow in its order; entries likewise within each pool.
//
//   base {A: e1 e2}, mine {A: e1 e2 e3}, theirs {A: e2 e4} → {A: e2 e3 e4}
MergedBook merge(const std::optional<PoolBook>& base, const PoolBook& mine, const PoolBook& theirs);

}  // namespace quorvel
