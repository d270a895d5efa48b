// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Common.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

// What a shell offers where a pool or an entry goes, from the library as it is. Names that a
// line cannot carry are left out; their ids still work.
Outcome complete(Session& session) {
  const auto& arguments = session.invocation().arguments;
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  std::string out;
  if (arguments[0] == "pools") {
    for (const Pool& pool : (*book)->pools)
      if (pool.name.find_first_of("\n\r") == std::string::npos) out += pool.name + "\n";
    return Printed{.out = out};
  }
  if (arguments[0] == "uses" && arguments.size() == 2) {
    auto id = session.poolArgument(**book, arguments[1]);
    if (!id) return std::unexpected(id.error());
    for (const Use* use : newestFirst(*(*book)->find(*id))) out += use->id.text() + "\n";
    return Printed{.out = out};
  }
  return std::unexpected(Failure{"__complete takes \"pools\" or \"uses POOL\"", 2});
}

}  // namespace

Command completeCommand() {
  return {.name = "__complete",
          .summary = "values for the shell completions",
          .description =
              "Prints the pool names (\"pools\") or a pool's entry ids, newest first "
              "(\"uses POOL\"), one a line.",
          .arguments = {{"WHAT", ValueKind::text}, {"POOL", ValueKind::pool, true}},
          .handler = complete,
          .hidden = true};
}

}  // namespace quorvel::cli
