// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Follow.h"
#include "Formats.h"
#include "LabelChoice.h"
#include "Session.h"

namespace quorvel::cli {

namespace {

// --save: the choice given for this call becomes the one the tray and every bar follow.
std::expected<void, Failure> saveLabelChoice(Session& session) {
  if (!session.invocation().flag("save")) return {};
  auto given = givenLabelChoice(session);
  if (!given) return std::unexpected(given.error());
  if (!*given) return std::unexpected(Failure{"--save needs --pool, --first or --lowest", 2});
  auto saved = session.changeSettings([&](Settings& settings) { settings.label = **given; });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

// The pools whose entries the label can need: the first, and a chosen pool (the first stands in
// when it is gone); every pool for the lowest share.
EntriesWanted entriesFor(const LabelChoice& choice) {
  switch (choice.follows) {
    case LabelFollows::first:
      return [](const Pool&, std::size_t index) { return index == 0; };
    case LabelFollows::pool:
      return [id = choice.pool](const Pool& pool, std::size_t index) {
        return index == 0 || pool.id == id;
      };
    case LabelFollows::lowestShare:
      break;
  }
  return {};
}

Outcome label(Session& session) {
  if (auto saved = saveLabelChoice(session); !saved) return std::unexpected(saved.error());
  if (session.invocation().flag("follow")) return follow(session, FollowFormat::label);
  // A pool given by name is found in the book; any other choice is known before reading, and
  // then only the pool it can pick needs its entries.
  std::optional<LabelChoice> known;
  if (!session.invocation().option("pool")) {
    auto choice = labelChoice(session);
    if (!choice) return std::unexpected(choice.error());
    known = *choice;
  }
  auto book = known ? session.book(entriesFor(*known)) : session.book();
  if (!book) {
    // A bar shows standard output: one short line there, the explanation on standard error.
    Failure failure = std::move(book.error());
    failure.out = std::string(kUnreadableLabel) + "\n";
    return std::unexpected(std::move(failure));
  }
  auto choice = known ? std::expected<LabelChoice, Failure>(*known) : labelChoice(session);
  if (!choice) return std::unexpected(choice.error());
  return Printed{.out = labelLine(**book, *choice, session.at())};
}

}  // namespace

Command labelCommand() {
  return {.name = "label",
          .summary = "the menu-bar title at the instant, such as \"◷ 7 · 2h 5m\"",
          .description =
              "Prints the title of the menu-bar item at the instant: the units left and the "
              "countdown to the next return of the pool the label follows, such as \"◷ 7 · 2h "
              "5m\", \"◷ 7 left\", or \"◷ Quorvel\" without pools. \"◷ !\" when the library "
              "cannot be read (the reason goes to standard error). The label follows the pool "
              "chosen for the tray (the first pool unless chosen otherwise); --pool, --first and "
              "--lowest choose for this call only, and with --save for the tray and every later "
              "call too.",
          .options = {{.name = "follow",
                       .help = "keep running and print a new line whenever the label changes"},
                      {.name = "pool",
                       .kind = ValueKind::pool,
                       .placeholder = "POOL",
                       .help = "show this pool"},
                      {.name = "first", .help = "show the first pool"},
                      {.name = "lowest", .help = "show the pool with the lowest share left"},
                      {.name = "save",
                       .help = "keep the choice of --pool, --first or --lowest for the tray and "
                               "later calls"}},
          .handler = label};
}

}  // namespace quorvel::cli
