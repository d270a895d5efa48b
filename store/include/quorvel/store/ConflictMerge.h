// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/store/DiskBook.h"

namespace quorvel {

// Conflict copies read from disk, whose pools and entries are added to the library inside a
// change: on their own (`mergeConflictCopies`) or before a command's edit, under the same lock
// (`changeMergingCopies`). A copy only adds: it never removes an entry or a pool, nor changes
// a setting of a pool the library has.
//
// A copy is merged once. Once merged it is moved into the conflicts folder; one that cannot
// be moved is remembered, by its identity and a hash of its content, in the user's state
// folder, and left out from then on: merged again it would bring back what the user removed
// since.
class WaitingCopies {
 public:
  // The conflict copies beside the library at `location` not merged yet, oldest first.
  static WaitingCopies beside(const std::filesystem::path& location);
  // One copy anywhere, named by the user: merged whether or not it was before.
  static WaitingCopies of(const std::filesystem::path& copy);

  // Whether no copy could be read: nothing to merge.
  bool empty() const { return copies_.empty(); }
  // The copies not merged yet, those that could not be read included.
  const std::vector<std::filesystem::path>& waiting() const { return waiting_; }
  // Adds to `book` what the copies hold and it lacks. May run again on a book read again
  // under the lock: the counts and notes are those of the last run.
  void mergeInto(PoolBook& book);
  std::size_t entriesAdded() const { return entriesAdded_; }
  std::size_t poolsAdded() const { return poolsAdded_; }

  // After the merge was saved, or found nothing to add: moves each copy into the conflicts
  // folder beside the library at `location` (kept, never deleted), or remembers it as merged
  // when it cannot be moved.
  void keep(const std::filesystem::path& location);

  // The copies merged and moved by `keep`.
  const std::vector<std::filesystem::path>& kept() const { return kept_; }
  // One line each: copies that could not be read or moved, then the notes of the merge.
  std::vector<std::string> notes() const;

 private:
  struct Copy {
    std::filesystem::path path;
    PoolBook book;
    std::string record;  // how `keep` remembers it
  };
  void read(const std::filesystem::path& path, const std::vector<std::string>* merged);

  std::vector<Copy> copies_;
  std::vector<std::filesystem::path> waiting_;
  std::vector<std::string> problems_;
  std::vector<std::string> mergeNotes_;
  std::vector<std::filesystem::path> kept_;
  std::size_t entriesAdded_ = 0;
  std::size_t poolsAdded_ = 0;
};

struct ConflictMerge {
  // The change that merged the copies, when one ran: its `found` and `saved` are published as
  // after any other change. Absent when nothing waited. Copies that held nothing the library
  // lacks leave the file as it was.
  std::optional<DiskBook::Outcome> outcome;
  // What the copies added.
  std::size_t entriesAdded = 0;
  std::size_t poolsAdded = 0;
  // The copies merged, now in the conflicts folder under these names.
  std::vector<std::filesystem::path> kept;
  // What the user should know, one line each: the merge's notes, and copies that could not
  // be read or moved.
  std::vector<std::string> notes;
};

// Runs `edit` in one locked change, after adding to the book what the conflict copies waiting
// beside the library hold; keeps the copies once the change is saved. A refused edit saves
// nothing and the copies wait. `known` is the book the caller shows.
//
//   auto merged = changeMergingCopies(disk, shown, [](PoolBook& book) { ... });
//   if (merged.outcome->found) show(*merged.outcome->found);
ConflictMerge changeMergingCopies(DiskBook& disk, const PoolBook& known, const Edit& edit);

// Merges every conflict copy waiting beside the library into it, in one locked change, then
// moves each into the conflicts folder. Nothing happens without copies, and nothing is saved
// when the library holds everything they hold.
ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known);

// The same for one copy anywhere, named by the user; the copy stays where it is. With
// `dryRun`, nothing is saved: the counts and notes say what the merge would add.
ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy,
                        bool dryRun = false);

// The book shown with what the conflict copies waiting beside the library would add: what a
// change sees once it has merged them. Reads the copies; changes nothing.
PoolBook withWaitingCopies(const std::filesystem::path& location, const PoolBook& book);

}  // namespace quorvel
