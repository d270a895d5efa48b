// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Hermetic.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quorvel::testing {

namespace {

// Empty until makeHermetic runs; it also serves as the flag that the setup has already been done.
std::filesystem::path home;
// The process that made `home`; removeHome checks it before deleting.
pid_t owner = 0;

void removeHome() {
  // A forked child that exits must not take the parent's HOME with it.
  if (::getpid() != owner) return;
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// Creates the folder, sets its mode (0755 unless told otherwise) and exports it under `variable`.
void setFolder(const char* variable, const std::filesystem::path& folder,
               std::filesystem::perms mode = std::filesystem::perms(0755)) {
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, mode);
  ::setenv(variable, folder.c_str(), 1);
}

}  // namespace

void makeHermetic() {
  // Repeated calls return here, so the first HOME is kept and the exit handler is registered once.
  if (!home.empty()) return;
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  ::setenv("LC_ALL", "C", 1);
  // Setting LC_ALL alone affects only processes started later; setlocale applies the C locale to
  // this process now.
  std::setlocale(LC_ALL, "C");

  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-tests-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  home = pattern;
  owner = ::getpid();
  // Registered only after `owner` is set, so the check in removeHome has a process to compare
  // against.
  std::atexit(removeHome);
  ::setenv("HOME", home.c_str(), 1);
  setFolder("XDG_DATA_HOME", home / ".local" / "share");
  setFolder("XDG_CONFIG_HOME", home / ".config");
  setFolder("XDG_CACHE_HOME", home / ".cache");
  setFolder("XDG_STATE_HOME", home / ".local" / "state");
  // The runtime folder gets owner-only access, which the XDG base directory specification requires
  // of XDG_RUNTIME_DIR.
  setFolder("XDG_RUNTIME_DIR", home / "runtime", std::filesystem::perms::owner_all);
  // The system-wide lists fall back to the distribution's defaults.
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("XDG_CONFIG_DIRS");
}

std::filesystem::path hermeticHome() {
  return home;
}

}  // namespace quorvel::testing
