// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Common.h"
#include "Formats.h"
#include "JsonWriter.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

// Resolves POOL in the library as read, lists its uses newest first and trims them to --limit. It
// then prints them either as a JSON array or as one text line per use. Each use that has a mark in
// this machine's settings also shows its source.
Outcome history(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  const Pool& pool = *(*book)->find(*id);
  std::vector<const Use*> uses = newestFirst(pool);
  if (auto limit = session.invocation().option("limit")) {
    // Limit text that readWholeNumber rejects becomes 0 and empties the list. For example, --limit
    // 3 on ten uses keeps the three newest, and a limit at or above the count keeps them all.
    const auto newest = static_cast<std::size_t>(readWholeNumber(*limit).value_or(0));
    if (newest < uses.size()) uses.resize(newest);
  }

  // Which uses a source gave is kept on this machine, beside the app's settings.
  const auto& marks = session.settings().sourceUses;
  // The pointer aims into the settings map and is null when that map holds no mark for the use's
  // id.
  const auto sourceOf = [&](const Use& use) -> const std::string* {
    const auto found = marks.find(use.id);
    return found == marks.end() ? nullptr : &found->second.source;
  };

  // The JSON branch comes before the empty check, so a pool without uses still gets an array
  // rather than the text message.
  if (session.invocation().flag("json")) {
    JsonWriter json;
    json.beginArray();
    for (const Use* use : uses) {
      json.beginObject().key("at");
      writeInstant(json, use->at);
      json.key("date").string(dateText(use->at, pool.zoneID));
      json.key("id").string(use->id.text());
      if (const std::string* source = sourceOf(*use)) json.key("source").string(*source);
      json.key("units").integer(use->units);
      json.key("zoneID").string(pool.zoneID);
      json.endObject();
    }
    json.endArray();
    return Printed{.out = json.text() + "\n"};
  }
  // This tests the pool's own uses, not the trimmed list, so --limit 0 on a pool with uses prints
  // nothing instead of this message.
  if (pool.uses.empty()) return Printed{.out = "No usage recorded yet.\n"};
  std::string out;
  for (const Use* use : uses) {
    // A line reads as the date, two spaces, a minus sign (U+2212) with the units, two spaces and
    // the id, for example "… −5 …".
    out += dateText(use->at, pool.zoneID) + "  \u2212" + numberText(use->units) + "  " +
           use->id.text();
    if (const std::string* source = sourceOf(*use)) out += "  from " + printable(*source);
    out += "\n";
  }
  return Printed{.out = out};
}

}  // namespace

Command historyCommand() {
  return {.name = "history",
          .summary = "the pool's usage entries, newest first",
          .description =
              "Lists the pool's usage entries, newest first: the date in the pool's "
              "zone, the units and the entry's id, which unlog takes; an entry that a source "
              "gave on this machine says which (see source).",
          .options = {{.name = "json",
                       .help = "a JSON array of entries: at (Unix seconds), date, id, units, "
                               "zoneID, and source for an entry a source gave"},
                      {.name = "limit",
                       .kind = ValueKind::count,
                       .placeholder = "N",
                       .help = "the newest N entries only"}},
          .arguments = {{"POOL", ValueKind::pool}},
          .handler = history};
}

}  // namespace quorvel::cli
