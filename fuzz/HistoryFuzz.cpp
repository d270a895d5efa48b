// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the import's reader: a CSV table's rows (after the export's own
// header) or a JSON export. Read whole or in two pieces it gives the same; whatever it accepts
// holds only what every command accepts, imports, and exports to text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvel/core/History.h"

namespace {

using namespace quorvel;

std::expected<History, FileError> inTwoPieces(std::string_view text, std::size_t split) {
  HistoryReader reader;
  if (auto read = reader.read(text.substr(0, split)); !read) return std::unexpected(read.error());
  if (auto read = reader.read(text.substr(split)); !read) return std::unexpected(read.error());
  return reader.finish();
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
#ifdef QUORVEL_FUZZ_CSV
  text.insert(0, "pool_id,pool_name,entry_id,at,local_time,zone,units\r\n");
#else
  if (text.find_first_not_of(" \t\r\n") == std::string::npos ||
      text[text.find_first_not_of(" \t\r\n")] != '{') {
    return 0;
  }
#endif
  const auto history = readHistory(text);
  const auto pieces = inTwoPieces(text, size == 0 ? 0 : data[0] % (text.size() + 1));
  check(history.has_value() == pieces.has_value());
  if (!history) {
    check(!history.error().description.empty());
    check(history.error().description == pieces.error().description);
    return 0;
  }
  check(history->book == pieces->book && history->lines == pieces->lines);
  for (const Pool& pool : history->book.pools) {
    for (const Use& use : pool.uses) {
      check(isWithinCalendar(use.at) && use.units >= 1 && use.units <= kMaxUnits);
    }
  }

  // Into a library that holds the pools, from the first instant on.
  PoolBook library;
  if (history->settings) {
    const auto imported = importHistory(library, *history);
    check(imported.has_value());
    library = imported->book;
  } else {
    library = history->book;
    for (Pool& pool : library.pools) {
      pool.uses.clear();
      pool.capacity = 1;
      pool.zoneID = "UTC";
      pool.activated = kEarliestInstant;
    }
    const auto imported = importHistory(library, *history);
    check(imported.has_value());
    library = imported->book;
  }
  const auto again =
      readHistory(history->settings ? historyJson(library, {}) : historyCsv(library, {}));
  check(again.has_value());
  check(again->book.pools.size() == library.pools.size());
  for (std::size_t i = 0; i < library.pools.size(); ++i) {
    check(again->book.pools[i].name == library.pools[i].name);
    check(again->book.pools[i].uses == library.pools[i].uses);
  }
  return 0;
}
