// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/SourceRun.h"

#include "quorvel/store/ProgramRun.h"

namespace quorvel {

namespace {

// Only exactly 1 is singular: 1 gives "1 unit", while 0 and 2 give "0 units" and "2 units".
std::string unitsText(std::int64_t units) {
  return std::to_string(units) + (units == 1 ? " unit" : " units");
}

}  // namespace

// Gives one outcome: a failure text, the file's reading, or a count. A program's failure, capped
// output and a negative count all become failures that begin with the source's name.
SourceReading readSource(const SourceSetting& setting, const SourceState& state) {
  SourceReading reading;
  const std::string name = sourceName(setting);
  if (setting.kind == SourceSetting::Kind::file) {
    auto read = readSourceFile(setting.file, state);
    if (!read) {
      reading.failure = read.error();
    } else {
      reading.file = std::move(*read);
    }
    return reading;
  }
  const ProgramResult ran = runProgram(ProgramRequest{.argv = setting.argv});
  if (!ran.succeeded()) {
    reading.failure = name + " " + ran.failure();
    return reading;
  }
  // A program that exited well but hit the output cap is still refused; the cap is shown in whole
  // MiB, rounded down.
  if (ran.outputCapped) {
    reading.failure =
        name + " printed more than " + std::to_string(kProgramOutputCap / (1024 * 1024)) + " MiB";
    return reading;
  }
  auto count = readUnitsLeft(ran.output, setting.member);
  if (!count) {
    reading.failure = name + " " + count.error();
  } else if (*count < 0) {
    // A count of -3 reads "<name> gave -3, fewer than 0 units left".
    reading.failure = name + " gave " + std::to_string(*count) + ", fewer than 0 units left";
  } else {
    reading.count = *count;
  }
  return reading;
}

std::expected<SourceApplied, std::string> applySource(PoolBook& book, const Uuid& poolID,
                                                      const SourceReading& reading,
                                                      const SourceState& state, Instant at) {
  SourceApplied applied;
  if (reading.count) {
    auto done = applyReading(book, poolID, *reading.count, at, state);
    if (!done) return std::unexpected(std::string(message(done.error())));
    // The use recorded is Quorvel's balance less the reading: with 10 remaining and a reading of
    // 7, the summary is "Recorded a use of 3 units: 7 left."
    if (done->use) {
      applied.added.push_back(*done->use);
      applied.summary = "Recorded a use of " + unitsText(done->remaining - *reading.count) + ": " +
                        std::to_string(*reading.count) + " left.";
    } else if (done->higher) {
      applied.summary = "Nothing changed: the source counts " + std::to_string(*reading.count) +
                        " left, more than Quorvel's " + std::to_string(done->remaining) +
                        " (only a removed use raises the balance).";
      // Of the cases that change nothing, only the higher reading is also kept as a note.
      applied.notes.push_back(applied.summary);
    } else if (done->repeated) {
      applied.summary =
          "Nothing changed: the source still counts " + std::to_string(*reading.count) + " left.";
    } else {
      applied.summary =
          "Nothing changed: " + std::to_string(*reading.count) + " units left already.";
    }
    return applied;
  }
  // A reading with neither a count nor a file gives an error rather than an empty result.
  if (!reading.file) return std::unexpected(std::string("the source gave nothing"));
  auto imported = importUses(book, poolID, reading.file->uses, state);
  if (!imported) return std::unexpected(std::string(message(imported.error())));
  applied.added = imported->added;
  applied.importedIDs = imported->newIDs;
  // The notes list the refused uses first, then the faults found while reading the file.
  for (const std::string& refused : imported->refused) applied.notes.push_back(refused);
  for (const std::string& fault : reading.file->faults) applied.notes.push_back(fault);
  const std::size_t count = applied.added.size();
  applied.summary =
      count == 0 ? std::string("No new uses.")
                 : "Imported " + std::to_string(count) + (count == 1 ? " new use." : " new uses.");
  return applied;
}

void recordSourceRun(Settings& settings, const Uuid& poolID, const SourceSetting& ran,
                     const SourceReading& reading, const SourceApplied* applied,
                     const std::string& applyFailure, Instant at) {
  const std::string name = sourceName(ran);
  if (applied != nullptr) {
    // Every added use is marked with its pool and source name, even when the setting has changed
    // since.
    for (const Uuid& use : applied->added)
      settings.sourceUses[use] = SourceMark{.pool = poolID, .source = name};
  }
  const auto found = settings.sources.find(poolID);
  // A source removed or edited while this run was under way keeps its state, because this run's
  // position and failure belong to the old setting.
  if (found == settings.sources.end() || found->second.setting != ran) return;
  SourceState& state = found->second.state;
  // The reading's own failure wins. Without one, a missing `applied` yields the name followed by
  // `applyFailure`.
  const std::string failure = !reading.failure.empty()
                                  ? reading.failure
                                  : (applied == nullptr ? name + ": " + applyFailure : "");
  if (!failure.empty()) {
    // Only the first failure in a row sets the time; later failures change just the text.
    if (!state.failingSince) state.failingSince = at;
    state.failure = failure;
    return;
  }
  state.failingSince.reset();
  state.failure.clear();
  if (reading.count) state.lastReading = *reading.count;
  // The file's device, inode and offset go into the state that `readSource` later hands to
  // `readSourceFile`. Imported IDs are added only when the uses were applied.
  if (reading.file) {
    state.device = reading.file->device;
    state.inode = reading.file->inode;
    state.offset = reading.file->offset;
    if (applied != nullptr)
      state.imported.insert(applied->importedIDs.begin(), applied->importedIDs.end());
  }
}

}  // namespace quorvel
