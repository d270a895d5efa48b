// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Follow.h"
#include "Formats.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

Outcome label(Session& session) {
  if (session.invocation().flag("follow")) return follow(session, FollowFormat::label);
  auto book = session.book();
  if (!book) {
    // A bar shows standard output: one short line there, the explanation on standard error.
    Failure failure = std::move(book.error());
    failure.out = std::string(kUnreadableLabel) + "\n";
    return std::unexpected(std::move(failure));
  }
  return Printed{.out = labelLine(**book, session.at())};
}

}  // namespace

Command labelCommand() {
  return {.name = "label",
          .summary = "the menu-bar title at the instant, such as \"◷ 7 · 2h 5m\"",
          .description =
              "Prints the title of the menu-bar item at the instant: the first pool's units left "
              "and the countdown to its next return, such as \"◷ 7 · 2h 5m\", \"◷ 7 left\", or "
              "\"◷ Quorvel\" without pools. \"◷ !\" when the library cannot be read (the reason "
              "goes to standard error).",
          .options = {{.name = "follow",
                       .help = "keep running and print a new line whenever the label changes"}},
          .handler = label};
}

}  // namespace quorvel::cli
