// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The library file's form: the document `PoolBook::save` writes and `PoolBook::load` reads,
// and the clean-up of saves that were cut short.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/PoolBook.h"

namespace quorvel {

// The library document: compact, keys sorted, non-ASCII as plain UTF-8, every instant in a
// form that reads back to the identical double.
//
//   encode(PoolBook{}) == R"({"pools":[],"version":1})"
std::string encode(const PoolBook& book);

// Strict reading of a library document, including the version, distinct-id and validation
// checks of `load`. A structural fault names where it is and what was expected, for example
// "pools[2].uses[5].units: expected an integer that fits in 64 bits".
std::expected<PoolBook, FileError> decode(std::string_view document);

// The document's structure alone, without the version, distinct-id and validation checks of
// `decode`: for a reader that names each of those faults where it stands (an import).
std::expected<PoolBook, FileError> decodeStructure(std::string_view document);

// Writes `bytes` to `location` with the care `PoolBook::save` takes of the library: missing
// folders made 0700, a temporary file beside it (0600, or the existing file's mode) synced and
// renamed over it, a read-only file refused; on failure the old file is untouched. For the
// other private files of the user, such as the settings.
std::expected<void, FileError> saveFile(const std::filesystem::path& location,
                                        std::string_view bytes);

// Writes `book` to a new file beside `location` with the care `PoolBook::save` takes (folders,
// mode, a read-only file refused, the data synced), but leaves it there: for a writer that puts
// it in place itself, once it has checked what it replaces. Gives the new file's path, a name
// `interruptedSavesBeside` recognises; on failure nothing is left behind.
std::expected<std::filesystem::path, FileError> saveBeside(const PoolBook& book,
                                                           const std::filesystem::path& location);

// Creates `folder` and the missing folders above it, each 0700 from the moment it exists;
// existing ones stay as they are. Lists the folders it made, outermost first; on failure it
// removes them again.
std::expected<std::vector<std::filesystem::path>, FileError> createPrivateFolders(
    const std::filesystem::path& folder);

// The largest file `PoolBook::load` reads: far above any real library (100 pools of 10,000
// entries each take about 80 MB), so that what is surely no library (a huge or sparse file)
// is refused from its size alone, before any of it is read.
inline constexpr std::uint64_t kMaxLibraryBytes = std::uint64_t{512} << 20;

// The fewest bytes an entry takes in the library document, {"at":0,"id":"<36>","units":0}
// and its comma: a book of more than kMaxLibraryBytes / kShortestEntryBytes entries cannot
// be saved, and `save` refuses any book whose document would pass kMaxLibraryBytes.
inline constexpr std::uint64_t kShortestEntryBytes = 63;

// Deletes the temporary files that interrupted saves (a killed writer) left beside
// `location`. Only safe while no other save to `location` can be running.
void removeInterruptedSaves(const std::filesystem::path& location);
// The temporary files that interrupted saves (or saves running now) left beside `location`.
std::vector<std::filesystem::path> interruptedSavesBeside(const std::filesystem::path& location);

}  // namespace quorvel
