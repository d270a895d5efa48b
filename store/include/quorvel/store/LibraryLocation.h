// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

// Where the library file lives unless the user names another: the platform's per-user data
// folder, then "Quorvel/pools-v1.json".
//   Linux:  $XDG_DATA_HOME (when it is an absolute path), else $HOME/.local/share
//   macOS:  $HOME/Library/Application Support
// Without HOME, the home folder of the user's account. The path keeps the environment's
// bytes as they are, so a home folder whose name is not valid UTF-8 is still that folder.
std::filesystem::path defaultLibraryLocation();

// The user's home folder: $HOME, else the home folder of the user's account, else "/".
std::filesystem::path homeFolder();

// The user's state folder for Quorvel: $XDG_STATE_HOME/Quorvel when that is an absolute
// path, else ~/.local/state/Quorvel. What this machine alone keeps lives there.
std::filesystem::path userStateFolder();

// This machine's host name; "this machine" when the system gives none.
std::string hostName();

// Follows symbolic links from `location` to the file they lead to, which need not exist yet.
// A loop is left unresolved: reading it then fails with the platform's description.
std::filesystem::path resolveLinks(std::filesystem::path location);

}  // namespace quorvel
