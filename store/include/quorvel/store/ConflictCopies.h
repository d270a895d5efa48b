// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of the library that a file-sync tool set aside when two machines changed it at
// once, recognised beside the library by each tool's own naming.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class SyncTool { syncthing, nextcloud, dropbox };

struct ConflictCopy {
  SyncTool tool;
  // When the copy was made, as its name gives it: "2026-12-17 08:30:05" or, for a tool that
  // names only the day, "2026-12-17".
  std::string made;

  friend bool operator==(const ConflictCopy&, const ConflictCopy&) = default;
};

// Whether `name` is a conflict copy of the library file `libraryName`. For "pools-v1.json":
//
//   pools-v1.sync-conflict-20261217-083005-ABCDEF7.json         a seven-character device id
//   pools-v1 (conflicted copy 2026-12-17 083005).json
//   pools-v1 (conflicted copy alex 2026-12-17 083005).json      with the user's name
//   pools-v1 (Alex's conflicted copy 2026-12-17).json           and " (1)" before the
//                                                               extension for a second one
std::optional<ConflictCopy> conflictCopyOf(std::string_view name, std::string_view libraryName);

// The conflict copies beside the library at `location`, oldest first.
std::vector<std::filesystem::path> conflictCopiesBeside(const std::filesystem::path& location);

// Where merged copies are kept: the folder "conflicts" beside the library.
std::filesystem::path conflictsFolder(const std::filesystem::path& location);

}  // namespace quorvel
