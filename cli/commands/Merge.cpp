// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"

namespace quorvel::cli {

namespace {

std::unordered_set<Uuid> entryIDs(const PoolBook& book) {
  std::unordered_set<Uuid> ids;
  for (const Pool& pool : book.pools)
    for (const Use& use : pool.uses) ids.insert(use.id);
  return ids;
}

std::string countText(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// What the merge changed in this machine's library: pools and entries that came and went.
std::string summary(const PoolBook& before, const PoolBook& after) {
  std::size_t poolsAdded = 0;
  std::size_t poolsRemoved = 0;
  for (const Pool& pool : after.pools) poolsAdded += before.find(pool.id) == nullptr ? 1 : 0;
  for (const Pool& pool : before.pools) poolsRemoved += after.find(pool.id) == nullptr ? 1 : 0;
  const auto had = entryIDs(before);
  const auto has = entryIDs(after);
  std::size_t added = 0;
  std::size_t removed = 0;
  for (const Uuid& id : has) added += had.contains(id) ? 0 : 1;
  for (const Uuid& id : had) removed += has.contains(id) ? 0 : 1;
  if (poolsAdded + poolsRemoved + added + removed == 0) return "nothing changed";
  std::string text = countText(added, "entry", "entries") + " added, " +
                     countText(removed, "entry", "entries") + " removed";
  if (poolsAdded > 0) text += ", " + countText(poolsAdded, "pool", "pools") + " added";
  if (poolsRemoved > 0) text += ", " + countText(poolsRemoved, "pool", "pools") + " removed";
  return text;
}

Outcome merge(Session& session) {
  const std::filesystem::path copy = session.invocation().arguments[0];
  std::error_code ec;
  if (std::filesystem::equivalent(copy, session.location(), ec)) {
    return std::unexpected(
        Failure{"\"" + printable(copy.string()) + "\" is the library itself, not a copy of it."});
  }
  if (auto readable = PoolBook::load(copy); !readable) {
    return std::unexpected(Failure{"The copy " + printable(copy.string()) + " could not be read: " +
                                   printable(readable.error().description) + "\nNothing changed."});
  }
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  PoolBook before = **book;
  auto merged = session.mergeCopy(copy);
  if (!merged) return std::unexpected(merged.error());
  std::string out = "Merged " + printable(copy.string()) + ": ";
  if (merged->outcome) {
    if (merged->outcome->found) before = *merged->outcome->found;
    out += summary(before, *merged->outcome->saved) + ".\n";
  } else {
    // The library held everything the copy holds: nothing was saved.
    out += "nothing changed.\n";
  }
  for (const std::string& note : merged->notes) out += printable(note) + "\n";
  return Printed{.out = out};
}

}  // namespace

Command mergeCommand() {
  return {.name = "merge",
          .summary = "merges a conflict copy of the library into it",
          .description =
              "Merges FILE, a copy of the library that a file-sync tool set aside (or any "
              "other copy), into the library in one change, as the app does with the copies it "
              "finds beside the library: pools and entries are matched by id, an entry added on "
              "either side is kept, one removed on either side since the last version this "
              "machine read stays removed, and a setting changed on both sides keeps this "
              "machine's value (a line says so). Prints what changed and those lines. The copy "
              "is left where it is.",
          .arguments = {{"FILE", ValueKind::path}},
          .access = Access::changes,
          .handler = merge};
}

}  // namespace quorvel::cli
