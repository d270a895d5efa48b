#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/PoolBook.h"

namespace quorvel::cli {

// Finds the pool a command names: by id in any letter case first, else by its exact name.
// A name that several pools share is refused with a message asking for the id; a text that
// names no pool gives `No pool named "X".`. Names in messages are shown printable.
std::expected<Uuid, std::string> findPool(const PoolBook& book, std::string_view text);

// The first pool id that the library file at `location` gives to more than one pool (in any
// letter case), so that a refused library can say which. Nothing when the file cannot be
// parsed or has no such id.
std::optional<Uuid> repeatedPoolID(const std::filesystem::path& location);

}  // namespace quorvel::cli
