// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user data and configuration folders on POSIX systems, read from the environment as
// bytes.
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFiles.h"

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

// $XDG_RUNTIME_DIR when it is what it should be: an absolute path to a folder of the user's
// own that nobody else may write to.
std::optional<std::filesystem::path> runtimeFolder() {
  const char* runtime = variable("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  struct stat info {};
  if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ::access(runtime, W_OK | X_OK) != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(runtime);
}

}  // namespace

std::filesystem::path libraryLockLocation(const std::filesystem::path& location) {
  // Every link resolved, those of the folders above too: two paths to one file share a lock.
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(location, ec);
  if (ec) resolved = std::filesystem::absolute(location, ec).lexically_normal();
  const auto runtime = runtimeFolder();
  const auto folder = runtime ? *runtime / "Quorvel" : stateFolder() / "locks";
  // The library's own name first, for whoever looks; cut so that the name stays short.
  std::string name = resolved.filename().string().substr(0, 100);
  return folder / (name + "." + locationKey(resolved) + ".lock");
}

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
