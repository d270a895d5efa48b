// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Uuid.h"

#include <uuid/uuid.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

// Sixteen bytes judged and changed side by side (the compilers' vector types; plain
// operations on them work byte by byte). A library holds a million ids: reading their digits
// one at a time costs several times more, and random digits defeat a branch per digit.
using Chars = std::int8_t __attribute__((vector_size(16)));
using Pairs = std::uint16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

// Sixteen hexadecimal digits of either case as eight bytes in text order at `out`. A
// character that is no digit leaves a bit in `faults`.
void hexBytes(const char* digits, std::uint8_t* out, Chars& faults) {
  Chars c;
  std::memcpy(&c, digits, 16);
  // Signed bytes: those beyond ASCII are negative, outside both ranges.
  const Chars lower = c | 0x20;  // 'A'..'F' to 'a'..'f'; digits keep their bit
  const Chars digit = (c > '0' - 1) & (c < '9' + 1);
  const Chars letter = (lower > 'a' - 1) & (lower < 'f' + 1);
  faults |= ~(digit | letter);
  // '0'..'9' end in 0..9, 'a'..'f' and 'A'..'F' in 1..6.
  const Chars nibbles = (c & 0x0F) + (letter & 9);
  // Each pair of nibbles into one byte, the first as its high half.
  Pairs pairs;
  std::memcpy(&pairs, &nibbles, 16);
  if constexpr (std::endian::native == std::endian::little) {
    pairs = (pairs << 4) | (pairs >> 8);
  } else {
    pairs = (pairs >> 4) | pairs;
  }
  const Bytes bytes = __builtin_convertvector(pairs & 0xFF, Bytes);
  std::memcpy(out, &bytes, 8);
}

// Every byte's two upper-case digits.
constexpr auto kDigitPairs = [] {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<char, 512> table{};
  for (int b = 0; b < 256; ++b) {
    table[2 * b] = digits[b >> 4];
    table[2 * b + 1] = digits[b & 0x0F];
  }
  return table;
}();

}  // namespace

Uuid Uuid::random() {
  uuid_t raw;
  uuid_generate_random(raw);
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), raw, bytes.size());
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // Checked by hand: uuid_parse accepts trailing text after the 36 characters.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  // The 32 digits side by side, without the dashes.
  const char* t = text.data();
  char digits[32];
  std::memcpy(digits, t, 8);
  std::memcpy(digits + 8, t + 9, 4);
  std::memcpy(digits + 12, t + 14, 4);
  std::memcpy(digits + 16, t + 19, 4);
  std::memcpy(digits + 20, t + 24, 12);
  std::array<std::uint8_t, 16> bytes;
  Chars faults{};
  hexBytes(digits, bytes.data(), faults);
  hexBytes(digits + 16, bytes.data() + 8, faults);
  std::uint64_t halves[2];
  std::memcpy(halves, &faults, 16);
  if ((halves[0] | halves[1]) != 0) return std::nullopt;
  return Uuid(bytes);
}

void Uuid::appendText(std::string& out) const {
  const std::size_t at = out.size();
  out.resize(at + 36);
  char* o = out.data() + at;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *o++ = '-';
    std::memcpy(o, &kDigitPairs[2 * std::size_t{bytes_[i]}], 2);
    o += 2;
  }
}

std::string Uuid::text() const {
  std::string out;
  appendText(out);
  return out;
}

}  // namespace quorvel

std::size_t std::hash<quorvel::Uuid>::operator()(const quorvel::Uuid& id) const noexcept {
  // The bytes are random already; fold them (FNV-1a keeps non-random ids spread too).
  std::uint64_t h = 1469598103934665603ULL;
  for (std::uint8_t b : id.bytes()) {
    h ^= b;
    h *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(h);
}
