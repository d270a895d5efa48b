// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "Commands.h"
#include "Common.h"
#include "Session.h"
#include "TerminalText.h"

namespace quorvel::cli {

namespace {

// The pool and the use id are resolved against the book read here, before any change. Whether the
// entry exists is checked again inside the change, against the book as it is on disk, and then the
// session reports the change.
Outcome unlog(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[0]);
  if (!id) return std::unexpected(id.error());
  const auto useID = Uuid::parse(invocation.arguments[1]);
  if (!useID)
    return failed("\"" + printable(invocation.arguments[1]) + "\" is not a usage entry id.");
  auto done = session.change([&](PoolBook& onDisk) -> EditResult {
    // The check uses the book handed to the closure, not the earlier read, so an entry removed
    // since that read is refused here rather than later.
    const Pool* pool = onDisk.find(*id);
    // A pool that has vanished from the on-disk book skips this check and leaves the outcome to
    // removeUse.
    if (pool != nullptr && std::ranges::find(pool->uses, *useID, &Use::id) == pool->uses.end()) {
      return EditResult::refused("\"" + printable(pool->name) + "\" has no usage entry " +
                                 useID->text() + ".");
    }
    return onDisk.removeUse(*id, *useID);
  });
  if (!done) return std::unexpected(done.error());
  return session.changed();
}

}  // namespace

Command unlogCommand() {
  return {.name = "unlog",
          .summary = "removes a usage entry",
          .description =
              "Removes the usage entry with that id from the pool. An id the pool "
              "does not have is an error, and nothing changes.",
          .arguments = {{"POOL", ValueKind::pool}, {"USE-ID", ValueKind::useID}},
          .access = Access::changes,
          .handler = unlog};
}

}  // namespace quorvel::cli
