// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/EditResult.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/FileIdentity.h"
#include "quorvel/store/SyncFolder.h"

namespace quorvel {

// An edit of the book: runs on a copy, and either changes it, finds nothing to change, or fails
// leaving no trace.
using Edit = std::function<EditResult(PoolBook&)>;

// Which pools' entries a reader needs, asked of each pool (its entries not yet read) and its
// place in the book; none given means every pool's.
using EntriesWanted = std::function<bool(const Pool& pool, std::size_t index)>;

// What a reader is told when the library file cannot be read: this prefix, then the cause.
inline constexpr std::string_view kReadFailurePrefix = "The saved pool library could not be read. ";

// The refusal of every change while the library file is unreadable: changes are paused to
// preserve the file, and why it could not be read. `cause` is the read error, for example
//   "The existing pool library could not be read. Changes are paused to preserve it.
//    Reason: This pool library uses a different version."  (one line)
std::string pausedMessage(std::string_view cause);

// One look at the library file, taken on any thread: it touches no store's state.
// `DiskBook::take` makes it a store's own.
struct BookReading {
  std::filesystem::path location;  // links resolved
  FileIdentity identity;
  std::optional<std::uint64_t> generation;
  // Absent when the file is still the one the reader already knew.
  std::expected<std::optional<PoolBook>, FileError> book = std::nullopt;
};

// The library file as all its writers share it. Remembers which version of the file this
// process last read or wrote, and runs edits under the lock that every writer takes, on
// the book as it is on disk.
//
// The location may be a symbolic link, followed again at every read and change: the temporary
// file and the rename happen beside the link's current target, so the link stays a link; the
// lock is named after that target (see `libraryLockLocation`), so every writer, whichever path
// it was given, takes the same lock.
//
// A file-sync tool may replace the file at any moment, by rename, and leave the path empty for
// a moment in between. A change never replaces a file put there after it read, and a file
// that was there and is briefly missing is waited for, never taken for an empty library.
class DiskBook {
 public:
  // `clock` stamps the changes a sync folder shares (the system clock when none is given);
  // `places` is where this machine's membership and sync state are (the user's own when
  // none are given).
  DiskBook(std::filesystem::path location, std::chrono::milliseconds lockPatience,
           std::shared_ptr<const Clock> clock = nullptr,
           std::optional<SyncPlaces> places = std::nullopt);

  // The file as last resolved: where the last read or change went.
  const std::filesystem::path& location() const { return location_; }
  // The file this store last read or wrote.
  const FileIdentity& identity() const { return identity_; }
  // Reads the book at the location now: the empty book when nothing is there. With `wanted`,
  // the pools it does not pick may come without their entries: for a reader that looks at no
  // other pool's entries.
  std::expected<PoolBook, FileError> read(const EntriesWanted& wanted = {});
  // Whether `read` keeps what it decodes in the user's cache folder and uses it while the
  // file is unchanged: for a process that reads the library once and ends.
  void setKeepDecoded(bool keep) { keepDecoded_ = keep; }
  // After a watch event: the book on disk when another writer replaced the file since this
  // store last read or wrote it, nothing when it did not.
  std::expected<std::optional<PoolBook>, FileError> poll();

  using Reading = BookReading;
  // Reads the book at `given` (the empty book when nothing is there), unless `known` is
  // given and still stands there. With `keepDecoded`, the decoded book is kept, or taken
  // from what was kept (see `setKeepDecoded`).
  static Reading look(const std::filesystem::path& given,
                      const std::optional<FileIdentity>& known = std::nullopt,
                      bool keepDecoded = false, const EntriesWanted& wanted = {});
  // Takes a successful reading as what this store last read.
  void take(const Reading& reading);
  // The location as given, links unresolved.
  const std::filesystem::path& given() const { return given_; }

  struct Failure {
    // The book on disk could not be read: from now on the file is left as it is.
    bool unreadable = false;
    std::string message;
    // Why, when `unreadable`.
    FileError readError{};
  };
  struct Outcome {
    // The book found on disk, when another writer saved since this store last looked and
    // it differs from `known`; the store publishes it whether or not the edit succeeds.
    std::optional<PoolBook> found;
    // The edited book, saved (or left alone when it is what the file holds); or why nothing
    // was saved.
    std::expected<PoolBook, Failure> saved;
    // The note of an edit that had nothing to change.
    std::optional<std::string> unchanged = std::nullopt;
    // When the library belongs to a sync folder: what joining the other machines' files
    // changed before the edit, and the lines the user should see (settings two machines
    // changed at once, machine files skipped).
    std::optional<SyncReport> sync = std::nullopt;
  };
  // Takes the lock (making missing folders 0700), rereads the file if anyone wrote since,
  // runs `edit` on that book and saves it, unless the edited book is the one the file holds
  // (then the file, its times and its followers are left alone; no file is made for an empty
  // book). `known` is the book this store shows. A refused
  // change leaves no folder behind. When another program put a new file in place between the
  // read and the save, the save is undone and the edit runs again on that file; `edit` may
  // therefore run more than once, each time on the book as it then is.
  //
  // When this machine is a member of a sync folder for this library, the edit runs on the
  // join of the library and every machine's file (a missing library is the join alone), and
  // this machine's file then records the edit; the library is saved only when it differs
  // from the file on disk.
  Outcome change(const PoolBook& known, const Edit& edit);

  // Removes what killed saves left beside the file, under the lock, when there is any and
  // the lock is free now. Makes no folder and no lock file when there is nothing to remove.
  void sweepInterruptedSaves();

 private:
  Outcome changeOnce(const PoolBook& known, const Edit& edit, bool& lockLost);
  std::expected<PoolBook, FileError> readAt(std::optional<std::uint64_t> generation);
  std::expected<void, std::string> save(const PoolBook& book, bool& replaced);
  void resolve();
  void setLocation(std::filesystem::path location);

  std::filesystem::path given_;
  std::filesystem::path location_;
  std::filesystem::path lockPath_;
  std::chrono::milliseconds lockPatience_;
  // The file this store last read or wrote; another writer's save changes it.
  FileIdentity identity_;
  // The writers' save count that went with it; unknown forces a reread at the next change.
  std::optional<std::uint64_t> generation_;
  bool keepDecoded_ = false;
  std::shared_ptr<const Clock> clock_;
  SyncPlaces syncPlaces_;
};

}  // namespace quorvel
