// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/store/DiskBook.h"

namespace quorvel {

struct ConflictMerge {
  // The change that merged the copies, when one was saved: its `found` and `saved` are
  // published as after any other change. Absent without copies, and when the library held
  // everything the copies hold already.
  std::optional<DiskBook::Outcome> outcome;
  // The copies merged, now in the conflicts folder under these names.
  std::vector<std::filesystem::path> kept;
  // What the user should know, one line each: the merge's notes, and copies that could not
  // be read or moved (they stay where they are and are tried again next time).
  std::vector<std::string> notes;
};

// Conflict copies read from disk, to be merged into the library inside a change: on their
// own (`mergeConflictCopies`) or before a command's edit, under the same lock.
//
//   auto copies = WaitingCopies::beside(disk.location());
//   auto base = disk.syncBase().base();
//   auto outcome = disk.change(known, [&](PoolBook& book) {
//     copies.mergeInto(book, base);
//     return edit(book);
//   });
//   if (outcome.saved) copies.keep(disk.location());
class WaitingCopies {
 public:
  // The conflict copies beside the library at `location`, oldest first.
  static WaitingCopies beside(const std::filesystem::path& location);
  // One copy anywhere, named by the user.
  static WaitingCopies of(const std::filesystem::path& copy);

  // Whether no copy could be read: nothing to merge.
  bool empty() const { return copies_.empty(); }
  // Merges every copy into `book` against `base`. May run again on a book read again under
  // the lock: the notes are those of the last run.
  void mergeInto(PoolBook& book, const std::optional<PoolBook>& base);
  // After the merge was saved, or found nothing to add: moves each copy into the conflicts
  // folder beside the library at `location` (kept, never deleted).
  void keep(const std::filesystem::path& location);

  // The copies merged and moved by `keep`.
  const std::vector<std::filesystem::path>& kept() const { return kept_; }
  // One line each: copies that could not be read or moved, then the notes of the merge.
  std::vector<std::string> notes() const;

 private:
  struct Copy {
    std::filesystem::path path;
    PoolBook book;
  };
  void read(const std::filesystem::path& path);

  std::vector<Copy> copies_;
  std::vector<std::string> problems_;
  std::vector<std::string> mergeNotes_;
  std::vector<std::filesystem::path> kept_;
};

// Merges every conflict copy beside the library into it, in one locked change, against the
// machine's common base; then moves each merged copy into the conflicts folder (it is kept,
// never deleted). `known` is the book the caller shows. Nothing happens without copies, and
// nothing is saved when the library holds everything they hold.
ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known);

// The same for one copy anywhere, named by the user; the copy stays where it is.
ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy);

}  // namespace quorvel
