#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Quorvelctl.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    const int status = quorvel::cli::run(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    if (std::fflush(stdout) != 0) return 1;
    return status;
  } catch (const std::bad_alloc&) {
    // Reading the library reports this itself; anywhere else it still ends in one line. A
    // save in progress leaves the old file whole.
    std::fputs("quorvelctl: not enough memory to finish the command.\n", stderr);
    return 1;
  }
}
