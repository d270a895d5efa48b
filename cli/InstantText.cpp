// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstantText.h"

#include <date/date.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "quorvel/core/TimeZones.h"

namespace quorvel::cli {

namespace {

constexpr std::int64_t kUnixOffset = static_cast<std::int64_t>(Instant::kUnixOffset);

// Whole seconds beyond this cannot be shifted between the two epochs in 64 bits; no pool
// lives that far from today anyway.
constexpr std::int64_t kMaxWholeSeconds = 9'000'000'000'000'000'000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

// Reads exactly `count` digits at `pos`.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size() || !allDigits(text.substr(pos, count))) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

std::optional<double> readDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The exact decimal text of `whole` plus (or, with `subtract`, minus) 0.`fraction`, so that
// reading it rounds once. `fraction` holds digits only.
//
//   decimalText(-5, "25", false) == "-4.75"      decimalText(3, "25", true) == "2.75"
std::string decimalText(std::int64_t whole, std::string_view fraction, bool subtract) {
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  if (fraction.empty()) return std::to_string(whole);
  const bool negative = whole < 0 || (whole == 0 && subtract);
  const std::uint64_t magnitude =
      whole < 0 ? std::uint64_t(-(whole + 1)) + 1 : std::uint64_t(whole);
  std::string sign = negative ? "-" : "";
  // Same signs: the digits simply follow the point.
  if (negative == subtract) return sign + std::to_string(magnitude) + "." + std::string(fraction);
  // Opposite signs: borrow one from the whole part and take the complement of the fraction,
  // 3 - 0.25 = 2 + 0.75. The last digit is not 0, so it takes the borrow without a carry.
  std::string complement(fraction);
  for (char& digit : complement) digit = char('9' - (digit - '0'));
  complement.back() = char(complement.back() + 1);
  return sign + std::to_string(magnitude - 1) + "." + complement;
}

// "[+-]digits[.digits]" in Unix seconds: no exponent, no blanks, no lone point.
std::optional<Instant> readUnixSeconds(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() || !allDigits(whole)) return std::nullopt;
  if (point != std::string_view::npos && (fraction.empty() || !allDigits(fraction)))
    return std::nullopt;
  std::int64_t seconds = 0;
  auto [stop, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  if (ec != std::errc() || seconds > kMaxWholeSeconds) return std::nullopt;
  // In the file's epoch: seconds - offset ± fraction, still exact.
  const std::string exact = negative ? decimalText(-seconds - kUnixOffset, fraction, true)
                                     : decimalText(seconds - kUnixOffset, fraction, false);
  const auto reference = readDecimal(exact);
  if (!reference) return std::nullopt;
  return Instant::fromReference(*reference);
}

// The system-zone instant of a wall time. A wall time that a fall back repeats is read as
// its first occurrence, and one that a jump forward skips moves on by the jump (02:30 in a
// 02:00 → 03:00 jump is 03:30), as the calendar rules of pools read such times. A system zone
// that the database lacks reads as UTC.
date::sys_seconds fromSystemWallTime(date::local_seconds wall) {
  const std::int64_t seconds = wall.time_since_epoch().count();
  const auto offset = wallTimeOffset(currentZoneID(), seconds).value_or(std::chrono::seconds{0});
  return date::sys_seconds{wall.time_since_epoch() - offset};
}

// "YYYY-MM-DDTHH:MM:SS[.fraction][Z|+HH:MM[:SS]|-HH:MM[:SS]]"
std::optional<Instant> readDateTime(std::string_view text) {
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const date::year_month_day date{date::year{*year}, date::month{unsigned(*month)},
                                  date::day{unsigned(*day)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == start) return std::nullopt;
    fraction = text.substr(start, pos - start);
  }

  const std::chrono::seconds timeOfDay{*hour * 3600 + *minute * 60 + *second};
  const std::string_view zone = text.substr(pos);
  date::sys_seconds at;
  if (zone.empty()) {
    at = fromSystemWallTime(date::local_days{date} + timeOfDay);
  } else if (zone == "Z") {
    at = date::sys_days{date} + timeOfDay;
  } else if ((zone.size() == 6 || (zone.size() == 9 && zone[6] == ':')) &&
             (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    // Seconds in the offset are what an export writes for a local mean time of old
    // ("-04:56:02" in New York before 1883), so its local time reads back.
    const auto offsetHours = digitsAt(zone, 1, 2);
    const auto offsetMinutes = digitsAt(zone, 4, 2);
    const auto offsetSeconds = zone.size() == 9 ? digitsAt(zone, 7, 2) : std::optional(0);
    if (!offsetHours || !offsetMinutes || !offsetSeconds || *offsetHours > 23 ||
        *offsetMinutes > 59 || *offsetSeconds > 59)
      return std::nullopt;
    const std::chrono::seconds offset{(*offsetHours * 3600 + *offsetMinutes * 60 + *offsetSeconds) *
                                      (zone[0] == '-' ? -1 : 1)};
    at = date::sys_days{date} + timeOfDay - offset;
  } else {
    return std::nullopt;
  }

  const std::int64_t whole = at.time_since_epoch().count() - kUnixOffset;
  const auto reference = readDecimal(decimalText(whole, fraction, false));
  if (!reference) return std::nullopt;
  return Instant::fromReference(*reference);
}

}  // namespace

std::expected<Instant, InstantFault> parseInstant(std::string_view text, Instant now) {
  if (text == "now") return now;
  const auto at = text.size() >= 19 && text[4] == '-' ? readDateTime(text) : readUnixSeconds(text);
  if (!at) return std::unexpected(InstantFault::form);
  if (!isWithinCalendar(*at)) return std::unexpected(InstantFault::range);
  return *at;
}

std::optional<Instant> readInstant(std::string_view text, Instant now) {
  const auto at = parseInstant(text, now);
  return at ? std::optional(*at) : std::nullopt;
}

std::string_view instantForms() {
  return "2025-03-05T15:07:00Z           a date and time in UTC\n"
         "2025-03-05T16:07:00+01:00      a date and time with its offset from UTC\n"
         "2025-03-05T15:07:00            a date and time in the system's zone\n"
         "now                            the present instant\n"
         "1741187220                     Unix seconds, as date +%s prints them\n"
         "Seconds may have a fraction: 15:07:00.25, 1741187220.25.\n";
}

std::string unixSecondsText(Instant at) {
  const double reference = at.reference();
  std::array<char, 400> buffer{};
  if (!std::isfinite(reference)) {
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), reference);
    return std::string(buffer.data(), end);
  }
  // Beyond 2^62 seconds every double is a whole number, which fixed notation gives digit for
  // digit; the offset is added to those digits, since the sum rounded to a double would
  // not be the instant.
  if (std::fabs(reference) >= 0x1p62) {
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), reference,
                                   std::chars_format::fixed);
    std::string digits(buffer.data(), end);
    const bool negative = digits.front() == '-';
    if (negative) digits.erase(0, 1);
    // |reference| far exceeds the offset: add it to a positive one, take it from a negative.
    std::int64_t carry = negative ? -kUnixOffset : kUnixOffset;
    for (std::size_t i = digits.size(); i-- > 0 && carry != 0;) {
      std::int64_t digit = (digits[i] - '0') + carry % 10;
      carry /= 10;
      if (digit < 0) {
        digit += 10;
        carry -= 1;
      } else if (digit > 9) {
        digit -= 10;
        carry += 1;
      }
      digits[i] = char('0' + digit);
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return (negative ? "-" : "") + digits;
  }
  // The shortest decimal that reads back to the reference, shifted by whole seconds exactly.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), reference,
                                 std::chars_format::fixed);
  std::string_view text(buffer.data(), end);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view wholeText = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  std::int64_t whole = 0;
  std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
  return negative ? decimalText(kUnixOffset - whole, fraction, true)
                  : decimalText(whole + kUnixOffset, fraction, false);
}

}  // namespace quorvel::cli
