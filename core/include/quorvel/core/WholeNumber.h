// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

// Typed text as a whole number: an optional single '+' or '-', then one or more ASCII digits,
// nothing else, fitting 64 bits. "+250" → 250, "0100" → 100; " 250", "1,000", "2.5", "", "-"
// and 9223372036854775808 → nothing.
std::optional<std::int64_t> readWholeNumber(std::string_view text);

}  // namespace quorvel
