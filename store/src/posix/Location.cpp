// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user data and configuration folders on POSIX systems, read from the environment as
// bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel {

namespace {

// A variable that is set and not empty.
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::filesystem::path dataFolder() {
#ifdef __APPLE__
  return homeFolder() / "Library" / "Application Support";
#else
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* dataHome = variable("XDG_DATA_HOME"); dataHome != nullptr && *dataHome == '/')
    return dataHome;
  return homeFolder() / ".local" / "share";
#endif
}

}  // namespace

std::filesystem::path homeFolder() {
  if (const char* home = variable("HOME")) return home;
  // No HOME (a service, a stripped environment): the account's own home folder.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path defaultLibraryLocation() {
  return dataFolder() / "Quorvel" / "pools-v1.json";
}

std::string hostName() {
  char name[256]{};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
  return name;
}

std::filesystem::path configFolder() {
#ifdef __APPLE__
  return homeFolder() / "Library" / "Preferences";
#else
  if (const char* configHome = variable("XDG_CONFIG_HOME");
      configHome != nullptr && *configHome == '/')
    return configHome;
  return homeFolder() / ".config";
#endif
}

}  // namespace quorvel
