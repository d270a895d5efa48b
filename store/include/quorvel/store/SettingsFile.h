// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's settings on disk, and the entry that starts Quorvel at login. No Qt: the
// command line reads and sets them too.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/Settings.h"

namespace quorvel {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config (on macOS ~/Library/Preferences).
std::filesystem::path configFolder();

// configFolder() / "Quorvel" / "settings-v1.json". Beside it, "settings-v1.json.lock" is the
// lock that every writer takes.
std::filesystem::path defaultSettingsLocation();

// What a read found: always usable settings, and when the file could not be used, the one
// line that says so. The file is then left as it is until the user changes a setting.
struct SettingsRead {
  Settings settings;
  std::optional<std::string> problem;
};

// The settings file as all its writers share it: Quorvel and quorvelctl.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path location = defaultSettingsLocation(),
                        std::chrono::milliseconds lockPatience = std::chrono::seconds(3));

  const std::filesystem::path& location() const { return location_; }

  // The settings on disk: the defaults when there is no file; the defaults and a problem when
  // the file is damaged, of another version, or cannot be read, for example
  //   "Could not read the settings in /home/ann/.config/Quorvel/settings-v1.json (label:
  //    expected an object); the defaults apply until a setting is changed."  (one line)
  // A newer Quorvel's file is said to be one, and is left as it is.
  SettingsRead read() const;

  // Changes the settings: under the lock, rereads the file (so that another writer's change
  // is kept), runs `edit` and writes the result with the library's care (0600, in a folder
  // made 0700, through a temporary file renamed over the old one). A symbolic link at the
  // location is kept: its target is the file written. A damaged file counts as the defaults
  // and is replaced, since the user now sets something, but first kept beside it, as
  // "settings-v1.json.damaged-20261217-161500" (0600); `told` then gets one line that says
  // so. A file of a newer version, or one that cannot be read at all, is never replaced: the
  // change is refused. Nothing is written when the edit changes nothing on a readable file.
  // Gives the settings now in force, or a one-line error with the file left as it was.
  std::expected<Settings, std::string> change(
      const std::function<void(Settings&)>& edit,
      const std::function<void(const std::string&)>& told = {});

 private:
  std::filesystem::path location_;
  std::chrono::milliseconds lockPatience_;
};

// configFolder() / "autostart" / "quorvel.desktop".
std::filesystem::path autostartLocation();

// The autostart entry that runs `program` (an absolute path, or a name found on PATH) at
// login, with the program quoted as desktop entries require.
std::string autostartEntry(std::string_view program);

// The program an entry's Exec value starts: its escapes and quoting undone, field codes
// dropped, `env` and the variables it sets passed over. Nothing for an unclosed quote.
//   "/opt/Quorvel\sApp/quorvel %U"      → "/opt/Quorvel App/quorvel"
//   env "/tmp/100%%/quorvel"             → "/tmp/100%/quorvel"
std::optional<std::string> execProgram(std::string_view exec);

// Whether an autostart entry stands at `entry`, is not switched off (Hidden=true) and starts
// `program` (the same file, or a name found on PATH that is it).
bool startsAtLogin(std::string_view program,
                   const std::filesystem::path& entry = autostartLocation());

// Writes the autostart entry for `program` (0600, atomically), or removes it. Removing an
// entry that is not there succeeds. A one-line error when the file system refuses, or when
// `program` is empty or holds a control character.
std::expected<void, std::string> setStartAtLogin(
    bool start, std::string_view program, const std::filesystem::path& entry = autostartLocation());

}  // namespace quorvel
