// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"

namespace quorvel::cli {

namespace {

// For example, countText(2, "entry", "entries") gives "2 entries".
std::string countText(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// What the copy added to the library: "2 entries added, 1 pool added". A merge only adds.
std::string summary(const ConflictMerge& merged, bool dryRun) {
  // For example, 2 entries and 1 pool in a dry run give "2 entries to add, 1 pool to add"; with
  // neither, "nothing to add".
  if (merged.entriesAdded + merged.poolsAdded == 0) return "nothing to add";
  const char* added = dryRun ? " to add" : " added";
  std::string text;
  if (merged.entriesAdded > 0) text = countText(merged.entriesAdded, "entry", "entries") + added;
  if (merged.poolsAdded > 0) {
    if (!text.empty()) text += ", ";
    text += countText(merged.poolsAdded, "pool", "pools") + added;
  }
  return text;
}

Outcome merge(Session& session) {
  const std::filesystem::path copy = session.invocation().arguments[0];
  const bool dryRun = session.invocation().flag("dry-run");
  std::error_code ec;
  // With the error_code overload, a copy that does not exist makes equivalent return false instead
  // of throwing; the load below then reports it.
  if (std::filesystem::equivalent(copy, session.location(), ec)) {
    return std::unexpected(
        Failure{"\"" + printable(copy.string()) + "\" is the library itself, not a copy of it."});
  }
  // The loaded book is only a check and is thrown away. A copy that cannot be read gets its own
  // message, with "Nothing changed.", before mergeCopy runs.
  if (auto readable = PoolBook::load(copy); !readable) {
    return std::unexpected(Failure{"The copy " + printable(copy.string()) + " could not be read: " +
                                   printable(readable.error().description) + "\nNothing changed."});
  }
  auto merged = session.mergeCopy(copy, dryRun);
  if (!merged) return std::unexpected(merged.error());
  std::string out = (dryRun ? "Would merge " : "Merged ") + printable(copy.string()) + ": " +
                    summary(*merged, dryRun) + ".\n";
  // Each note from the merge goes on a line of its own after the summary.
  for (const std::string& note : merged->notes) out += printable(note) + "\n";
  Printed printed{.out = out};
  // In a dry run, this note says that nothing was saved.
  if (dryRun) printed.note = "Nothing was saved: --dry-run only shows what the merge would add.";
  return printed;
}

}  // namespace

Command mergeCommand() {
  return {.name = "merge",
          .summary = "adds to the library what a copy of it holds and the library lacks",
          .description =
              "Adds to the library, in one change, the pools and entries that FILE holds and "
              "the library lacks: FILE may be a copy of the library that a file-sync tool set "
              "aside, an older backup or an export of some pools. Pools and entries are "
              "matched by id. The merge only adds: it never removes an entry or a pool, and "
              "never changes a setting of a pool the library has (a line says where the "
              "copy's differs; the library's stays). Prints what was added, for example "
              "\"2 entries added, 1 pool added\", and those lines. The copy is left where it "
              "is.",
          .options = {{.name = "dry-run", .help = "print what would be added; change nothing"}},
          .arguments = {{"FILE", ValueKind::path}},
          .access = Access::changes,
          .handler = merge};
}

}  // namespace quorvel::cli
