// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Appends `text` as a JSON string literal, quotes included, with only the escapes JSON
// requires; text beyond ASCII stays plain UTF-8. Bytes that are not well-formed UTF-8 are
// written as U+FFFD so the output stays JSON, and the result is then false.
//
//   appendJsonString(out, "Tab\there «ok»")  appends "Tab\\there «ok»" in quotes
bool appendJsonString(std::string& out, std::string_view text);

}  // namespace quorvel
