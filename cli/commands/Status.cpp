// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Follow.h"
#include "Formats.h"
#include "LabelChoice.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

// Flag checks come before the book is read, so a conflicting or incomplete combination fails with
// exit code 2 without touching the library, and --follow hands off to follow before this handler
// reads anything.
Outcome status(Session& session) {
  const Invocation& invocation = session.invocation();
  // --json and --waybar each pick a whole output format, so asking for both is a usage error
  // rather than a choice of one.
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
  // The label choice is resolved even for plain text output, so an invalid --pool, --first or
  // --lowest fails a plain status call too, although only the JSON and bar outputs show the label.
  auto choice = labelChoice(session);
  if (!choice) return std::unexpected(choice.error());
  if (invocation.flag("json")) return Printed{.out = statusJson(**book, *choice, session.at())};
  if (invocation.flag("waybar"))
    return Printed{.out = waybarJson(**book, *choice, session.settings(), session.at())};
  // Plain text gets the settings by pointer, unlike the bar output, which takes them by reference.
  return Printed{.out = statusText(**book, session.at(), &session.settings())};
}

}  // namespace

// Every option here is a flag except --pool, which takes a POOL value; the handler decides how the
// flags combine.
Command statusCommand() {
  return {
      .name = "status",
      .summary = "every pool at the instant: units left, next return, pending returns",
      .description =
          "Shows every pool at the instant: the units available and used in the current "
          "window, the countdown to the next return with its date in the pool's zone, the "
          "rule, the zone, the id, every pending return and the pace (where the pool is "
          "heading at the rate of its current window). The label in --json and --waybar "
          "shows the pool chosen for the tray, unless --pool, --first or --lowest says "
          "otherwise.",
      .options = {{.name = "json",
                   .help = "one JSON document: the label and every pool, instants in Unix "
                           "seconds"},
                  {.name = "waybar",
                   .help = "one JSON line for a status bar: text, tooltip, percentage, class"},
                  {.name = "follow",
                   .help = "with --json or --waybar: keep running and print a new line "
                           "whenever it changes"},
                  {.name = "pool",
                   .kind = ValueKind::pool,
                   .placeholder = "POOL",
                   .help = "the label shows this pool, for this call only"},
                  {.name = "first", .help = "the label shows the first pool, for this call only"},
                  {.name = "lowest",
                   .help = "the label shows the pool with the lowest share left, for this "
                           "call only"}},
      .handler = status};
}

}  // namespace quorvel::cli
