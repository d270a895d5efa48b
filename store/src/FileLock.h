#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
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

 private:
  FileLock(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

}  // namespace quorvel
