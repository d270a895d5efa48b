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

  std::optional<LeftError> refused;
  std::optional<Uuid> entry;
  bool unchanged = false;
  std::string name;
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    refused.reset();
    unchanged = false;
    auto set = onDisk.setUnitsLeft(*id, *count, session.at());
    if (!set) {
      refused = set.error();
      return std::unexpected(PoolError::unknown);
    }
    entry = *set;
    if (!entry) {
      // Already so: refuse the change, so that nothing is written.
      unchanged = true;
      name = onDisk.find(*id)->name;
      return std::unexpected(PoolError::unknown);
    }
    return {};
  });
  if (unchanged) {
    return Printed{.note = "Nothing changed: \"" + printable(name) + "\" has " +
                           std::to_string(*count) + " units left already."};
  }
  if (refused) return std::unexpected(Failure{std::string(message(*refused))});
  if (!done) return std::unexpected(done.error());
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
