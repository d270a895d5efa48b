#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"

namespace quorvel::testing {

// What one run of the built quorvelctl produced.
struct CtlResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs quorvelctl with `args` in the test's environment and waits for it.
CtlResult ctl(const std::vector<std::string>& args);

std::string fileBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the test HOME, removed by the destructor.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Names of everything inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

Uuid id(std::string_view text);

}  // namespace quorvel::testing
