#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "FileIdentity.h"
#include "SyncBase.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Library.h"

namespace quorvel {

// The library file as all its writers share it. Remembers which version of the file this
// process last read or wrote, and runs edits under the lock that every writer takes, on
// the book as it is on disk.
class DiskBook {
 public:
  DiskBook(std::filesystem::path location, std::chrono::milliseconds lockPatience);

  const std::filesystem::path& location() const { return location_; }
  // The base a conflict copy is merged against; kept up to date by every read and save.
  SyncBase& syncBase() { return syncBase_; }

  // Reads the book at the location now: the empty book when nothing is there.
  std::expected<PoolBook, FileError> read();
  // After a watch event: the book on disk when another writer replaced the file since this
  // store last read or wrote it, nothing when it did not.
  std::expected<std::optional<PoolBook>, FileError> poll();

  struct Failure {
    // The book on disk could not be read: from now on the file is left as it is.
    bool unreadable = false;
    std::string message;
  };
  struct Outcome {
    // The book found on disk, when another writer saved since this store last looked and
    // it differs from `known`; the store publishes it whether or not the edit succeeds.
    std::optional<PoolBook> found;
    // The edited book, saved; or why nothing was saved.
    std::expected<PoolBook, Failure> saved;
  };
  // Takes the lock (making missing folders 0700), rereads the file if anyone wrote since,
  // runs `edit` on that book and saves it. `known` is the book this store shows. A refused
  // change leaves no folder behind.
  Outcome change(const PoolBook& known, const Edit& edit);

 private:
  Outcome changeOnce(const PoolBook& known, const Edit& edit, bool& lockLost);
  std::expected<PoolBook, FileError> readAt(std::optional<std::uint64_t> generation);

  std::filesystem::path location_;
  std::filesystem::path lockPath_;
  std::chrono::milliseconds lockPatience_;
  // The file this store last read or wrote; another writer's save changes it.
  FileIdentity identity_;
  // The writers' save count that went with it; unknown forces a reread at the next change.
  std::optional<std::uint64_t> generation_;
  SyncBase syncBase_;
};

}  // namespace quorvel
