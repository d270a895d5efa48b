// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formats.h"

#include "InstantText.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/Pace.h"
#include "quorvel/core/Presentation.h"

namespace quorvel::cli {

void writeInstant(JsonWriter& json, Instant at) {
  if (at.isFinite())
    json.numberText(unixSecondsText(at));
  else
    json.null();
}

std::string statusJson(const PoolBook& book, const LabelChoice& choice, Instant at) {
  JsonWriter json;
  json.beginObject().key("label").string(menuLabel(labelPool(book, choice, at), at));
  json.key("pools").beginArray();
  for (const Pool& pool : book.pools) {
    const Balance balance = pool.balance(at);
    json.beginObject();
    json.key("activated");
    writeInstant(json, pool.activated);
    json.key("capacity").integer(pool.capacity);
    json.key("countdown").string(countdownText(balance.next, at));
    json.key("id").string(pool.id.text());
    json.key("name").string(pool.name);
    json.key("next");
    if (balance.next)
      writeInstant(json, *balance.next);
    else
      json.null();
    json.key("nextDate");
    if (balance.next)
      json.string(dateText(*balance.next, pool.zoneID));
    else
      json.null();
    // Where the pool is heading at the rate of its current window: absent without a pace
    // (no use in the window yet); for a pool empty already, `empty` is now and the text, as
    // the overview's line, is empty.
    if (const auto projected = pace(pool, balance, at)) {
      const std::string line = paceText(projected, at, pool.zoneID);
      json.key("pace").beginObject().key("empty");
      if (projected->empty)
        writeInstant(json, *projected->empty);
      else
        json.null();
      json.key("lowest").integer(projected->lowest);
      json.key("text").string(line);
      json.key("unitsPerHour").number(projected->unitsPerHour);
      json.key("until");
      writeInstant(json, projected->spanEnd);
      json.endObject();
    }
    json.key("releases").beginArray();
    for (const Release& release : balance.releases) {
      json.beginObject().key("at");
      writeInstant(json, release.at);
      json.key("units").integer(release.units).endObject();
    }
    json.endArray();
    json.key("remaining").integer(balance.remaining);
    json.key("rule").string(rawValue(pool.rule));
    json.key("used").integer(balance.used);
    json.key("window");
    if (auto window = pool.window(at)) {
      json.beginObject().key("end");
      writeInstant(json, window->end);
      json.key("start");
      writeInstant(json, window->start);
      json.endObject();
    } else {
      json.null();
    }
    json.key("zoneID").string(pool.zoneID);
    json.endObject();
  }
  json.endArray();
  // Raised only when a member changes meaning or goes away; new members come without it.
  json.key("schemaVersion").integer(1);
  json.endObject();
  return json.text() + "\n";
}

}  // namespace quorvel::cli
