#include "InstantText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorvel::cli {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<double> readDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "[+-]digits[.digits]": no exponent, no blanks, no lone point.
std::optional<Instant> readSeconds(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
  auto allDigits = [](std::string_view s) {
    for (char c : s)
      if (!isDigit(c)) return false;
    return true;
  };
  if (whole.empty() || !allDigits(whole)) return std::nullopt;
  if (point != std::string_view::npos && (fraction.empty() || !allDigits(fraction)))
    return std::nullopt;
  auto value = readDecimal(body);
  if (!value) return std::nullopt;
  return Instant::fromReference(negative ? -*value : *value);
}

// whole + 0.fraction, rounded once: the exact sum is written out in decimal and read as one
// number, so no intermediate double loses the fraction's last digits.
std::optional<double> exactSum(std::int64_t whole, std::string_view fraction) {
  const std::size_t last = fraction.find_last_not_of('0');
  if (last == std::string_view::npos) return static_cast<double>(whole);
  fraction = fraction.substr(0, last + 1);
  std::string decimal;
  if (whole >= 0) {
    decimal = std::to_string(whole) + "." + std::string(fraction);
  } else {
    // -5 + 0.25 is -(4 + 0.75): borrow one from the whole part and take the complement.
    std::string complement(fraction);
    for (std::size_t i = 0; i < complement.size(); ++i)
      complement[i] = char('9' - (fraction[i] - '0'));
    complement.back() = char(complement.back() + 1);  // the last digit is non-zero: no carry
    decimal = "-" + std::to_string(-(whole + 1)) + "." + complement;
  }
  return readDecimal(decimal);
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"
std::optional<Instant> readCalendarTime(std::string_view text) {
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
    return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == start) return std::nullopt;
    fraction = text.substr(start, pos - start);
  }

  int offsetSeconds = 0;
  const std::string_view zone = text.substr(std::min(pos, text.size()));
  if (zone == "Z") {
    offsetSeconds = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto offsetHours = digitsAt(zone, 1, 2);
    const auto offsetMinutes = digitsAt(zone, 4, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
      return std::nullopt;
    offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  const std::int64_t unixSeconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 +
                                   *minute * 60 + *second - offsetSeconds;
  const auto reference =
      exactSum(unixSeconds - static_cast<std::int64_t>(Instant::kUnixOffset), fraction);
  if (!reference) return std::nullopt;
  return Instant::fromReference(*reference);
}

}  // namespace

std::optional<Instant> readInstant(std::string_view text) {
  if (text.size() >= 20 && text[4] == '-') return readCalendarTime(text);
  return readSeconds(text);
}

}  // namespace quorvel::cli
