// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The history taken out of the library and brought back in: a CSV table of the entries, or a
// JSON document that carries the pools' settings too.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/LibraryFile.h"
#include "quorvel/core/PoolBook.h"

namespace quorvel {

// Which entries an export holds: one pool or all, and entries with since <= at < until.
struct HistoryFilter {
  std::optional<Uuid> pool = std::nullopt;
  std::optional<Instant> since = std::nullopt;
  std::optional<Instant> until = std::nullopt;
};

// The pools the filter names, each with only the entries it lets through, in book order.
PoolBook selectHistory(const PoolBook& book, const HistoryFilter& filter);

// The entries as a CSV table (RFC 4180: CRLF line ends, a field quoted when it holds a comma,
// a quote or a line break, quotes doubled), one row per entry in book order:
//
//   pool_id,pool_name,entry_id,at,local_time,zone,units
//   0D9C…,Studio
//   credits,5F6A…,2026-12-17T08:30:05.25Z,2026-12-17T03:30:05-05:00,America/New_York,12
//
// `at` is UTC with the fewest digits of a second's fraction that read back to the identical
// instant; `local_time` is the same instant on the pool's clock, with its offset, to the
// second. A cell a spreadsheet would open as a formula (one that starts with =, +, -, @, a
// tab or a carriage return) is written after an apostrophe, "'=SUM(A1)", and so is one that
// starts with an apostrophe followed by such a character or another apostrophe; reading takes
// that apostrophe off again.
std::string historyCsv(const PoolBook& book, const HistoryFilter& filter);

// The selected pools, settings and entries, in the library file's own form.
std::string historyJson(const PoolBook& book, const HistoryFilter& filter);

// An export read back. A CSV table names its pools by id only: `settings` is false and the
// pools hold no settings but the name and zone of the table.
struct History {
  PoolBook book;
  bool settings = false;
  // The line of each entry in a CSV table (by pool, then entry, as in `book`), for messages;
  // empty for JSON, whose entries are named by member.
  std::vector<std::vector<std::size_t>> lines{};
};

// The most text an import reads: a CSV table of a library as large as one can be is about
// twice the library's size, with room to spare; a JSON export is a library document and
// holds at most kMaxLibraryBytes. No row of an export comes near kMaxHistoryRowBytes.
inline constexpr std::uint64_t kMaxHistoryBytes = 4 * kMaxLibraryBytes;
inline constexpr std::size_t kMaxHistoryRowBytes = 64 << 10;

// Reads an export as it arrives, piece by piece, so that a CSV table never sits whole in
// memory; the form is told apart by the first character that is not white space ('{' for
// JSON). Everything is bounded: the text (above), a row, and the entries (no more than a
// library can hold). A fault names where it is: "line 4: units must be a whole number from 1
// to 10,000,000", "lines 3 and 7: the same entry_id … twice", "pools[0].uses[2].at: expected
// a number". An entry's instant must be within the calendar (see isWithinCalendar).
class HistoryReader {
 public:
  // `size`, when known beforehand (a regular file), lets a text too large for its form be
  // refused at its first piece rather than at its limit.
  explicit HistoryReader(std::optional<std::uint64_t> size = std::nullopt);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // Takes the next piece of the text. After a fault it takes nothing more and gives the fault
  // again.
  std::expected<void, FileError> read(std::string_view piece);
  // The history, once the whole text was given.
  std::expected<History, FileError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole text at once, as HistoryReader reads it.
std::expected<History, FileError> readHistory(std::string_view text);

// What importing a history into a library does.
struct HistoryImport {
  PoolBook book;                     // the library with the history merged in
  std::vector<std::string> changes;  // one line for each pool that changes; none when nothing does
  std::size_t poolsAdded = 0;
  std::size_t entriesAdded = 0;
  std::size_t entriesPresent = 0;  // matched by id and left as they are
};

// Merges `history` into `library`: entries are matched by id within their pool and one
// already present is left as it is; a pool is matched by id, and one the library lacks is
// added whole when the history carries its settings (JSON), refused otherwise (CSV). A new
// entry of a pool the library holds is refused where it precedes the pool's activation, as
// `record` refuses it. A fault names the line or member. Nothing is changed on failure.
std::expected<HistoryImport, FileError> importHistory(const PoolBook& library,
                                                      const History& history);

}  // namespace quorvel
