// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A pool's source: what Quorvel reads instead of the user typing. Either a program whose
// output gives the units left, or a file of uses (JSON Lines) that a service or a wrapper
// script appends to. The settings and the state of each live in the user's settings file on
// this machine, never in the library. Here are their values and the pure steps of a run:
// reading what a source gave, and applying it to a book. Running the program and reading the
// file are the store's.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

inline constexpr std::int64_t kDefaultSourceMinutes = 15;
inline constexpr std::int64_t kMaxSourceMinutes = 1440;

// What a source is, as the user set it.
struct SourceSetting {
  enum class Kind { command, file };
  Kind kind = Kind::command;
  std::vector<std::string> argv{};  // a command: the program, then its arguments, run directly
  std::int64_t everyMinutes = kDefaultSourceMinutes;  // a command: how often the app runs it
  std::string member{};  // a command: the dotted path of the count in its JSON output, or empty
  std::string file{};    // a file: its absolute path

  friend bool operator==(const SourceSetting&, const SourceSetting&) = default;
};

// What this machine remembers of a source between runs.
struct SourceState {
  // A command: the count it last gave. The same count again is nothing new at the service,
  // so it is not applied again: a correction the user made since stays.
  std::optional<std::int64_t> lastReading{};
  // Since when, and why, the source could not be read; absent while it can.
  std::optional<Instant> failingSince{};
  std::string failure{};
  // A file: which file was read (device and inode), how far, and every id imported from it,
  // so that re-reading, rotation and truncation import nothing twice, and a use the user
  // removed stays removed.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t offset = 0;
  std::set<std::string> imported{};

  friend bool operator==(const SourceState&, const SourceState&) = default;
};

struct Source {
  SourceSetting setting{};
  SourceState state{};

  friend bool operator==(const Source&, const Source&) = default;
};

// Which source gave a use, kept on this machine so that the history can say so.
struct SourceMark {
  Uuid pool{};
  std::string source{};  // the source's name when it gave the use

  friend bool operator==(const SourceMark&, const SourceMark&) = default;
};

// The short name a source is shown by: a command's program without its folder, a file's
// name. sourceName({.argv = {"/usr/local/bin/usage-probe", "--json"}}) == "usage-probe".
std::string sourceName(const SourceSetting& setting);

// Whether `path` is a dotted member path: names separated by single dots, none empty.
bool validMemberPath(std::string_view path);

// The units left in a command's output: the whole output as a whole number (blanks around it
// ignored), or with `member` the whole number at that dotted path in its JSON output, where a
// name of digits also indexes an array ("limits.0.remaining"). A one-line reason otherwise:
//   "printed \"n/a\", not a whole number"   "has no member \"limits.daily\""
std::expected<std::int64_t, std::string> readUnitsLeft(std::string_view output,
                                                       std::string_view member);

// One line of a file of uses: {"id": "…", "at": …, "units": N}. The id is a non-empty string
// or a whole number (kept as its text); the instant is Unix seconds (a number) or date and
// time with an offset ("2025-03-05T15:07:00Z"); units are 1 to 10,000,000. Other members are
// ignored.
struct SourceUse {
  std::string id{};
  Instant at{};
  std::int64_t units = 0;
};
std::expected<SourceUse, std::string> readSourceUse(std::string_view line);

// The id a use imported into `pool` with the file's `id` gets in the library: the same on
// every machine, so that two machines importing the same line make one use.
Uuid importedUseID(const Uuid& pool, std::string_view id);

// What applying a command's count did.
struct ReadingApplied {
  std::optional<Uuid> use{};   // the use recorded for the difference
  bool repeated = false;       // the count the source gave last time: nothing applied
  bool higher = false;         // more than Quorvel counts: nothing changed
  std::int64_t remaining = 0;  // what Quorvel counted before
};

// Applies a command's count at `at` as setting the units left does (one ordinary use for the
// difference), unless it is the count the source gave last time. Fails as setUnitsLeft does.
//   14 left, last reading 20, reading 9 → a use of 5; reading 9 again later → nothing.
std::expected<ReadingApplied, LeftError> applyReading(PoolBook& book, const Uuid& poolID,
                                                      std::int64_t left, Instant at,
                                                      const SourceState& state);

// What importing lines of a file did.
struct UsesImported {
  std::vector<Uuid> added{};           // the uses now in the pool
  std::vector<std::string> newIDs{};   // file ids to remember as imported (added or not)
  std::vector<std::string> refused{};  // one line each: "id \"a1\": This date precedes activation."
};

// Imports the uses whose ids `state` has not imported yet and whose library id the pool does
// not hold; a use the model refuses (too early for the pool) is told, and remembered so that
// it is told once.
std::expected<UsesImported, PoolError> importUses(PoolBook& book, const Uuid& poolID,
                                                  const std::vector<SourceUse>& uses,
                                                  const SourceState& state);

}  // namespace quorvel
