// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of a pool's source, in three steps that the command line and the app share: read
// the source (run the program, or read the file's new lines) with no lock held; apply what it
// gave to the book inside the library's change; then move the source's state on in the
// settings' change. The library is changed first: should the second step fail, the next run
// repeats nothing (the same count is already the balance, imported uses keep their ids).

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Settings.h"
#include "quorvel/core/Source.h"
#include "quorvel/store/SourceFile.h"

namespace quorvel {

struct SourceReading {
  std::optional<std::int64_t> count{};   // what a command gave
  std::optional<SourceFileRead> file{};  // what a file gave
  std::string failure{};                 // why the source could not be read; empty when it was
};

// Runs the command (at most `kProgramTimeLimit`) or reads the file. Blocks: the app calls it
// off the main thread. The failure names the source: "usage-probe exited with status 2: no
// token", "usage-probe printed \"n/a\", not a whole number".
SourceReading readSource(const SourceSetting& setting, const SourceState& state);

struct SourceApplied {
  std::vector<Uuid> added{};         // the uses recorded in the library
  std::string summary{};             // one line for the user
  std::vector<std::string> notes{};  // a higher count, lines refused or unreadable
  std::vector<std::string> importedIDs{};
};

// Applies a reading that succeeded to the book, at `at`: a command's count as setting the
// units left does, a file's uses by id. Fails with one line when the model refuses.
std::expected<SourceApplied, std::string> applySource(PoolBook& book, const Uuid& poolID,
                                                      const SourceReading& reading,
                                                      const SourceState& state, Instant at);

// Moves the pool's source state on after a run of `ran`: where the file was read to, the ids
// imported, the count given, and since when and why it fails (or that it no longer does);
// marks the uses it added with its name. A source set anew meanwhile keeps its new state.
void recordSourceRun(Settings& settings, const Uuid& poolID, const SourceSetting& ran,
                     const SourceReading& reading, const SourceApplied* applied,
                     const std::string& applyFailure, Instant at);

}  // namespace quorvel
