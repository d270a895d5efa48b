// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// A stable name for a library's location, so that each library has state files of its own.
std::string locationKey(const std::filesystem::path& location);

// `$variable/Quorvel`, or `~/fallback/Quorvel` when the variable is unset or relative (a
// relative value is to be ignored, as for every XDG variable). Without HOME, the account's
// home folder: never a folder relative to wherever the program runs.
std::filesystem::path userFolder(const char* variable, const std::filesystem::path& fallback);

// The user's state folder for this program: $XDG_STATE_HOME/Quorvel, by default
// ~/.local/state/Quorvel.
std::filesystem::path stateFolder();

// Replaces `path` whole, so that a reader never sees half of it: a new file of a name nobody
// holds, never a link followed, renamed over the old one; 0600, its missing folders made
// 0700. Nothing is written into a folder `readPrivately` would refuse. A failure leaves no
// temporary file behind and is not reported: what these files keep can always be worked out
// again.
void writePrivately(const std::filesystem::path& path, std::string_view text);

// Opens a file that `writePrivately` wrote, for reading: -1 when nothing is there. Another
// user may have put a file where ours belongs when the cache or state folder is shared, so
// a link, anything but a regular file of this user's own, a file others may write, and any
// file in a folder that is not this user's or that others may write to, is refused: with
// one line on standard error (once per file and process), and the refusal's text.
std::expected<int, std::string> openPrivately(const std::filesystem::path& path);

// The whole of such a file: empty when nothing is there, when it is refused, or when it is
// larger than `limit`.
std::string readPrivately(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quorvel
