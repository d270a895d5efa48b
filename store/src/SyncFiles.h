// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few system calls the sync folder needs, one implementation per platform.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// The whole of a file that another machine's sync tool may have put there: read only when it
// is a regular file (not a link, not a pipe: opened without blocking) of this user's own and
// no larger than `limit`. Why not, as a clause: "it belongs to another user".
std::expected<std::string, std::string> readOwnFile(const std::filesystem::path& path,
                                                    std::uint64_t limit);

// Replaces `path` with `bytes` through `temporary`, a new name in the same folder: 0600,
// synced, then renamed over `path`. On failure `path` is as it was and `temporary` is gone.
std::expected<void, std::string> replaceFile(const std::filesystem::path& path,
                                             const std::filesystem::path& temporary,
                                             std::string_view bytes);

// Creates `path` with `bytes` (0600) unless something already stands there, so that two
// processes making it at once end with the same file. False when it could not be made.
bool createOnce(const std::filesystem::path& path, std::string_view bytes);

// Whether `folder` (links followed) is a folder that belongs to this user; why not otherwise.
std::expected<void, std::string> ownFolder(const std::filesystem::path& folder);

}  // namespace quorvel
