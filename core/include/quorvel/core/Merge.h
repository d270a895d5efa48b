// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Taking into the library what a copy of it holds and the library lacks.

#include <cstddef>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"

namespace quorvel {

struct MergedBook {
  PoolBook book;
  // What the copy brought: entries added to pools the library has, and whole pools it lacked
  // (their entries are not counted as entries added).
  std::size_t entriesAdded = 0;
  std::size_t poolsAdded = 0;
  // One line for each setting of a pool where the copy differs from the library, whose value
  // stays.
  std::vector<std::string> notes;
};

// Adds to `library` what `copy` holds that the library lacks, and nothing else. Pools are
// matched by id, entries by id across the whole book:
//   - a pool of the copy that the library lacks is added whole, after the library's pools;
//   - an entry of the copy whose id the library lacks is added to its pool, after the
//     pool's entries;
//   - nothing is ever removed, and no setting of a pool the library has is changed: a note
//     says so where the copy's differs.
// A copy cannot prove a removal: an entry or pool it lacks may be one it never had, so the
// library keeps it. Merging the same copy twice adds nothing the second time.
//
//   library {A: e1 e3}, copy {A: e2 e1, B: e4} → {A: e1 e3 e2, B: e4}, 1 entry, 1 pool added
MergedBook merge(const PoolBook& library, const PoolBook& copy);

}  // namespace quorvel
