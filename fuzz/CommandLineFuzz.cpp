// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to what reads the command line: the instant reader and the argument
// table. An instant it accepts must be one a pool can hold, and must write back to text that reads
// to the same instant; the parser must either accept or name what is wrong, and never accept a
// value of a wrong form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "InstantText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const quorvel::Instant now = quorvel::Instant::fromReference(762847200.0);

  if (const auto at = quorvel::cli::readInstant(input, now); at && at->isFinite()) {
    if (!quorvel::isWithinCalendar(*at)) std::abort();
    const auto again = quorvel::cli::readInstant(quorvel::cli::unixSecondsText(*at), now);
    if (!again || *again != *at) std::abort();
  }

  // The same bytes as a command line, one argument per line.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const auto parsed = quorvel::cli::parseCommandLine(args);
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return 0;
  }
  if (parsed->at && !quorvel::cli::readInstant(*parsed->at, now)) std::abort();
  if (!parsed->help && !parsed->version && parsed->command == nullptr) std::abort();
  return 0;
}
