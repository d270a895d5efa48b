// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark library as a file, for measuring programs that read it from disk.
//   quorvel_library_tool write PATH [POOLS ENTRIES]   writes makeLibrary(POOLS, ENTRIES)
//   quorvel_library_tool load PATH [RUNS]             prints the median seconds of one load
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LibraryFixture.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "write") {
    const std::size_t pools = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100;
    const std::size_t entries = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 10'000;
    if (auto saved = bench::makeLibrary(pools, entries).save(argv[2]); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().description.c_str());
      return 1;
    }
    return 0;
  }
  if (mode == "load") {
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    bool loaded = true;
    const double seconds =
        bench::medianSeconds(runs, [&] { loaded = loaded && PoolBook::load(argv[2]).has_value(); });
    if (!loaded) {
      std::fprintf(stderr, "the library did not load\n");
      return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
  }
  std::fprintf(stderr,
               "usage: quorvel_library_tool write PATH [POOLS ENTRIES] | load PATH [RUNS]\n");
  return 2;
}
