// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/WholeNumber.h"

#include <charconv>

namespace quorvel {

// Reads an optional '+' or '-' followed by at least one ASCII digit, returning nullopt for empty
// text, a bare sign, spaces or any other character. The digits are checked here because from_chars
// rejects '+'. A value beyond the int64 range, such as "9223372036854775808", makes from_chars
// fail and yields nullopt.
std::optional<std::int64_t> readWholeNumber(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative value still fits.
  std::string_view signedDigits = negative ? text : digits;
  std::int64_t value = 0;
  auto [end, ec] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (ec != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

}  // namespace quorvel
