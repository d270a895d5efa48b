#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// An exclusive advisory lock on a file beside the library, held from construction until
// destruction. Every writer of the library takes it around its read-check-write; the
// kernel drops it when a holder dies, so a killed writer never blocks the others.
class FileLock {
 public:
  // Blocks until the lock is held. The lock file is created when missing; its folder must
  // exist. Fails with the platform's description.
  static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  ~FileLock();

  // Deletes the lock file while still holding it. Waiters notice and lock the next file.
  void removeFile();

  // The lock file also counts the saves made under it: a writer advances the count after
  // each save, so a store that remembers the count it last saw knows for sure whether
  // anyone wrote since, even when the file system reuses an inode within one timestamp
  // tick. Absent when the count cannot be read.
  std::optional<std::uint64_t> generation() const;
  // Advances the count after a save and returns the new one.
  std::optional<std::uint64_t> advance();
  // The count as it stands, read without the lock: 0 when no lock file exists yet. The
  // owner advances it only after its save, so a value read before the library file is
  // never newer than that file.
  static std::optional<std::uint64_t> peekGeneration(const std::filesystem::path& path);

 private:
  FileLock(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

}  // namespace quorvel
