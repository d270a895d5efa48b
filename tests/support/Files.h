// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

// The whole file as bytes; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Replaces the file with `bytes`, creating the missing folders above it.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
// The names of everything in `folder`, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder);

// A fresh folder under the test's HOME, removed with everything in it by the destructor.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Names of everything inside, sorted.
  std::vector<std::string> entries() const { return entriesOf(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::testing
