// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/SyncState.h"
#include "quorvel/store/FileIdentity.h"
#include "quorvel/store/SyncFolder.h"

namespace quorvel {

// One join of the sync folder inside a change of the library, under the library's lock, so
// that every process of this machine takes its turn: the library becomes the join of every
// machine's file before the edit runs, and this machine's file records the edit once the
// library is saved. Without a membership for the library a round does nothing.
class SyncRound {
 public:
  // Reads the folder. `onDisk` is the library as the file holds it, absent when there is no
  // file: a missing library is never taken for an empty one (that would remove everything
  // this machine's file holds). Refuses, with one line, a join larger than a library may be.
  static std::expected<SyncRound, std::string> begin(const std::filesystem::path& library,
                                                     const SyncPlaces& places, Instant now,
                                                     const PoolBook* onDisk);

  // Whether a membership applies and the folder could be read: then the edit runs on `book`.
  bool active() const { return active_; }
  const PoolBook& book() const { return book_; }
  // An entry the edit put back after its removal was recorded (an undone removal, an import of
  // an older export) gets a fresh id: a removal is final for its id, and the entry would
  // otherwise vanish at the next join.
  void renewRestored(PoolBook& edited) const;
  // Whether `edited` has to be saved: it is not what the library file holds.
  bool needsSave(const PoolBook& edited) const;
  // Records `edited` (now saved) in this machine's file when its state changed, and keeps the
  // identities of the machine files this join read. A failure becomes a note.
  void finish(const PoolBook& edited);
  // What the join changed, with its notes; nothing without a membership.
  std::optional<SyncReport> report() const;

 private:
  SyncRound() = default;

  bool member_ = false;
  bool active_ = false;
  SyncMembership membership_;
  SyncPlaces places_;
  Instant now_;
  Uuid machine_;
  std::optional<PoolBook> onDisk_;
  std::optional<SyncState> ownOnDisk_;  // this machine's file as read, when usable
  bool rewriteOwn_ = false;             // damaged, missing, or a first join
  SyncState joined_;
  PoolBook book_;
  std::vector<std::pair<std::string, FileIdentity>> read_;  // machine files read, by name
  SyncReport report_;
};

}  // namespace quorvel
