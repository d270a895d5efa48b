// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formats.h"

#include "InstantText.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/Pace.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/core/TimeZones.h"

namespace quorvel::cli {

namespace {

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace

// Builds one block per pool; the pool name and a source's failure message go through printable()
// before they reach the terminal.
std::string statusText(const PoolBook& book, Instant at, const Settings* settings) {
  if (book.pools.empty()) return "No pools yet.\n";
  std::string out;
  for (const Pool& pool : book.pools) {
    const Balance balance = pool.balance(at);
    // The separator goes before every block but the first, so blocks are split by one blank line
    // and the text never ends with one.
    if (!out.empty()) out += '\n';
    out += printable(pool.name) + "\n";
    out += "  " + numberText(balance.remaining) + " / " + numberText(pool.capacity) +
           " available · " + numberText(balance.used) + " used in this window\n";
    // With null settings, no source lines are shown.
    if (settings != nullptr) {
      // A failing source blocks nothing, but the count may be stale: the pool says so.
      const auto source = settings->sources.find(pool.id);
      // The line appears only when the pool has a source entry whose state records failingSince; a
      // missing entry or a source without that instant prints nothing.
      if (source != settings->sources.end() && source->second.state.failingSince) {
        out += "  Source failing since " +
               whenText(*source->second.state.failingSince, at, currentZoneID()) + ": " +
               printable(source->second.state.failure) + "\n";
      }
    }
    // A rolling rule labels the coming instant a return, and every other rule labels it a reset.
    out += pool.rule == ResetRule::rolling ? "  Next return: " : "  Next reset: ";
    out += countdownText(balance.next, at);
    // balance.next may be empty; countdownText takes the optional as it is, and the date is
    // appended only when there is an instant.
    if (balance.next) out += " · " + dateText(*balance.next, pool.zoneID);
    out += "\n";
    // An empty pace line is dropped rather than printed as a bare indent.
    if (const std::string line = paceText(pace(pool, balance, at), at, pool.zoneID); !line.empty())
      out += "  " + line + "\n";
    out += "  " + std::string(title(pool.rule)) + " · " + pool.zoneID + "\n";
    out += "  Id " + pool.id.text() + "\n";
    if (balance.releases.empty()) {
      out += "  No units are waiting to return.\n";
    } else {
      out += "  Returns:\n";
      for (const Release& release : balance.releases) {
        out += "    " + dateText(release.at, pool.zoneID) + "  +" + numberText(release.units) +
               " units\n";
      }
    }
  }
  return out;
}

std::string labelLine(const PoolBook& book, const LabelChoice& choice, Instant at) {
  // labelPool may pick no pool (waybarJson tests for null), and that null is passed on to
  // menuLabel; the result ends with one newline.
  return trayTitle(menuLabel(labelPool(book, choice, at), at)) + "\n";
}

}  // namespace quorvel::cli
