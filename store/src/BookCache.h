// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel {

// The library as last decoded, kept in the user's cache folder, so that a process that
// reads the library once and ends (a status bar runs the command line every few seconds)
// need not decode a file that has not changed since.
//
// A kept book is used only while the file still has the identity it was decoded from, and
// is kept only for a file that had not changed for a few seconds before it was read: a
// later write in place then gives the file a later change time, even on a file system that
// keeps times in whole seconds, so it can never be mistaken for the file that was read.
// Anything odd about the kept copy (another program's version, a damaged or cut file) makes
// it unknown, and the library is decoded as usual.
class BookCache {
 public:
  // How long a file must have stood unchanged before its book is kept.
  static constexpr std::chrono::seconds kSettled{3};

  // For the library at `location`, links resolved.
  explicit BookCache(const std::filesystem::path& location);

  // $XDG_CACHE_HOME/Quorvel, by default ~/.cache/Quorvel.
  static std::filesystem::path cacheFolder();
  const std::filesystem::path& path() const { return path_; }

  // The kept book, when it was decoded from the file `file`; with `wanted`, only the pools
  // it picks hold their entries.
  std::optional<PoolBook> find(const FileIdentity& file, const EntriesWanted& wanted = {}) const;
  // Keeps `book`, decoded from the file `file`, unless that file had changed less than
  // `kSettled` before `now`.
  void keep(const PoolBook& book, const FileIdentity& file,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel
