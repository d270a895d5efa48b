// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formats.h"

#include "InstantText.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/Pace.h"
#include "quorvel/core/Presentation.h"

namespace quorvel::cli {

namespace {

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

// Text and tooltip are escaped with pangoEscaped because Waybar reads them as Pango markup, while
// class and percentage are written as given.
std::string waybarLine(std::string_view kind, std::int64_t percentage, std::string_view text,
                       std::string_view tooltip) {
  JsonWriter json;
  json.beginObject();
  json.key("class").string(kind);
  json.key("percentage").integer(percentage);
  json.key("text").string(pangoEscaped(text));
  json.key("tooltip").string(pangoEscaped(tooltip));
  json.endObject();
  return json.text() + "\n";
}

// The empty case breaks to the return after the switch, so any value outside the named ones also
// reads as "empty".
std::string_view shareClassName(ShareClass kind) {
  switch (kind) {
    case ShareClass::ok:
      return "ok";
    case ShareClass::low:
      return "low";
    case ShareClass::empty:
      break;
  }
  return "empty";
}

}  // namespace

// One line for a status bar: the tray title, a tooltip with every pool, and the labelled
// pool's share left as a percentage and a class. An empty book reads as empty.
std::string waybarJson(const PoolBook& book, const LabelChoice& choice, const Settings& settings,
                       Instant at) {
  const Pool* labelled = labelPool(book, choice, at);
  const std::string label = menuLabel(labelled, at);
  // With no labelled pool, the line has class "empty", 0%, the tray title of the label, and a
  // fixed tooltip.
  if (labelled == nullptr) return waybarLine("empty", 0, trayTitle(label), "No pools yet.");
  std::string tooltip;
  // Every pool adds a line, and a pace line when it has one; lines are joined by newlines, with
  // none trailing.
  for (const Pool& pool : book.pools) {
    const Balance balance = pool.balance(at);
    if (!tooltip.empty()) tooltip += '\n';
    tooltip += pool.name + ": " + numberText(balance.remaining) + " / " +
               numberText(pool.capacity) + " · " + countdownText(balance.next, at);
    if (const std::string line = paceText(pace(pool, balance, at), at, pool.zoneID); !line.empty())
      tooltip += "\n" + line;
  }
  // shareLeft takes the remaining units, the capacity and the pool's low threshold from the user's
  // settings, and gives both the class and the percentage.
  const Share share =
      shareLeft(labelled->balance(at).remaining, labelled->capacity, settings.of(labelled->id).low);
  return waybarLine(shareClassName(share.kind), share.percentage, trayTitle(label), tooltip);
}

// Class "error", 0%, the unreadable label as text and the reason as tooltip; waybarLine escapes
// the reason.
std::string waybarError(std::string_view reason) {
  return waybarLine("error", 0, kUnreadableLabel, reason);
}

// Replaces the five markup characters with entities and copies every other byte as it is: "A&B
// <x>" becomes "A&amp;B &lt;x&gt;".
std::string pangoEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quorvel::cli
