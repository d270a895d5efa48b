// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "Utf8.h"

namespace quorvel::json {

// A number read by the reader: its text, and its value as
// (negative ? -1 : 1) × significand × 10^exponent, where `significand` holds every digit
// of the integer and fraction parts only while there are at most 19 of them.
struct Number {
  std::string_view text;
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
  std::size_t digits = 0;  // in the integer and fraction parts, leading zeros included
  bool negative = false;
  bool integral = true;  // neither fraction nor exponent
};

namespace detail {

// 10^0 to 10^15.
inline constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 16> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// Of eight bytes read in memory order, how many come before the first that is no digit.
// A byte is a digit when its high nibble is 3 and adding 6 keeps it so; false flags only
// ever appear above a true one (a carry travels upwards), so the lowest flag is exact.
inline int digitBytes(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highNibbles = ones * 0xF0;
  const std::uint64_t flags =
      ((v & highNibbles) ^ (ones * 0x30)) | (((v + ones * 0x06) & highNibbles) ^ (ones * 0x30));
  return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// The value of the first `run` (1 to 8) digits of eight bytes read in memory order: they
// are shifted to the top, behind zeros that count as leading zero digits, and combined in
// pairs, fours and eights, one multiplication each.
inline std::uint64_t digitsValue(std::uint64_t v, int run) {
  v = (v & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - run));
  v = (v * (10 * 0x100 + 1)) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * (100 * 0x10000 + 1)) >> 16;
  return ((v & 0x0000FFFF0000FFFFULL) * (10000 * 0x100000000ULL + 1)) >> 32;
}

// How many digits stand at `p` (16 when more than 15), with their value when fewer. Reads
// 16 bytes.
[[gnu::always_inline]] inline int plainDigits(const char* p, std::uint64_t& value) {
  std::uint64_t first;
  std::memcpy(&first, p, 8);
  if (const int run = digitBytes(first); run < 8) {
    value = run == 0 ? 0 : digitsValue(first, run);
    return run;
  }
  std::uint64_t second;
  std::memcpy(&second, p + 8, 8);
  const int run = digitBytes(second);
  if (run == 8) return 16;
  value = digitsValue(first, 8) * kPowersOfTen[run] + (run == 0 ? 0 : digitsValue(second, run));
  return 8 + run;
}

}  // namespace detail

// Reads the number at `p` when it has the plain form writers give instants and counts: an
// optional '-', an integer part of at most 15 digits, maybe a point and at most 15 more, no
// exponent, 19 digits in all. Returns where it ends, or nullptr for any other form, valid or
// not, which is left to Reader::readNumber. Reads up to 40 bytes from `p`.
[[gnu::always_inline]] inline const char* plainNumber(const char* p, Number& number) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const char* const start = p;
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t significand = 0;
  const int whole = detail::plainDigits(p, significand);
  if (whole == 0 || whole > 15 || (*p == '0' && whole > 1)) return nullptr;
  p += whole;
  int fraction = 0;
  if (*p == '.') {
    std::uint64_t part = 0;
    fraction = detail::plainDigits(p + 1, part);
    if (fraction == 0 || fraction > 15 || whole + fraction > 19) return nullptr;
    significand = significand * detail::kPowersOfTen[fraction] + part;
    p += 1 + fraction;
  }
  if (*p == 'e' || *p == 'E') return nullptr;
  number = Number{.text = std::string_view(start, static_cast<std::size_t>(p - start)),
                  .significand = significand,
                  .exponent = -fraction,
                  .digits = static_cast<std::size_t>(whole + fraction),
                  .negative = negative,
                  .integral = fraction == 0};
  return p;
}

// The double nearest to `n` when one operation on exact doubles gives it: a significand
// up to 2^53 is exact, and so is every power of ten up to 10^22, and a single product or
// quotient of exact doubles is correctly rounded. That covers the instants writers give
// (at most sixteen digits, seven after the point, below 2^53 until mid-2029 and again
// from late 2032); anything else is left to from_chars.
inline bool exactDouble(const Number& n, double& out) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Wider intermediate precision would round twice.
  if constexpr (!std::numeric_limits<double>::is_iec559 || FLT_EVAL_METHOD != 0) return false;
  if (n.digits > 19 || n.significand > (std::uint64_t{1} << 53) || n.exponent < -22 ||
      n.exponent > 22) {
    return false;
  }
  double value = static_cast<double>(n.significand);
  value = n.exponent < 0 ? value / powers[-n.exponent] : value * powers[n.exponent];
  out = n.negative ? -value : value;
  return true;
}

