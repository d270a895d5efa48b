// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quorvel/core/Pool.h"

namespace quorvel {

// Why a library file could not be read or written. `description` is the one-line text the
// user is shown; `poolError` is set when the file decoded but broke a model rule; `cause` is
// the system's error when the file system refused (for example `no_such_file_or_directory`,
// `filename_too_long`), so that callers can tell an absent or misnamed file from a damaged one.
// `repeatedPoolID` is the id that more than one pool has, when that is why the file was refused
// (the user is told "a different version", but a repair needs the id).
struct FileError {
  std::string description;
  std::optional<PoolError> poolError{};
  std::error_code cause{};
  std::optional<Uuid> repeatedPoolID{};

  friend bool operator==(const FileError&, const FileError&) = default;
};

// The settings an edit sets; an absent field is left as the book has it. Entries are never
// part of an edit: they stay as they are in the book the edit runs on.
struct PoolChanges {
  std::optional<std::string> name = std::nullopt;  // trimmed when applied
  std::optional<std::int64_t> capacity = std::nullopt;
  std::optional<ResetRule> rule = std::nullopt;
  std::optional<std::string> zoneID = std::nullopt;
  std::optional<Instant> activated = std::nullopt;

  // All five settings of `pool`.
  static PoolChanges settingsOf(const Pool& pool);
  // The settings of `edited` that differ from `opened` (the settings the editor opened with),
  // as the pool editor saves them: a setting the user left as it was keeps what another
  // writer made of it meanwhile.
  static PoolChanges between(const PoolChanges& opened, const Pool& edited);

  friend bool operator==(const PoolChanges&, const PoolChanges&) = default;
};

// Why a pool's units left could not be set to a count.
enum class LeftError {
  unknown,   // "This pool no longer exists."
  negative,  // "Enter a whole number of units left, 0 or more."
  higher,    // "Quorvel can only lower the balance; removing a logged use raises it."
  early,     // "This date precedes activation."
};
std::string_view message(LeftError error);

// The one version of the library this system writes and reads.
inline constexpr std::int64_t kLibraryVersion = 1;

// The whole library of pools.
struct PoolBook {
  std::vector<Pool> pools;  // in the order added; ids unique
  std::int64_t version = kLibraryVersion;

  friend bool operator==(const PoolBook&, const PoolBook&) = default;

  // A one-pool book that explains the rolling rule: "Studio credits", capacity 60, in the
  // system's current zone, activated a day before `now`, with 12, 8 and 5 units taken 4 h,
  // 2.5 h and 1 h before `now`.
  static PoolBook sample(Instant now);

  // Appends a valid pool whose id is not yet in the book (else `invalid`).
  std::expected<void, PoolError> add(Pool pool);
  // Replaces the pool with the same id in place: `unknown` when there is none (checked
  // first), `invalid` when the new value fails validation.
  std::expected<void, PoolError> update(Pool pool);
  // Removes every pool with that id; never fails.
  void removePool(const Uuid& poolID);

  // The first pool with that id, or null.
  const Pool* find(const Uuid& poolID) const;
  Pool* find(const Uuid& poolID);

  // Named edits. Each names its pool by id and finds it in this book, so that an edit run on
  // the book as it is on disk keeps what other writers changed meanwhile. Each fails with
  // `unknown` when no pool has the id (checked first) and changes nothing on failure.

  // Records `units` at `at` on the pool, with `record`'s checks; gives the new entry's id.
  std::expected<Uuid, PoolError> recordUse(const Uuid& poolID, std::int64_t units, Instant at);
  // Puts the pool's units left at `at` right when the service it mirrors counts fewer: records
  // the difference as one ordinary use at `at` and gives its id; nothing when `left` is
  // already the count. A higher count is refused (only a removed use raises the balance).
  //   14 left, setUnitsLeft(pool, 9, now) → a use of 5 at now; then 9 left.
  std::expected<std::optional<Uuid>, LeftError> setUnitsLeft(const Uuid& poolID, std::int64_t left,
                                                             Instant at);
  // Removes the pool's entries with id `useID`; an id the pool lacks changes nothing.
  std::expected<void, PoolError> removeUse(const Uuid& poolID, const Uuid& useID);
  // Puts a removed entry back as it was (its id, instant and units), after the entries at or
  // before its instant: the undoing of `removeUse`. An entry whose id the pool has again
  // changes nothing; units outside 1 to 10,000,000 are `usage`. No activation check: the
  // entry was in the pool before.
  std::expected<void, PoolError> restoreUse(const Uuid& poolID, const Use& use);
  // Sets the given settings (the name trimmed), keeps the pool's entries and position, then
  // validates: `invalid` leaves the pool as it was.
  // A refusal names the first setting at fault.
  std::expected<void, SettingsError> edit(const Uuid& poolID, const PoolChanges& changes);

  // Writes the book atomically: missing folders created 0700, temporary file beside the
  // target with the existing file's mode less write permission for group and others (0600
  // for a new file or another user's), flushed and synced, renamed over it, folder synced. A file
  // without write permission is refused, not replaced. On failure the old file is untouched.
  std::expected<void, FileError> save(const std::filesystem::path& location) const;

  // Reads, decodes, checks the version and distinct pool ids, then validates every pool.
  // Never returns a partial book. Refuses, without reading or blocking, anything that is not
  // a regular file (a folder, a FIFO, a device) and a file larger than `kMaxLibraryBytes`;
  // running out of memory is a failure like any other.
  static std::expected<PoolBook, FileError> load(const std::filesystem::path& location);
};

}  // namespace quorvel
