// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include "Commands.h"
#include "Common.h"
#include "Session.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

// The early check on the book as read and the check inside the change use the same text.
constexpr std::string_view kNoPools = "No pools yet. Add one with \"quorvelctl add\".";

Outcome log(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  const auto units = readWholeNumber(invocation.arguments[0]);
  // Unreadable UNITS is reported with the usage message, before any pool is looked up.
  if (!units) return failed(std::string(message(PoolError::usage)));
  // Without --pool the entry goes to whichever pool is first when the change runs.
  std::optional<Uuid> named;
  if (auto text = invocation.option("pool")) {
    auto found = session.poolArgument(**book, *text);
    if (!found) return std::unexpected(found.error());
    named = *found;
  } else if ((*book)->pools.empty()) {
    return failed(std::string(kNoPools));
  }
  Uuid entry;
  auto done = session.change([&](PoolBook& onDisk) -> EditResult {
    // Checked again on the on-disk book, because its pools can differ from those read above.
    if (!named && onDisk.pools.empty()) return EditResult::refused(std::string(kNoPools));
    // The named pool if --pool was given; otherwise the first pool of the on-disk book at this
    // moment.
    auto recorded = onDisk.recordUse(named.value_or(onDisk.pools.front().id), *units, session.at());
    // recordUse errors pass through unchanged as the change's failure.
    if (!recorded) return std::unexpected(recorded.error());
    entry = *recorded;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return session.changed(entry.text() + "\n");
}

}  // namespace

Command logCommand() {
  return {.name = "log",
          .summary = "records UNITS used at the instant and prints the entry's id",
          .description =
              "Records UNITS taken at the instant on the pool (the first pool without "
              "--pool) and prints the new entry's id.",
          .options = {{.name = "pool",
                       .kind = ValueKind::pool,
                       .placeholder = "POOL",
                       .help = "the pool (default: the first)"}},
          .arguments = {{"UNITS", ValueKind::units}},
          .access = Access::changes,
          .handler = log};
}

}  // namespace quorvel::cli
