// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Session.h"
#include "quorvel/core/TimeZones.h"

namespace quorvel::cli {

namespace {

// The session is unused; the current zone id is handed to zoneList, and each identifier it returns
// is printed on its own line.
Outcome zones(Session&) {
  std::string out;
  for (const std::string& zone : zoneList(currentZoneID())) out += zone + "\n";
  return Printed{.out = out};
}

}  // namespace

Command zonesCommand() {
  // Access::none means the command runs without the library.
  return {.name = "zones",
          .summary = "the time-zone identifiers that --zone accepts, one per line",
          .description =
              "Lists the time-zone identifiers that --zone accepts, one per line, in "
              "code-point order.",
          .access = Access::none,
          .handler = zones};
}

}  // namespace quorvel::cli
