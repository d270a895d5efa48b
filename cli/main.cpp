// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Output.h"
#include "Quorvelctl.h"

int main(int argc, char** argv) {
  // A reader that goes away shows as a failed write, which the command handles.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    quorvel::cli::DescriptorOutput out(1);
    quorvel::cli::DescriptorOutput err(2);
    return quorvel::cli::run(args, out, err);
  } catch (const std::bad_alloc&) {
    // Reading the library reports this itself; anywhere else it still ends in one line. A
    // save in progress leaves the old file whole.
    std::fputs("quorvelctl: not enough memory to finish the command.\n", stderr);
    return 1;
  }
}
