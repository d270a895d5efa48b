// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/History.h"

namespace quorvel::cli {

namespace {

// The whole file, or standard input for "-".
std::expected<std::string, std::string> readAll(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) return std::unexpected("cannot read standard input");
    return text.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot read " + printable(path) + ": " + std::strerror(errno));
  text << file.rdbuf();
  if (file.bad())
    return std::unexpected("cannot read " + printable(path) + ": " + std::strerror(errno));
  return text.str();
}

std::string entriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// The model's lines say what to do ("Add 3 entries to …"); a report says what was done.
std::string reported(const std::vector<std::string>& changes, std::string_view verb) {
  std::string out;
  for (const std::string& line : changes) {
    const std::string_view rest = std::string_view(line).starts_with("Add ")
                                      ? std::string_view(line).substr(4)
                                      : std::string_view(line);
    out += std::string(verb) + " " + printable(rest) + "\n";
  }
  return out;
}

Outcome importHistory(Session& session) {
  const Invocation& invocation = session.invocation();
  const std::string& path = invocation.arguments[0];
  auto text = readAll(path);
  if (!text) return std::unexpected(Failure{text.error()});
  auto history = readHistory(*text);
  if (!history) {
    return std::unexpected(Failure{printable(path == "-" ? "standard input" : path) + ": " +
                                   printable(history.error().description) +
                                   "\nNothing was imported."});
  }
  auto book = session.book();
  if (!book) return std::unexpected(book.error());

  if (invocation.flag("dry-run")) {
    auto plan = quorvel::importHistory(**book, *history);
    if (!plan) {
      return std::unexpected(
          Failure{printable(plan.error().description) + "\nNothing would be imported."});
    }
    if (plan->changes.empty()) {
      return Printed{.out = "Nothing would change: the library holds all " +
                            entriesText(plan->entriesPresent) + " already.\n"};
    }
    return Printed{.out = reported(plan->changes, "Would add") + "Dry run: nothing was changed.\n"};
  }

  // On the book as it is on disk under the lock: another writer's entries count.
  std::optional<HistoryImport> done;
  std::optional<FileError> refused;
  auto changed = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    done.reset();
    refused.reset();
    auto merged = quorvel::importHistory(onDisk, *history);
    if (!merged) {
      refused = merged.error();
      return std::unexpected(merged.error().poolError.value_or(PoolError::unknown));
    }
    done = std::move(*merged);
    // Nothing new: refuse the change, so that nothing is written.
    if (done->changes.empty()) return std::unexpected(PoolError::unknown);
    onDisk = std::move(done->book);
    return {};
  });
  if (refused) {
    return std::unexpected(Failure{printable(refused->description) + "\nNothing was imported."});
  }
  if (done && done->changes.empty()) {
    return Printed{.out = "Nothing to import: the library holds all " +
                          entriesText(done->entriesPresent) + " already.\n"};
  }
  if (!changed) return std::unexpected(changed.error());
  std::string summary = "Imported " + entriesText(done->entriesAdded);
  if (done->entriesPresent > 0)
    summary += "; " + entriesText(done->entriesPresent) + " already there were left as they are";
  return session.changed(reported(done->changes, "Added") + summary + ".\n");
}

}  // namespace

Command importCommand() {
  return {.name = "import",
          .summary = "merges an export (CSV or JSON) into the library",
          .description =
              "Reads a file that export wrote (CSV or JSON, told apart by its first character; "
              "\"-\" reads standard input) and merges it into the library in one change: "
              "entries are matched by id, and one already there is left as it is; a pool is "
              "matched by id, and one the library lacks is added from a JSON export (a CSV "
              "table holds no pool settings). A file with a fault changes nothing and the "
              "message names the line or member at fault. Importing the same file again "
              "changes nothing.",
          .options = {{.name = "dry-run", .help = "say what would change, and change nothing"}},
          .arguments = {{"FILE", ValueKind::path}},
          .access = Access::changes,
          .handler = importHistory};
}

}  // namespace quorvel::cli
