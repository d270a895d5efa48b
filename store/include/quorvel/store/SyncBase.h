// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel {

// The common base for merging a conflict copy: a version of the library that both this
// machine's file and the copy descend from, kept in this machine's state folder.
//
// The base is the last library this machine read that it had not written itself. Its own
// saves are not a base: when a sync tool sets this machine's save aside as a conflict copy,
// that save is the copy, and the other machine's file never held its new entries, which a
// base equal to the copy would count as removed there. Nor is a read taken while conflict
// copies wait beside the library: the file may then be the other machine's version, and the
// copies are merged against the base from before first.
class SyncBase {
 public:
  // For the library at `location`.
  explicit SyncBase(const std::filesystem::path& location);

  // $XDG_STATE_HOME/Quorvel, by default ~/.local/state/Quorvel.
  static std::filesystem::path stateFolder();

  // The base, when one was recorded and can still be read.
  std::optional<PoolBook> base() const;

  // After every read of the library: `book` as read from the file `file`.
  void noteRead(const PoolBook& book, const FileIdentity& file);
  // Before every save, under the writers' lock: the book this machine is about to write. It
  // is noted before the file appears, so that no reader can take it for another machine's.
  void noteSaving(const PoolBook& book);

 private:
  std::filesystem::path location_;
  std::filesystem::path basePath_;     // the base itself
  std::filesystem::path basedPath_;    // which file the base was read from
  std::filesystem::path writtenPath_;  // a fingerprint of the last book this machine saved
};

// A fingerprint of everything a book holds, to tell this machine's own saves when they are
// read back.
std::uint64_t fingerprint(const PoolBook& book);

}  // namespace quorvel
