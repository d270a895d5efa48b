// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name of a save's temporary file, built and recognised in one place.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::detail {

// ".<name>.<12 lower-case hex digits>.tmp", the digits from the low bits of `random`:
// temporaryName("pools-v1.json", 0xabc) == ".pools-v1.json.cba000000000.tmp". A name too long
// to take whole is cut so that the result stays within 255 bytes.
std::string temporaryName(std::string_view libraryName, std::uint64_t random);

// Whether `candidate` is a name that `temporaryName` gives for `libraryName`.
bool isTemporaryName(std::string_view candidate, std::string_view libraryName);

}  // namespace quorvel::detail
