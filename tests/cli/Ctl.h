// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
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

// A program started in the test's environment and left running; its output is collected
// by `finish`, which the destructor calls when nobody did.
class Started {
 public:
  // `program` is looked up on PATH unless it holds a '/'.
  Started(const std::string& program, const std::vector<std::string>& args);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Waits for the program to end.
  CtlResult finish();
  // Whether the program still runs; one that ended keeps its status for `finish`.
  bool running();
  // Sends `signal` to the program while it runs.
  void kill(int signal);

 private:
  std::vector<std::string> args_;
  int pid_ = -1;
  std::optional<int> ended_;  // the wait status, once reaped by `running`
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// Keeps what `status --json` or `status --waybar` printed (`args` says which), a document a
// line, to check against the installed schema when the test program ends; other output is
// left alone. `ctl` and `startCtl` keep theirs themselves.
void keepStatusDocuments(const std::vector<std::string>& args, std::string_view out);

// Starts quorvelctl with `args` and leaves it running.
inline Started startCtl(const std::vector<std::string>& args) {
  return Started(QUORVELCTL_PATH, args);
}

// Runs quorvelctl with `args` in the test's environment and waits for it.
CtlResult ctl(const std::vector<std::string>& args);

Uuid id(std::string_view text);

}  // namespace quorvel::testing
