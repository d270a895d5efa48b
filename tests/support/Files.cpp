// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace quorvel::testing {

std::string readBytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty byte range, so the result is "".
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name has no parent path, so no folder is created for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Truncating means shorter new content leaves none of the old bytes behind.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // std::filesystem::directory_iterator throws when the folder is missing; entries are collected
  // as bare names, not paths.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the list independent of the order the file system returns.
  std::ranges::sort(names);
  return names;
}

Folder::Folder() {
  const char* home = std::getenv("HOME");
  // Falls back to the system temporary folder when HOME is unset.
  const auto base = home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  std::string pattern = (base / "folder-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder; if that
  // fails the process aborts.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

Folder::~Folder() {
  // The error_code overloads keep the destructor from throwing, and every error is ignored.
  std::error_code ignored;
  // A test may leave a folder it made unwritable: open it up so that everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symbolic links are skipped, so permissions are never added to a target outside the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // Runs after the permission pass, so folders a test made unreadable or unwritable can be emptied
  // too.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorvel::testing
