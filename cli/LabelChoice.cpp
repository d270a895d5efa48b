// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelChoice.h"

#include "Session.h"
#include "TerminalText.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel::cli {

std::expected<std::optional<LabelChoice>, Failure> givenLabelChoice(Session& session) {
  const Invocation& invocation = session.invocation();
  const int given = (invocation.option("pool") ? 1 : 0) + (invocation.flag("first") ? 1 : 0) +
                    (invocation.flag("lowest") ? 1 : 0);
  if (given > 1) return std::unexpected(Failure{"give one of --pool, --first and --lowest", 2});
  if (invocation.flag("first")) return LabelChoice{.follows = LabelFollows::first};
  if (invocation.flag("lowest")) return LabelChoice{.follows = LabelFollows::lowestShare};
  auto text = invocation.option("pool");
  if (!text) return std::nullopt;
  auto book = session.book();
  if (!book) {
    // A follow mode may start before the library reads: an id needs no book.
    if (auto id = Uuid::parse(*text))
      return LabelChoice{.follows = LabelFollows::pool, .pool = *id};
    return std::unexpected(book.error());
  }
  auto id = session.poolArgument(**book, *text);
  if (!id) return std::unexpected(id.error());
  return LabelChoice{.follows = LabelFollows::pool, .pool = *id};
}

std::expected<LabelChoice, Failure> labelChoice(Session& session) {
  auto given = givenLabelChoice(session);
  if (!given) return std::unexpected(given.error());
  if (*given) return **given;
  return session.settings().label;
}

std::string labelChoiceText(const LabelChoice& choice, const PoolBook& book) {
  switch (choice.follows) {
    case LabelFollows::first:
      break;
    case LabelFollows::pool:
      if (const Pool* pool = book.find(choice.pool)) return "\"" + printable(pool->name) + "\"";
      return "the first pool (the chosen one is gone)";
    case LabelFollows::lowestShare:
      return "the pool with the lowest share left";
  }
  return "the first pool";
}

void pruneSettings(Session& session) {
  if (session.invocation().reviewSample) return;
  // The settings are those of the default library, the app's: another library's pools say
  // nothing of which pools they name.
  if (session.location() != resolveLinks(defaultLibraryLocation())) return;
  auto book = session.book();
  if (!book) return;
  const std::vector<Uuid> kept = poolIDs(**book);
  // Only a readable file that names a pool gone is written: no file appears for nothing,
  // and a damaged one waits for the user.
  const SettingsRead read = SettingsFile(session.settingsLocation()).read();
  if (read.problem) return;
  if (Settings pruned = read.settings; !pruned.prune(kept)) return;
  auto done = session.changeSettings([&](Settings& settings) { settings.prune(kept); });
  if (!done) session.err().write("quorvelctl: " + done.error().text + "\n");
}

}  // namespace quorvel::cli
