// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include "CalendarFile.h"
#include "Commands.h"
#include "Common.h"
#include "Session.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

constexpr std::int64_t kDefaultDays = 90;
constexpr std::int64_t kMostDays = 3660;

Outcome calendar(Session& session) {
  const Invocation& invocation = session.invocation();
  std::int64_t days = kDefaultDays;
  if (auto text = invocation.option("days")) {
    const auto given = readWholeNumber(*text);
    // A value that is not a whole number, or is outside 1 to 3660, is a usage error with status 2.
    if (!given || *given < 1 || *given > kMostDays)
      return std::unexpected(Failure{"--days takes a whole number from 1 to 3660", 2});
    days = *given;
  }
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  std::vector<const Pool*> pools;
  // With POOL, only that pool; without it, every pool in the library's order.
  if (!invocation.arguments.empty()) {
    auto id = session.poolArgument(**book, invocation.arguments[0]);
    if (!id) return std::unexpected(id.error());
    pools.push_back((*book)->find(*id));
  } else {
    for (const Pool& pool : (*book)->pools) pools.push_back(&pool);
  }
  const Instant from = session.at();
  // The window counts days as 86,400 seconds each, not calendar days: the default 90 days is
  // 7,776,000 seconds from now.
  const Instant to = from + Seconds(86'400.0 * static_cast<double>(days));
  // session.at() is passed twice, once as the window's start and once as the instant the file is
  // written for.
  return Printed{.out = calendarFile(pools, from, to, session.at())};
}

}  // namespace

Command calendarCommand() {
  return {.name = "calendar",
          .summary = "writes the coming returns and resets as an iCalendar file",
          .description =
              "Writes to standard output an iCalendar file (RFC 5545) of the coming resets and "
              "returns of every pool, or of POOL, over the next DAYS days (90 by default): one "
              "event at each instant, in the pool's time zone. Each event keeps its UID from "
              "one file to the next, so importing a newer file into a calendar program updates "
              "the events instead of adding them twice.",
          .options = {{.name = "days",
                       .kind = ValueKind::count,
                       .placeholder = "DAYS",
                       .help = "how many days ahead (default 90, at most 3660)"}},
          .arguments = {{"POOL", ValueKind::pool, true}},
          .handler = calendar};
}

}  // namespace quorvel::cli
