// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Utf8.h"

namespace quorvel::json {

// A strict pull reader of RFC 8259 text held whole in memory. It accepts nothing that is not
// JSON: every skipped value is checked as thoroughly as a read one, strings must be valid UTF-8
// (escapes of lone surrogates included), and nesting is limited so that hostile input cannot
// exhaust the stack. The first fault is kept with where it is and what was expected; every call
// then returns false.
class Reader {
 public:
  static constexpr int kMaxDepth = 256;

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

  // Moves the cursor back to `to`, where it stood before a try at a usual form that did not
  // match and recorded no fault.
  void rewind(const char* to) { p_ = to; }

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
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      skipDigits();
    } else {
      return fail("a digit");
    }
    integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!isDigit()) return fail("a digit after '.'");
      skipDigits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!isDigit()) return fail("a digit in the exponent");
      skipDigits();
    }
    text = std::string_view(start, static_cast<std::size_t>(p_ - start));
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
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool isDigit() const { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; }
  void skipDigits() {
    while (isDigit()) ++p_;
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
    const std::size_t length = detail::utf8SequenceLength(p_, end_);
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
