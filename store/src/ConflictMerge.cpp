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

ConflictMerge mergeCopies(DiskBook& disk, const PoolBook& known,
                          const std::vector<std::filesystem::path>& paths, bool moveAway) {
  ConflictMerge result;
  struct Copy {
    std::filesystem::path path;
    PoolBook book;
  };
  std::vector<Copy> copies;
  for (const auto& path : paths) {
    auto loaded = PoolBook::load(path);
    if (!loaded) {
      result.notes.push_back(
          "The conflict copy " + path.string() +
          " could not be read and was left where it is: " + loaded.error().description);
      continue;
    }
    copies.push_back({path, std::move(*loaded)});
  }
  if (copies.empty()) return result;

  // Read before the lock: the base changes only on reads without copies waiting, and a
  // copy is only moved away after its merge is saved.
  const std::optional<PoolBook> base = disk.syncBase().base();
  std::vector<std::string> notes;
  result.outcome = disk.change(known, [&](PoolBook& book) -> std::expected<void, PoolError> {
    notes.clear();  // the edit may run again on a reread book
    for (const Copy& copy : copies) {
      MergedBook merged = merge(base, book, copy.book);
      for (auto& note : merged.notes) notes.push_back(std::move(note));
      book = std::move(merged.book);
    }
    return {};
  });
  if (!result.outcome->saved) return result;
  result.notes.insert(result.notes.end(), notes.begin(), notes.end());
  if (!moveAway) return result;

  const auto folder = conflictsFolder(disk.location());
  std::error_code ec;
  if (std::filesystem::create_directory(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  for (const Copy& copy : copies) {
    const auto target = freeName(folder, copy.path.filename());
    std::filesystem::rename(copy.path, target, ec);
    if (ec) {
      result.notes.push_back("The conflict copy " + copy.path.string() +
                             " is merged but could not be moved to " + folder.string() + ": " +
                             ec.message());
    } else {
      result.kept.push_back(target);
    }
  }
  return result;
}

}  // namespace

ConflictMerge mergeConflictCopies(DiskBook& disk, const PoolBook& known) {
  return mergeCopies(disk, known, conflictCopiesBeside(disk.location()), true);
}

ConflictMerge mergeCopy(DiskBook& disk, const PoolBook& known, const std::filesystem::path& copy) {
  return mergeCopies(disk, known, {copy}, false);
}

}  // namespace quorvel
