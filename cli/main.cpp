#include <csignal>
#include <string>
#include <vector>

#include "Output.h"
#include "Quorvelctl.h"

int main(int argc, char** argv) {
  // A reader that goes away shows as a failed write, which the command handles.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  quorvel::cli::DescriptorOutput out(1);
  quorvel::cli::DescriptorOutput err(2);
  return quorvel::cli::run(args, out, err);
}
