// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/ConflictMerge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <system_error>

#include "PrivateFiles.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/core/Merge.h"
#include "quorvel/store/ConflictCopies.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel {
namespace {

// How many merged copies that could not be moved are remembered for one library.
constexpr std::size_t kRemembered = 200;

// A name in `folder` not yet taken: "name.json", then "name (2).json" and so on.
std::filesystem::path freeName(const std::filesystem::path& folder,
                               const std::filesystem::path& name) {
  std::error_code ec;
  auto candidate = folder / name;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n) {
    candidate = folder /
                (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  }
  return candidate;
}

// Where the copies merged beside the library at `location` but not moved are remembered.
std::filesystem::path recordPath(const std::filesystem::path& location) {
  return stateFolder() / "merged-copies" / (locationKey(location) + ".txt");
}

// One line a copy: the hash of its content, then which file it was. A copy the sync tool
// rewrites keeps its content; one it leaves alone keeps its identity.
std::string contentText(const PoolBook& book) {
  // FNV-1a over the library document, which is the same for the same book.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : encode(book))
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string identityText(const FileIdentity& file) {
  std::ostringstream line;
  line << file.device << ':' << file.inode << ':' << file.size << ':' << file.modifiedSeconds << '.'
       << file.modifiedNanoseconds;
  return line.str();
}

std::vector<std::string> recordedLines(const std::filesystem::path& location) {
  std::vector<std::string> lines;
  std::istringstream in(readPrivately(recordPath(location), std::uint64_t{1} << 20));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool recorded(const std::vector<std::string>& lines, const std::string& content,
              const std::string& identity) {
  return std::ranges::any_of(lines, [&](const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return false;
    return line.compare(0, space, content) == 0 ||
           line.compare(space + 1, line.npos, identity) == 0;
  });
}

}  // namespace

WaitingCopies WaitingCopies::beside(const std::filesystem::path& location) {
  WaitingCopies waiting;
  const auto copies = conflictCopiesBeside(location);
  if (copies.empty()) return waiting;
  const auto merged = recordedLines(location);
  for (const auto& path : copies) waiting.read(path, &merged);
  return waiting;
}

WaitingCopies WaitingCopies::of(const std::filesystem::path& copy) {
  WaitingCopies waiting;
  waiting.read(copy, nullptr);
  return waiting;
}

void WaitingCopies::read(const std::filesystem::path& path,
                         const std::vector<std::string>* merged) {
  const std::string identity = identityText(FileIdentity::of(path));
  // Known by its identity: no need to read it.
  if (merged && recorded(*merged, "-", identity)) return;
  waiting_.push_back(path);
  auto loaded = PoolBook::load(path);
  if (!loaded) {
    problems_.push_back(
        "The conflict copy " + path.string() +
        " could not be read and was left where it is: " + loaded.error().description);
    return;
  }
  std::string content = contentText(*loaded);
  if (merged && recorded(*merged, content, "-")) {
    waiting_.pop_back();
    return;
  }
  copies_.push_back({path, std::move(*loaded), content + " " + identity});
}

void WaitingCopies::mergeInto(PoolBook& book) {
  mergeNotes_.clear();
  entriesAdded_ = 0;
  poolsAdded_ = 0;
  for (const Copy& copy : copies_) {
    MergedBook merged = merge(book, copy.book);
    for (auto& note : merged.notes) {
      if (std::ranges::find(mergeNotes_, note) == mergeNotes_.end()) {
        mergeNotes_.push_back(std::move(note));
      }
    }
    entriesAdded_ += merged.entriesAdded;
    poolsAdded_ += merged.poolsAdded;
    book = std::move(merged.book);
  }
}

void WaitingCopies::keep(const std::filesystem::path& location) {
  if (copies_.empty()) return;
  const auto folder = conflictsFolder(location);
  // A folder that cannot be made shows as copies that could not be moved.
  static_cast<void>(createPrivateFolders(folder));
  std::vector<std::string> unmoved;
  for (const Copy& copy : copies_) {
    std::error_code moveError;
    const auto target = freeName(folder, copy.path.filename());
    std::filesystem::rename(copy.path, target, moveError);
    if (moveError) {
      problems_.push_back("The conflict copy " + copy.path.string() +
                          " is merged but could not be moved to " + folder.string() + " (" +
                          moveError.message() + "); it is not merged again.");
      unmoved.push_back(copy.record);
    } else {
      kept_.push_back(target);
    }
  }
  if (unmoved.empty()) return;
  auto lines = recordedLines(location);
  lines.insert(lines.end(), unmoved.begin(), unmoved.end());
  if (lines.size() > kRemembered) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kRemembered));
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  writePrivately(recordPath(location), text);
}

std::vector<std::string> WaitingCopies::notes() const {
  std::vector<std::string> all = problems_;
  all.insert(all.end(), mergeNotes_.begin(), mergeNotes_.end());
  return all;
}

namespace {

// Merges the copies `waiting` reads (again at every run of the change: a sync tool may set a
// copy aside meanwhile) into the book, then runs `edit`; a merge and an edit that change
// nothing save nothing.
ConflictMerge changeWith(DiskBook& disk, const PoolBook& known,
                         const std::function<WaitingCopies()>& waiting, const Edit& edit,
                         bool moveAway) {
  ConflictMerge result;
  WaitingCopies copies;
  auto outcome = disk.change(known, [&](PoolBook& book) -> EditResult {
    copies = waiting();
    copies.mergeInto(book);
    if (edit) return edit(book);
    return {};
  });
  result.entriesAdded = copies.entriesAdded();
  result.poolsAdded = copies.poolsAdded();
  const bool done = outcome.saved.has_value();
  result.outcome = std::move(outcome);
  if (done && moveAway) copies.keep(disk.location());
  result.kept = copies.kept();
  result.notes = copies.notes();
  return result;
}

}  // namespace

ConflictMerge changeMergingCopies(DiskBook& disk, const PoolBook& known, const Edit& edit) {
  return changeWith(
      disk, known, [&] { return WaitingCopies::beside(disk.location()); }, edit, true);
}

ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known) {
  if (const auto waiting = WaitingCopies::beside(disk.location()); waiting.empty()) {
    // Copies that could not be read are told, as at every look.
    ConflictMerge result;
    result.notes = waiting.notes();
    return result;
  }
  return changeWith(
      disk, known, [&] { return WaitingCopies::beside(disk.location()); }, {}, true);
}

ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy,
                        bool dryRun) {
  const WaitingCopies read = WaitingCopies::of(copy);
  if (read.empty() || dryRun) {
    ConflictMerge result;
    WaitingCopies copies = read;
    PoolBook book = known;
    copies.mergeInto(book);
    result.entriesAdded = copies.entriesAdded();
    result.poolsAdded = copies.poolsAdded();
    result.notes = copies.notes();
    return result;
  }
  return changeWith(
      disk, known, [&] { return read; }, {}, false);
}

PoolBook withWaitingCopies(const std::filesystem::path& location, const PoolBook& book) {
  PoolBook merged = book;
  WaitingCopies::beside(location).mergeInto(merged);
  return merged;
}

}  // namespace quorvel
