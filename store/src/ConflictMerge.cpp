// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/ConflictMerge.h"

#include <system_error>

#include "quorvel/core/Merge.h"
#include "quorvel/store/ConflictCopies.h"

namespace quorvel {
namespace {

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

}  // namespace

WaitingCopies WaitingCopies::beside(const std::filesystem::path& location) {
  WaitingCopies waiting;
  for (const auto& path : conflictCopiesBeside(location)) waiting.read(path);
  return waiting;
}

WaitingCopies WaitingCopies::of(const std::filesystem::path& copy) {
  WaitingCopies waiting;
  waiting.read(copy);
  return waiting;
}

void WaitingCopies::read(const std::filesystem::path& path) {
  auto loaded = PoolBook::load(path);
  if (!loaded) {
    problems_.push_back(
        "The conflict copy " + path.string() +
        " could not be read and was left where it is: " + loaded.error().description);
    return;
  }
  copies_.push_back({path, std::move(*loaded)});
}

void WaitingCopies::mergeInto(PoolBook& book, const std::optional<PoolBook>& base) {
  mergeNotes_.clear();
  for (const Copy& copy : copies_) {
    MergedBook merged = merge(base, book, copy.book);
    for (auto& note : merged.notes) mergeNotes_.push_back(std::move(note));
    book = std::move(merged.book);
  }
}

void WaitingCopies::keep(const std::filesystem::path& location) {
  const auto folder = conflictsFolder(location);
  std::error_code ec;
  if (std::filesystem::create_directory(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  for (const Copy& copy : copies_) {
    const auto target = freeName(folder, copy.path.filename());
    std::filesystem::rename(copy.path, target, ec);
    if (ec) {
      problems_.push_back("The conflict copy " + copy.path.string() +
                          " is merged but could not be moved to " + folder.string() + ": " +
                          ec.message());
    } else {
      kept_.push_back(target);
    }
  }
}

std::vector<std::string> WaitingCopies::notes() const {
  std::vector<std::string> all = problems_;
  all.insert(all.end(), mergeNotes_.begin(), mergeNotes_.end());
  return all;
}

namespace {

ConflictMerge mergeCopies(DiskBook& disk, const PoolBook& known, WaitingCopies copies,
                          bool moveAway) {
  ConflictMerge result;
  if (copies.empty()) {
    result.notes = copies.notes();
    return result;
  }
  // Read before the lock: the base changes only on reads without copies waiting, and a
  // copy is only moved away after its merge is saved.
  const std::optional<PoolBook> base = disk.syncBase().base();

  // A library that holds the copies already needs no save. A copy that cannot be moved
  // away is merged again at every file event, and a save each time would be a file event
  // of its own, without end.
  // A look aside: what the caller shows stays what `disk` last read.
  bool needed = true;
  if (auto current = DiskBook::look(disk.given()).book; current && *current) {
    PoolBook merged = **current;
    copies.mergeInto(merged, base);
    needed = merged != **current;
  }
  if (needed) {
    result.outcome = disk.change(known, [&](PoolBook& book) -> std::expected<void, PoolError> {
      copies.mergeInto(book, base);
      return {};
    });
    if (!result.outcome->saved) {
      result.notes = copies.notes();
      return result;
    }
  }
  if (moveAway) copies.keep(disk.location());
  result.kept = copies.kept();
  result.notes = copies.notes();
  return result;
}

}  // namespace

ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known) {
  return mergeCopies(disk, known, WaitingCopies::beside(disk.location()), true);
}

ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy) {
  return mergeCopies(disk, known, WaitingCopies::of(copy), false);
}

}  // namespace quorvel
