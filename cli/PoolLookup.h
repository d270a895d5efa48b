// SPDX-License-Identifier: GPL-3.0-or-later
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

}  // namespace quorvel::cli