// For a JSON number that a double cannot hold: whether it is tiny rather than huge,
// judged by the decimal exponent of its first significant digit.
inline bool belowDoubleRange(std::string_view text) {
  const auto isDigit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  std::size_t i = text.front() == '-' ? 1 : 0;
  std::int64_t magnitude = 0;
  if (text[i] != '0') {
    while (isDigit(i)) {
      ++magnitude;
      ++i;
    }
    --magnitude;
  } else {
    ++i;
    std::int64_t zeros = 0;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] == '0') {
        ++zeros;
        ++i;
      }
    }
    if (!isDigit(i)) return true;  // zero
    magnitude = -(zeros + 1);
  }
  std::int64_t exponent = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::size_t k = e + 1;
    const bool negative = text[k] == '-';
    if (text[k] == '-' || text[k] == '+') ++k;
    for (; k < text.size(); ++k) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text[k] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}


// The double a number read by the reader stands for: the nearest one, a number too small to be
// told from zero reading as zero. False for one too large for a double.
inline bool toDouble(const Number& n, double& out) {
  if (exactDouble(n, out)) return true;
  const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), out);
  if (result.ec == std::errc::result_out_of_range) {
    if (!belowDoubleRange(n.text)) return false;
    out = n.negative ? -0.0 : 0.0;
    return true;
  }
  return result.ec == std::errc();
}

// A strict pull reader of RFC 8259 text held whole in memory. It accepts nothing that is not
// JSON: every skipped value is checked as thoroughly as a read one, strings must be valid UTF-8
// (escapes of lone surrogates included), and nesting is limited so that hostile input cannot
// exhaust the stack. The first fault is kept with where it is and what was expected; every call
// then returns false.
class Reader {
 public:
  static constexpr int kMaxDepth = 256;
  // What plainNumber may read.
  static constexpr std::ptrdiff_t kPlainRoom = 40;

  enum class Step { item, done, error };

  explicit Reader(std::string_view text)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        lineStart_(text.data()) {}

