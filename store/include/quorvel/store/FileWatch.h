// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace quorvel {

// Tells when what stands at a path may have changed, by anyone: the file written in place,
// replaced by rename, deleted, created, or its permissions changed. No thread and no timer:
// the owner waits for `descriptor()` to become readable (poll, or an event loop's notifier)
// and then calls `takeEvents`.
//
// Watches the path's folder, or the nearest existing folder above it while the folder does
// not exist yet, and hears only of the names that matter, so that other files in the folder
// (the lock, a save's temporary file) do not wake the owner: the file, and the conflict
// copies a file-sync tool sets beside it (see ConflictCopies.h). When the path is a symbolic
// link, the folder of each link on the way and of the file it leads to are watched too, so a
// link pointed elsewhere is followed.
//
// A folder's watch (the second constructor) hears instead of the entries in the folder whose
// names `entries` picks, and of the folder itself being made, removed or replaced.
class FileWatch {
 public:
  // Whether an entry of a watched folder matters, by its name: "quorvel-machine-….json".
  using EntryFilter = std::function<bool(std::string_view name)>;

  explicit FileWatch(std::filesystem::path path);
  FileWatch(std::filesystem::path folder, EntryFilter entries);
  ~FileWatch();
  FileWatch(FileWatch&&) noexcept;
  FileWatch& operator=(FileWatch&&) noexcept;

  // False when the platform refused a watch (for example too many watches): the owner then
  // knows nothing of changes and says so.
  bool active() const;
  // Readable while events wait; -1 when not active.
  int descriptor() const;
  // Takes every waiting event without blocking and follows the path again (a folder made or
  // removed, a link pointed elsewhere). True when one of them may concern the file (or, for
  // a folder, an entry it picks).
  bool takeEvents();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel
