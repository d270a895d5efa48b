// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include "Commands.h"
#include "Common.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

Outcome edit(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  // The pool is resolved in the book read before the change; the edit itself runs on the book as
  // it is on disk.
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  // The changes are read from the options once, before the locked change, and hold only the
  // settings given.
  const PoolChanges changes = changesOf(session);
  std::optional<SettingsError> refused;
  // Only a refusal that names a field is kept for the hint line; any other error goes through
  // done.error().
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    auto edited = onDisk.edit(*id, changes);
    if (!edited && edited.error().field) refused = edited.error();
    return edited;
  });
  // refused is checked only when the change failed, and it takes precedence, so a field refusal
  // gets its second line.
  if (!done && refused) return std::unexpected(refusedSettings(*refused, session.invocation()));
  if (!done) return std::unexpected(done.error());
  return session.changed();
}

}  // namespace

// Every option is optional; with none given, the change carries no settings.
Command editCommand() {
  return {
      .name = "edit",
      .summary = "changes the given settings of a pool, keeping its entries",
      .description =
          "Changes only the settings given. The pool keeps its id, its place and its entries "
          "as they are in the library when the change is made, so entries that another "
          "process logs meanwhile stay. A setting the pool editor would refuse is named on a "
          "second line of the message.",
      .options =
          {{.name = "name", .kind = ValueKind::text, .placeholder = "NAME", .help = "a new name"},
           {.name = "capacity",
            .kind = ValueKind::units,
            .placeholder = "UNITS",
            .help = "a new capacity"},
           {.name = "rule",
            .kind = ValueKind::rule,
            .placeholder = "RULE",
            .help = "a new reset rule"},
           {.name = "zone", .kind = ValueKind::zone, .placeholder = "ZONE", .help = "a new zone"},
           {.name = "activated",
            .kind = ValueKind::instant,
            .placeholder = "INSTANT",
            .help = "a new activation"}},
      .arguments = {{"POOL", ValueKind::pool}},
      .access = Access::changes,
      .handler = edit};
}

}  // namespace quorvel::cli
