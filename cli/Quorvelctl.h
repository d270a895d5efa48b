// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "Output.h"

namespace quorvel::cli {

// Runs one quorvelctl command (the arguments without the program name) against the
// library store, writing to `out` and `err` as it goes, and returns the exit status:
// 0 done; 1 the command failed and nothing changed, or standard output could not be
// written; 2 wrong usage or a value of the wrong form.
int run(const std::vector<std::string>& args, Output& out, Output& err);

}  // namespace quorvel::cli
