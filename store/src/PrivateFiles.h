// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// Replaces `path` whole, so that a reader never sees half of it; private to the user, and
// its folder too. A failure leaves no temporary file behind and is not reported: what these
// files keep can always be worked out again.
void writePrivately(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvel
