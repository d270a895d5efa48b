#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel {

// An edit of the book: runs on a copy, and either changes it or fails leaving no trace.
using Edit = std::function<std::expected<void, PoolError>(PoolBook&)>;

// What a reader is told when the library file cannot be read: this prefix, then the cause.
inline constexpr std::string_view kReadFailurePrefix = "The saved pool library could not be read. ";

// The refusal of every change while the library file is unreadable: changes are paused to
// preserve the file, and why it could not be read. `cause` is the read error, for example
//   "The existing pool library could not be read. Changes are paused to preserve it.
//    Reason: This pool library uses a different version."  (one line)
std::string pausedMessage(std::string_view cause);

// The library file as all its writers share it. Remembers which version of the file this
// process last read or wrote, and runs edits under the lock that every writer takes, on
// the book as it is on disk.
class DiskBook {
 public:
  DiskBook(std::filesystem::path location, std::chrono::milliseconds lockPatience);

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
  std::expected<PoolBook, FileError> readAt(std::optional<std::uint64_t> generation);

  std::filesystem::path location_;
  std::filesystem::path lockPath_;
  std::chrono::milliseconds lockPatience_;
  // The file this store last read or wrote; another writer's save changes it.
  FileIdentity identity_;
  // The writers' save count that went with it; unknown forces a reread at the next change.
  std::optional<std::uint64_t> generation_;
};

}  // namespace quorvel
