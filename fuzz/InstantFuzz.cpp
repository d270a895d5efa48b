// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the reader of `--at`, with the system's zone one that shifts its
// clocks. An instant it takes is within the calendar and goes text → instant → text → instant
// unchanged: through Unix seconds (whose text is then the same again), and through the cells of
// a CSV export, whose `at` a user may paste as it is: that reads to the same instant, and the
// pool's local time (to the second, with or without its offset) to the same second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "InstantText.h"
#include "quorvel/core/History.h"

namespace {

using namespace quorvel;

constexpr std::string_view kZone = "America/New_York";

void check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out(1);
  for (const char c : row) {
    if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The `at` and `local_time` cells of an export of one entry at `at`.
std::vector<std::string> exportedRow(Instant at) {
  const Uuid id = *Uuid::parse("0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E");
  PoolBook book;
  book.pools.push_back(Pool{.id = id,
                            .name = "p",
                            .capacity = 1,
                            .rule = ResetRule::rolling,
                            .zoneID = std::string(kZone),
                            .activated = kEarliestInstant,
                            .uses = {Use{.id = id, .at = at, .units = 1}}});
  const std::string table = historyCsv(book, {});
  const std::size_t row = table.find("\r\n") + 2;
  return cells(std::string_view(table).substr(row, table.find("\r\n", row) - row));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", kZone.data(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Instant now = Instant::fromReference(762847200.0);
  const auto at = cli::parseInstant(text, now);
  if (!at) return 0;
  check(isWithinCalendar(*at) && at->isFinite());

  const std::string seconds = cli::unixSecondsText(*at);
  const auto fromSeconds = cli::readInstant(seconds, now);
  check(fromSeconds && *fromSeconds == *at);
  check(cli::unixSecondsText(*fromSeconds) == seconds);

  const auto row = exportedRow(*at);
  check(row.size() == 7);
  const auto fromCell = cli::readInstant(row[3], now);
  check(fromCell && *fromCell == *at);

  const Instant second = Instant::fromReference(std::floor(at->reference()));
  const auto fromLocal = cli::readInstant(row[4], now);
  check(fromLocal && *fromLocal == second);
  // Without its offset the wall time is read in the system's zone (the pool's here): the same
  // second, or where clocks fell back, the first of the two that show it.
  const auto fromWall = cli::readInstant(row[4].substr(0, 19), now);
  check(fromWall && *fromWall <= second && second - *fromWall <= Seconds(3 * 3600));
  return 0;
}
