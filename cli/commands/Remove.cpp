// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "LabelChoice.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

Outcome remove(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  // The pool is looked up again on the on-disk book, which can differ from the book read above. If
  // it is gone there, the change fails with PoolError::unknown.
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    if (onDisk.find(*id) == nullptr) return std::unexpected(PoolError::unknown);
    onDisk.removePool(*id);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // Settings are pruned only after the removal was saved; a failed change returns before this
  // line.
  pruneSettings(session);
  return session.changed();
}

}  // namespace

// Named "delete" on the command line.
Command removeCommand() {
  // The table lists this command under "delete", even though its handler and factory are named
  // remove.
  return {.name = "delete",
          .summary = "deletes a pool and its entries",
          .description = "Deletes the pool, all its usage entries and its alert settings.",
          .arguments = {{"POOL", ValueKind::pool}},
          .access = Access::changes,
          .handler = remove};
}

}  // namespace quorvel::cli
