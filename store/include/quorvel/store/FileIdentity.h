// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvel {

// Which file stands at a path. Every save renames a new file in, so any write by anyone
// changes the identity; so does a write in place, even one that sets the modification time
// back, as the change time is the system's own.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  // What stands at `path` now; a path that cannot be examined counts as absent.
  static FileIdentity of(const std::filesystem::path& path);
};

}  // namespace quorvel
