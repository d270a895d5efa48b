#pragma once

#include <optional>
#include <string_view>

#include "quorvel/core/Instant.h"

namespace quorvel::cli {

// Reads an instant typed on the command line, in one of two forms:
//
//   "2025-03-05T15:07:00Z", "2025-03-05T10:07:00.25-05:00"   calendar time with its offset
//   "762966420", "-0.5"                                         seconds since 2001-01-01T00:00:00Z
//
// The result is the double nearest to the exact value written, so a fraction of any length
// reads to the same number that the decimal form of that instant would. Fields out of range
// (month 13, 30 February, 24:00, offsets beyond 23:59), a missing offset and anything else
// give nothing.
std::optional<Instant> readInstant(std::string_view text);

}  // namespace quorvel::cli
