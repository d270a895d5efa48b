#pragma once

// The library file's form: the document `PoolBook::save` writes and `PoolBook::load` reads,
// and the clean-up of saves that were cut short.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// Deletes the temporary files that interrupted saves (a killed writer) left beside
// `location`. Only safe while no other save to `location` can be running.
void removeInterruptedSaves(const std::filesystem::path& location);

}  // namespace quorvel
