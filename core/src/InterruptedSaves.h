#pragma once

// The name of a save's temporary file, built and recognised in one place.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::detail {

// ".<name>.<12 lower-case hex digits>.tmp", the digits from the low bits of `random`:
// temporaryName("pools-v1.json", 0xabc) == ".pools-v1.json.000000000cba.tmp".
std::string temporaryName(std::string_view libraryName, std::uint64_t random);

// Whether `candidate` is a name that `temporaryName` gives for `libraryName`.
bool isTemporaryName(std::string_view candidate, std::string_view libraryName);

}  // namespace quorvel::detail
