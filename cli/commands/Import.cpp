// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/History.h"

namespace quorvel::cli {

namespace {

// The export in `path` (standard input for "-"), read as a stream piece by piece: the reader
// bounds what it takes, so an endless or huge input stops at once at its limit.
std::expected<History, std::string> readExport(const std::string& path) {
  // This is the name that every message about the input uses.
  const std::string name = path == "-" ? "standard input" : printable(path);
  std::error_code error;
  // A folder gets its own message before any open. With the error_code overload, a failed check
  // does not throw; the code then goes on to the open below.
  if (path != "-" && std::filesystem::is_directory(path, error))
    return std::unexpected("cannot read " + name + ": it is a folder, not an export");
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return std::unexpected("cannot read " + name + ": " + std::strerror(errno));
    in = &file;
  }
  // A size is known only for a regular file. Standard input and pipes give none, and so does a
  // failed size query, which sets error.
  std::optional<std::uint64_t> size;
  if (path != "-" && std::filesystem::is_regular_file(path, error))
    size = std::filesystem::file_size(path, error);
  HistoryReader reader(error ? std::nullopt : size);
  // Reads in pieces of 1 << 20 = 1,048,576 bytes.
  std::vector<char> buffer(1 << 20);
  // At the end of the stream, read sets eof and fail, but gcount still holds the last partial
  // piece. That piece is handed to the reader before the loop stops. bad() alone marks an I/O
  // error.
  while (*in) {
    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in->bad()) return std::unexpected("cannot read " + name + ": " + std::strerror(errno));
    const auto count = static_cast<std::size_t>(in->gcount());
    if (auto read = reader.read(std::string_view(buffer.data(), count)); !read)
      return std::unexpected(name + ": " + printable(read.error().description));
  }
  // Faults that show only at the end of the input, such as an unfinished last record, surface
  // here.
  auto history = reader.finish();
  if (!history) return std::unexpected(name + ": " + printable(history.error().description));
  return std::move(*history);
}

// For example, 1 gives "1 entry" and 0 or 2 give "0 entries" and "2 entries".
std::string entriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// The model's lines say what to do ("Add 3 entries to …"); a report says what was done.
std::string reported(const std::vector<std::string>& changes, std::string_view verb) {
  std::string out;
  for (const std::string& line : changes) {
    // Only a leading "Add " is dropped. With verb "Added", "Add 3 entries to X" becomes "Added 3
    // entries to X". Any other line gets the verb put in front of it whole.
    const std::string_view rest = std::string_view(line).starts_with("Add ")
                                      ? std::string_view(line).substr(4)
                                      : std::string_view(line);
    out += std::string(verb) + " " + printable(rest) + "\n";
  }
  return out;
}

// The whole export is read and checked before the library is touched, so a faulty file stops with
// "Nothing was imported.". The dry run plans against the book as read; a real import merges again
// inside the change.
Outcome importHistory(Session& session) {
  const Invocation& invocation = session.invocation();
  const std::string& path = invocation.arguments[0];
  const std::string source = printable(path == "-" ? "standard input" : path);
  auto history = readExport(path);
  if (!history) return std::unexpected(Failure{history.error() + "\nNothing was imported."});
  auto book = session.book();
  if (!book) return std::unexpected(book.error());

  // The dry run plans against the library as read here, outside any change, and never writes.
  if (invocation.flag("dry-run")) {
    auto plan = quorvel::importHistory(**book, *history);
    if (!plan) {
      return std::unexpected(Failure{source + ": " + printable(plan.error().description) +
                                     "\nNothing would be imported."});
    }
    if (plan->changes.empty()) {
      return Printed{.out = "Nothing would change: the library holds all " +
                            entriesText(plan->entriesPresent) + " already.\n"};
    }
    return Printed{.out = reported(plan->changes, "Would add") + "Dry run: nothing was changed.\n"};
  }

  // On the book as it is on disk under the lock: another writer's entries count.
  std::optional<HistoryImport> done;
  auto changed = session.change([&](PoolBook& onDisk) -> EditResult {
    // Cleared first, so done holds only the result of the closure's latest run.
    done.reset();
    auto merged = quorvel::importHistory(onDisk, *history);
    if (!merged) {
      return EditResult::refused(source + ": " + printable(merged.error().description) +
                                 "\nNothing was imported.");
    }
    done = std::move(*merged);
    if (done->changes.empty()) {
      return EditResult::unchanged("Nothing to import: the library holds all " +
                                   entriesText(done->entriesPresent) + " already.\n");
    }
    // The merged book moves out of done; only its changes and counts are read afterwards.
    onDisk = std::move(done->book);
    return {};
  });
  if (!changed) return std::unexpected(changed.error());
  // "Nothing to import" goes to standard output as an ordinary result, not as a failure.
  if (changed->unchanged) return Printed{.out = *changed->unchanged};
  std::string summary = "Imported " + entriesText(done->entriesAdded);
  // For example, 3 added and 2 present give "Imported 3 entries; 2 entries already there were left
  // as they are.".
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
