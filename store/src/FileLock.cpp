// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileLock.h"

#include <utility>

namespace quorvel {

std::string lockBusyMessage(const std::filesystem::path& path, std::chrono::milliseconds patience) {
  // ceil rounds up to whole seconds: 1500 ms is reported as 2 seconds, and 1000 ms as 1, the only
  // value that takes the singular.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(patience).count();
  return "Another program is changing the pool library: its lock file " + path.string() +
         " stayed locked for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
         ". Try again in a moment.";
}

std::string lockRefusedMessage(const std::filesystem::path& path) {
  return "The lock file " + path.string() +
         " is not a regular file of your own (it may be a link, a folder or another user's "
         "file). Remove it to make changes again.";
}

std::string lockReplacedMessage(const std::filesystem::path& path) {
  return "The lock file " + path.string() +
         " keeps being replaced (is a sync tool copying it?). Try again in a moment.";
}

std::string lockFailedMessage(const std::filesystem::path& path, const std::string& description) {
  return "Could not lock " + path.string() + ": " + description;
}

std::uint64_t decodeCount(const unsigned char (&bytes)[8]) {
  std::uint64_t count = 0;
  // Reads from the last byte down, shifting each one below the bytes before it, so bytes[0] ends
  // least significant: {1, 2, 0, …} gives 0x0201 = 513.
  for (int i = 7; i >= 0; --i) count = (count << 8) | bytes[i];
  return count;
}

void encodeCount(std::uint64_t count, unsigned char (&bytes)[8]) {
  // Takes the low byte first and shifts it off, mirroring decodeCount: 513 becomes {1, 2, 0, 0, 0,
  // 0, 0, 0}.
  for (auto& byte : bytes) {
    byte = static_cast<unsigned char>(count & 0xFF);
    count >>= 8;
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The local takes this lock's old state, and its destructor at the end of this block releases
    // it before the other's takes its place.
    FileLock released(std::move(*this));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace quorvel
