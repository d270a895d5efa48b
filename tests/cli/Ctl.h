#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/core/PoolBook.h"
#include "support/Files.h"

namespace quorvel::testing {

// What one run of the built quorvelctl produced.
struct CtlResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs quorvelctl with `args` in the test's environment and waits for it.
CtlResult ctl(const std::vector<std::string>& args);

Uuid id(std::string_view text);

}  // namespace quorvel::testing
