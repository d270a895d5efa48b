// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the man page and the shell completions of quorvelctl into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Documents.h"

// A wrong argument count exits with 2. A folder that cannot be created is not reported here; it
// shows up as a write failure on the first file, which exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvelctl_documents FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  using namespace quorvel::cli;
  const std::pair<const char*, std::string> documents[] = {
      {"quorvelctl.1", manPage()},
      {"quorvelctl.bash", bashCompletion()},
      {"_quorvelctl", zshCompletion()},
      {"quorvelctl.fish", fishCompletion()},
  };
  for (const auto& [name, text] : documents) {
    // trunc replaces an earlier file of the same name, and binary writes the text's newlines as
    // they are.
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file << text;
    // The first file that fails stops the run, and the files written before it stay in the folder.
    if (!file.flush()) {
      std::fprintf(stderr, "quorvelctl_documents: cannot write %s\n", (folder / name).c_str());
      return 1;
    }
  }
  return 0;
}
