// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonWriter.h"

#include "quorvel/core/JsonText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quorvel::cli {

// A value right after a key takes no comma, since the key already placed one before itself.
// Otherwise the first value in an open container takes none and each later one a comma:
// beginArray, integer(1), integer(2) gives "[1,2]".
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // At top level, with no container open, no comma is ever written.
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  // Closing writes no comma. It pops the container's flag, so each end must match an earlier
  // begin.
  out_ += '}';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  empty_.pop_back();
  return *this;
}

// The comma between members goes before the key. afterKey_ then keeps the value that follows from
// adding another.
JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  beforeValue();
  appendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  beforeValue();
  // 24 characters hold any int64; the longest, "-9223372036854775808", takes 20.
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), end);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  // JSON has no form for these; instants of valid pools are always finite.
  if (!std::isfinite(value)) return null();
  beforeValue();
  std::array<char, 32> buffer{};
  // to_chars with no format or precision gives the shortest text that reads back to the same
  // double, e.g. 0.5 as "0.5".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), end);
  return *this;
}

// The text goes out unchecked, so the caller must pass valid JSON number text.
JsonWriter& JsonWriter::numberText(std::string_view text) {
  beforeValue();
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

}  // namespace quorvel::cli
