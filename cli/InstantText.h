// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/Instant.h"

namespace quorvel::cli {

// Reads an instant typed on the command line, in one of these forms:
//
//   "2025-03-05T15:07:00Z", "2025-03-05T10:07:00.25-05:00"   date and time with its offset
//   "2025-03-05T10:07:00"                                       date and time in the system's zone
//   "now"                                                       `now`
//   "1741187220", "1667248199.9999999", "-0.5"                  Unix seconds, as `date +%s` prints
//
// A fraction of any length is converted with one rounding: the result is the double nearest
// to the exact value written, so "1667248199.9999999" is exactly the library file's instant
// 688940999.9999999. Fields out of range (month 13, 30 February, 24:00, offsets beyond 23:59),
// exponents, blanks and anything else give nothing, and so does an instant outside the years
// 0001 to 9999 (see isWithinCalendar), which no pool can hold.
std::optional<Instant> readInstant(std::string_view text, Instant now);

// Why readInstant gives nothing: not one of the forms, or outside the years it takes.
enum class InstantFault { form, range };
std::expected<Instant, InstantFault> parseInstant(std::string_view text, Instant now);

// The forms above, one a line, for the help and for the message after a wrong form.
std::string_view instantForms();

// `at` in Unix seconds, exactly: the decimal text that readInstant reads back to `at`.
//
//   unixSecondsText(Instant::fromReference(688940999.9999999)) == "1667248199.9999999"
//   unixSecondsText(Instant::fromReference(-978307200.5)) == "-0.5"
std::string unixSecondsText(Instant at);

}  // namespace quorvel::cli
