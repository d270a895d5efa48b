#pragma once

#include <string>
#include <vector>

namespace quorvel::cli {

// Runs one quorvelctl command (the arguments without the program name) against the
// library store. Fills `out` and `err` and returns the exit status: 0 done, 1 the command
// failed and nothing changed (one line in `err`), 2 wrong usage.
int run(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace quorvel::cli
