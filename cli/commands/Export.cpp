// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "InstantText.h"
#include "Session.h"
#include "quorvel/core/History.h"

namespace quorvel::cli {

namespace {

Outcome exportHistory(Session& session) {
  const Invocation& invocation = session.invocation();
  // Both formats together are a usage error, status 2.
  if (invocation.flag("csv") && invocation.flag("json"))
    return std::unexpected(Failure{"export takes --csv or --json, not both", 2});
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  HistoryFilter filter;
  // Without POOL, filter.pool stays empty and every pool's entries are written.
  if (!invocation.arguments.empty()) {
    auto id = session.poolArgument(**book, invocation.arguments[0]);
    if (!id) return std::unexpected(id.error());
    filter.pool = *id;
  }
  // The parser has checked the instants' form.
  if (auto since = invocation.option("since")) filter.since = readInstant(*since, session.at());
  if (auto until = invocation.option("until")) filter.until = readInstant(*until, session.at());
  // Only a reversed pair is refused; equal instants pass but match nothing, since --since is
  // inclusive and --until exclusive: both at 12:00 gives an empty export.
  if (filter.since && filter.until && *filter.until < *filter.since)
    return std::unexpected(Failure{"--until is before --since: no entry lies between them."});
  // JSON only with --json; with --csv or with neither, the output is CSV.
  if (invocation.flag("json")) return Printed{.out = historyJson(**book, filter)};
  return Printed{.out = historyCsv(**book, filter)};
}

}  // namespace

Command exportCommand() {
  return {.name = "export",
          .summary = "writes the usage entries to standard output, as CSV or JSON",
          .description =
              "Writes the usage entries of every pool, or of POOL, to standard output. CSV "
              "(the default) has a header and one row per entry: pool_id, pool_name, entry_id, "
              "at (UTC, ISO 8601), local_time (in the pool's zone), zone and units, quoted as "
              "RFC 4180 says. JSON is the library file's own form, with the pools' settings, "
              "so that import can add a pool the library lacks. --since and --until keep the "
              "entries from INSTANT on and before INSTANT.",
          .options = {{.name = "since",
                       .kind = ValueKind::instant,
                       .placeholder = "INSTANT",
                       .help = "only entries at or after INSTANT"},
                      {.name = "until",
                       .kind = ValueKind::instant,
                       .placeholder = "INSTANT",
                       .help = "only entries before INSTANT"},
                      {.name = "csv", .help = "a CSV table (the default)"},
                      {.name = "json", .help = "a JSON document with the pools' settings"}},
          .arguments = {{"POOL", ValueKind::pool, true}},
          .handler = exportHistory};
}

}  // namespace quorvel::cli
