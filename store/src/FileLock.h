// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// An exclusive advisory lock on a file, held from construction until
// destruction. Every writer of the library takes it around its read-check-write; the
// kernel drops it when a holder dies, so a killed writer never blocks the others.
//
// The lock file sits in a folder that others may write to, so it is never followed
// through a symbolic link and only a regular file of this user's own is ever written.
class FileLock {
 public:
  // Waits at most `patience` for the lock. The lock file is created (0600) when missing;
  // its folder must exist. Fails with a one-line message that names the lock file.
  static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path,
                                                      std::chrono::milliseconds patience);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  ~FileLock();

  // Whether the path still names the file this lock holds; a sync tool may have renamed
  // another file over it.
  bool stillNamed() const;

  // The lock file also counts the saves made under it: a writer advances the count after
  // each save, so a store that remembers the count it last saw knows for sure whether
  // anyone wrote since, even when the file system reuses an inode within one timestamp
  // tick. Absent when the count cannot be read.
  std::optional<std::uint64_t> generation() const;
  // Advances the count after a save and returns the new one.
  std::optional<std::uint64_t> advance();
  // The count as it stands, read without the lock: 0 when no lock file exists yet, absent
  // when it cannot be read or is not a lock file this user may trust. The owner advances
  // it only after its save, so a value read before the library file is never newer than
  // that file.
  static std::optional<std::uint64_t> peekGeneration(const std::filesystem::path& path);

 private:
  FileLock(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

// The messages of a failed `acquire`, the same on every platform.
std::string lockBusyMessage(const std::filesystem::path& path, std::chrono::milliseconds patience);
std::string lockRefusedMessage(const std::filesystem::path& path);
std::string lockReplacedMessage(const std::filesystem::path& path);
std::string lockFailedMessage(const std::filesystem::path& path, const std::string& description);

// The save count is stored as 8 bytes, least significant first.
std::uint64_t decodeCount(const unsigned char (&bytes)[8]);
void encodeCount(std::uint64_t count, unsigned char (&bytes)[8]);

}  // namespace quorvel
