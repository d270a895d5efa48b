// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Appends `text` as a JSON string literal, quotes included, with only the escapes JSON
// requires; text beyond ASCII stays plain UTF-8. Bytes that are not well-formed UTF-8 are
// written as U+FFFD so the output stays JSON, and the result is then false.
//
//   appendJsonString(out, "Tab\there «ok»")  appends "Tab\\there «ok»" in quotes
bool appendJsonString(std::string& out, std::string_view text);

// Appends a whole number in plain decimal.
void appendJsonNumber(std::string& out, std::int64_t value);

// Appends a finite double in the shortest decimal form that reads back to the identical
// double: 0.5 as "0.5", 819212345.678 as "819212345.678", 1e21 as "1e+21".
void appendJsonNumber(std::string& out, double value);

}  // namespace quorvel