  // Skips white space and returns the next byte, or '\0' at the end of the text.
  char peek() {
    skipSpace();
    return p_ < end_ ? *p_ : '\0';
  }

  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }

  // True when `c` can open a JSON value.
  static bool opensValue(char c) {
    switch (c) {
      case '{':
      case '[':
      case '"':
      case 't':
      case 'f':
      case 'n':
      case '-':
        return true;
      default:
        return c >= '0' && c <= '9';
    }
  }

  // Where the reader stands in the text.
  const char* position() const { return p_; }

  // Passes over `literal` when the text at the cursor starts with it byte for byte (white
  // space is not skipped); otherwise stays put. For text whose usual form is known.
  bool consume(std::string_view literal) {
    if (static_cast<std::size_t>(end_ - p_) < literal.size() ||
        std::memcmp(p_, literal.data(), literal.size()) != 0) {
      return false;
    }
    p_ += literal.size();
    return true;
  }

  // The text from the cursor on, for a caller that reads a usual form itself.
  std::string_view rest() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }

  // Moves the cursor to `to`: back where it stood before a try at a usual form that did not
  // match and recorded no fault, or past text the caller has read through rest().
  void moveTo(const char* to) { p_ = to; }

  // The text before `upTo` (at or before the position) will not be looked at again: its
  // owner may let that memory go. Its lines are counted now, so that a later fault still
  // says the right line.
  void forget(const char* upTo) {
    for (const char* q = begin_; q < upTo; ++q) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(upTo - q)));
      if (q == nullptr) break;
      ++linesBefore_;
      lineStart_ = q + 1;
    }
    begin_ = upTo;
  }

  // Records a syntax fault at the current position; always returns false.
  bool fail(std::string_view expected) {
    if (error_.empty()) {
      std::size_t line = 1 + linesBefore_;
      const char* lineStart = lineStart_;
      for (const char* q = begin_; q < p_; ++q) {
        if (*q == '\n') {
          ++line;
          lineStart = q + 1;
        }
      }
      error_ = "Not valid JSON at line " + std::to_string(line) + ", column " +
               std::to_string(p_ - lineStart + 1) + ": expected " + std::string(expected);
    }
    return false;
  }

  const std::string& error() const { return error_; }

  // Opens the object or array at the cursor (after peek() returned '{' or '[').
  bool enter() {
    if (++depth_ > kMaxDepth) return fail("at most 256 levels of nesting");
    ++p_;
    return true;
  }

  // The next member of an entered object: its key, with the cursor on its value.
  Step nextMember(bool& first, std::string_view& key) {
    char c = peek();
    if (c == '}') {
      ++p_;
      --depth_;
      return Step::done;
    }
    if (!first) {
      if (c != ',') return fail("',' or '}'"), Step::error;
      ++p_;
      c = peek();
    }
    if (c != '"') return fail(first ? "a string key or '}'" : "a string key"), Step::error;
    first = false;
    if (!readString(key, keyScratch_)) return Step::error;
    if (peek() != ':') return fail("':'"), Step::error;
    ++p_;
    return Step::item;
  }

  // Reads the members of an entered object: `member(key)` reads or skips the value at the
  // cursor. False at the first member that fails or at a fault in the object.
  template <typename Member>
  bool eachMember(Member&& member) {
    bool first = true;
    std::string_view key;
    for (;;) {
      const Step step = nextMember(first, key);
      if (step == Step::error) return false;
      if (step == Step::done) return true;
      if (!member(key)) return false;
    }
  }

  // The next element of an entered array, with the cursor on it.
  Step nextElement(bool& first) {
    const char c = peek();
    if (c == ']') {
      ++p_;
      --depth_;
      return Step::done;
    }
    if (!first) {
      if (c != ',') return fail("',' or ']'"), Step::error;
      ++p_;
    }
    first = false;
    return Step::item;
  }

  // Reads the string at the cursor (after peek() returned '"'). The view lasts until the
  // next string is read.
  bool readString(std::string_view& out) { return readString(out, valueScratch_); }

  // Reads the number at the cursor (after peek() returned '-' or a digit) and returns its
  // text; `integral` tells whether it has neither fraction nor exponent.
  bool readNumber(std::string_view& text, bool& integral) {
    Number number;
    if (!readNumber(number)) return false;
    text = number.text;
    integral = number.integral;
    return true;
  }

  // Reads the number at the cursor (after peek() returned '-' or a digit), gathering its
  // digits on the way.
  bool readNumber(Number& number) {
    if (end_ - p_ >= kPlainRoom) {
      if (const char* end = plainNumber(p_, number)) {
        p_ = end;
        return true;
      }
    }
    const char* p = p_;
    const char* const start = p;
    const bool negative = p < end_ && *p == '-';
    p += negative;
    std::uint64_t significand = 0;
    std::size_t digits = 0;
    const auto failAt = [&](std::string_view expected) {
      p_ = p;
      return fail(expected);
    };
    if (p < end_ && *p == '0') {
      ++p;
      digits = 1;
    } else if (p < end_ && *p >= '1' && *p <= '9') {
      p = readDigits(p, significand, digits);
    } else {
      return failAt("a digit");
    }
    bool integral = true;
    std::int64_t exponent = 0;
    if (p < end_ && *p == '.') {
      integral = false;
      ++p;
      if (!isDigit(p)) return failAt("a digit after '.'");
      const std::size_t before = digits;
      p = readDigits(p, significand, digits);
      exponent = -static_cast<std::int64_t>(digits - before);
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      integral = false;
      ++p;
      bool below = false;
      if (p < end_ && (*p == '+' || *p == '-')) below = *p++ == '-';
      if (!isDigit(p)) return failAt("a digit in the exponent");
      // Held at a billion: beyond any double either way, and no overflow.
      std::int64_t written = 0;
      for (; isDigit(p); ++p) written = std::min<std::int64_t>(written * 10 + (*p - '0'), kHuge);
      exponent += below ? -written : written;
    }
    number = Number{.text = std::string_view(start, static_cast<std::size_t>(p - start)),
                    .significand = significand,
                    .exponent = exponent,
                    .digits = digits,
                    .negative = negative,
                    .integral = integral};
    p_ = p;
    return true;
  }

  // Checks and passes over the value at the cursor, whatever it is.
  bool skipValue() {
    switch (peek()) {
      case '{': {
        if (!enter()) return false;
        bool first = true;
        std::string_view key;
        for (;;) {
          const Step step = nextMember(first, key);
          if (step == Step::done) return true;
          if (step == Step::error || !skipValue()) return false;
        }
      }
      case '[': {
        if (!enter()) return false;
        bool first = true;
        for (;;) {
          const Step step = nextElement(first);
          if (step == Step::done) return true;
          if (step == Step::error || !skipValue()) return false;
        }
      }
      case '"': {
        std::string_view ignored;
        return readString(ignored);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        if (!opensValue(peek())) return fail("a value");
        std::string_view ignored;
        bool integral = false;
        return readNumber(ignored, integral);
      }
    }
  }

 private:
  void skipSpace() {
    // Most values follow their ':' or ',' at once.
    if (p_ < end_ && ' ' < static_cast<unsigned char>(*p_)) return;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  static constexpr std::int64_t kHuge = 1'000'000'000;

  bool isDigit(const char* p) const { return p < end_ && *p >= '0' && *p <= '9'; }

  // Passes over the run of digits at `p`, appending them to the significand (which only
  // wraps once there are more than 19), and returns where the run ends. Eight bytes are
  // looked at together where the text has them.
  const char* readDigits(const char* p, std::uint64_t& significand, std::size_t& digits) const {
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const int run = detail::digitBytes(v);
        if (run == 0) return p;
        significand = significand * detail::kPowersOfTen[run] + detail::digitsValue(v, run);
        digits += static_cast<std::size_t>(run);
        p += run;
        if (run < 8) return p;
      }
    }
    for (; isDigit(p); ++p) {
      significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
      ++digits;
    }
    return p;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail("a value");
    }
    p_ += word.size();
    return true;
  }

  // Of eight bytes read in memory order, how many come before the first quote, backslash,
  // control character or byte beyond ASCII (8 when none does). The high bit of each byte
  // flags it; false flags only ever appear above a true one (a borrow travels upwards), so
  // the lowest flag is exact.
  static int plainBytes(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t flags =
        ((v - ones * 0x20) | hasZero(v ^ (ones * '"')) | hasZero(v ^ (ones * '\\')) | v) & highs;
    if (flags == 0) return 8;
    if constexpr (std::endian::native == std::endian::little) {
      return std::countr_zero(flags) / 8;
    } else {
      return 0;  // the byte loop finds it
    }
  }

  // Passes over one multi-byte UTF-8 sequence, rejecting overlong forms, surrogates and
  // code points beyond U+10FFFF.
  bool skipUtf8() {
    const std::size_t length = quorvel::detail::utf8SequenceLength(p_, end_);
    p_ += length;
    return length > 0;
  }

  bool readHex4(unsigned& value) {
    if (end_ - p_ < 4) return fail("four hexadecimal digits");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_;
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("four hexadecimal digits");
      }
      value = value * 16 + digit;
      ++p_;
    }
    return true;
  }

  static void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool readEscape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return fail("an escape");
    const char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        --p_;
        return fail("one of the escapes \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u");
    }
    unsigned cp = 0;
    if (!readHex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a high surrogate before a low one");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("a low surrogate escape");
      p_ += 2;
      unsigned low = 0;
      if (!readHex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("a low surrogate escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, cp);
    return true;
  }

  bool readString(std::string_view& out, std::string& scratch) {
    ++p_;  // the opening quote
    const char* start = p_;
    bool escaped = false;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p_, 8);
        const int plain = plainBytes(v);
        p_ += plain;
        if (plain < 8) break;
      }
      if (p_ == end_) return fail("'\"' closing the string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        if (!escaped) {
          scratch.assign(start, p_);
          escaped = true;
        } else {
          scratch.append(start, p_);
        }
        if (!readEscape(scratch)) return false;
        start = p_;
        continue;
      }
      if (c < 0x20) return fail("a control character to be escaped");
      if (c < 0x80) {
        ++p_;
      } else if (!skipUtf8()) {
        return fail("valid UTF-8");
      }
    }
    if (escaped) {
      scratch.append(start, p_);
      out = scratch;
    } else {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    ++p_;  // the closing quote
    return true;
  }

  const char* begin_;  // the first byte not forgotten
  const char* p_;
  const char* end_;
  // Lines in the forgotten text, and where the last of them ends (compared, never read).
  std::size_t linesBefore_ = 0;
  const char* lineStart_;
  int depth_ = 0;
  std::string error_;
  std::string keyScratch_;
  std::string valueScratch_;
};

}  // namespace quorvel::json
