// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Follow.h"
#include "Formats.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

Outcome status(Session& session) {
  const Invocation& invocation = session.invocation();
  if (invocation.flag("json") && invocation.flag("waybar"))
    return std::unexpected(Failure{"status takes --json or --waybar, not both", 2});
  if (invocation.flag("follow")) {
    if (invocation.flag("waybar")) return follow(session, FollowFormat::waybar);
    if (invocation.flag("json")) return follow(session, FollowFormat::json);
    return std::unexpected(
        Failure{"status --follow needs --json or --waybar: a bar reads one "
                "line per change",
                2});
  }
  auto book = session.book();
  if (!book) {
    // A bar hides a module whose command fails, so the bar is told in its own terms.
    if (!invocation.flag("waybar")) return std::unexpected(book.error());
    return Printed{.out = waybarError(book.error().text)};
  }
  if (invocation.flag("json")) return Printed{.out = statusJson(**book, session.at())};
  if (invocation.flag("waybar")) return Printed{.out = waybarJson(**book, session.at())};
  return Printed{.out = statusText(**book, session.at())};
}

}  // namespace

Command statusCommand() {
  return {.name = "status",
          .summary = "every pool at the instant: units left, next return, pending returns",
          .description =
              "Shows every pool at the instant: the units available and used in the current "
              "window, the countdown to the next return with its date in the pool's zone, the "
              "rule, the zone, the id and every pending return.",
          .options = {{.name = "json",
                       .help = "one JSON document: the label and every pool, instants in Unix "
                               "seconds"},
                      {.name = "waybar",
                       .help = "one JSON line for a status bar: text, tooltip, percentage, class"},
                      {.name = "follow",
                       .help = "with --json or --waybar: keep running and print a new line "
                               "whenever it changes"}},
          .handler = status};
}

}  // namespace quorvel::cli
