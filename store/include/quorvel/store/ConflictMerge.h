// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/store/DiskBook.h"

namespace quorvel {

struct ConflictMerge {
  // The change that merged the copies, when there were any to merge: its `found` and
  // `saved` are published as after any other change.
  std::optional<DiskBook::Outcome> outcome;
  // The copies merged, now in the conflicts folder under these names.
  std::vector<std::filesystem::path> kept;
  // What the user should know, one line each: the merge's notes, and copies that could not
  // be read or moved (they stay where they are and are tried again next time).
  std::vector<std::string> notes;
};

// Merges every conflict copy beside the library into it, in one locked change, against the
// machine's common base; then moves each merged copy into the conflicts folder (it is kept,
// never deleted). `known` is the book the caller shows. Nothing happens without copies.
ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known);

// The same for one copy anywhere, named by the user.
ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy);

}  // namespace quorvel
