// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

// N is parsed before the library is read, so a malformed N fails with status 2 and touches
// nothing.
Outcome left(Session& session) {
  const Invocation& invocation = session.invocation();
  const std::string_view text = invocation.arguments[1];
  const auto count = readWholeNumber(text);
  if (!count) {
    return std::unexpected(Failure{"\"" + printable(text) +
                                       "\" is not a whole number for N (N is the units left "
                                       "now, a whole number such as 9).",
                                   2});
  }
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[0]);
  if (!id) return std::unexpected(id.error());

  std::optional<Uuid> entry;
  // setUnitsLeft runs on the on-disk book inside the change. An error refuses the change, an empty
  // result means the pool already has N left, and an id names the new use that makes up the
  // difference.
  auto done = session.change([&](PoolBook& onDisk) -> EditResult {
    auto set = onDisk.setUnitsLeft(*id, *count, session.at());
    if (!set) return EditResult::refused(std::string(message(set.error())));
    entry = *set;
    if (!entry) {
      return EditResult::unchanged("Nothing changed: \"" + printable(onDisk.find(*id)->name) +
                                   "\" has " + std::to_string(*count) + " units left already.");
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // The "nothing changed" text goes to the note, not the output. Standard output then stays empty,
  // and a script that reads the id finds none.
  if (done->unchanged) return Printed{.note = *done->unchanged};
  // The new entry's id is the only line on standard output.
  return session.changed(entry->text() + "\n");
}

}  // namespace

Command leftCommand() {
  return {.name = "left",
          .summary = "sets the units left now by logging the difference; prints the entry's id",
          .description =
              "Puts the count right when the service the pool mirrors says fewer units are "
              "left than Quorvel counts: records the difference as one use at the instant (an "
              "ordinary entry, which unlog removes) and prints its id. When N is the count "
              "already, nothing changes. Quorvel can only lower the balance: a higher N is "
              "refused (removing a logged use raises it).",
          .arguments = {{"POOL", ValueKind::pool}, {"N", ValueKind::count}},
          .access = Access::changes,
          .handler = left};
}

}  // namespace quorvel::cli
