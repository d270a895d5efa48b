// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Uuid.h"

#include <uuid/uuid.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

// Eight characters as one word, the first in the lowest byte whatever the machine.
std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// Eight hexadecimal digits of either case (the first in the lowest byte) as four bytes in
// text order, or false. All eight are judged at once: a library holds a million ids, and
// random digits defeat a branch per digit.
bool hexBytes(std::uint64_t v, std::uint8_t* out) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = ones * 0x80;
  if ((v & highs) != 0) return false;
  // With every byte below 0x80, adding 0x80 - c sets a byte's high bit exactly when it is at
  // least c, and no carry crosses into the next byte.
  const auto atLeast = [](std::uint64_t x, unsigned char c) { return x + ones * (0x80 - c); };
  const std::uint64_t digit = atLeast(v, '0') & ~atLeast(v, '9' + 1) & highs;
  const std::uint64_t lower = v | ones * 0x20;  // 'A'..'F' to 'a'..'f'; digits keep their bit
  const std::uint64_t letter = atLeast(lower, 'a') & ~atLeast(lower, 'f' + 1) & highs;
  if ((digit | letter) != highs) return false;
  // '0'..'9' end in 0..9, 'a'..'f' and 'A'..'F' in 1..6.
  const std::uint64_t nibbles = (v & ones * 0x0F) + (letter >> 7) * 9;
  // Pairs of nibbles into bytes, then the four bytes side by side.
  std::uint64_t x = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFULL;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x >> 16)) & 0xFFFFFFFFULL;
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(x >> (8 * k));
  return true;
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
  const char* t = text.data();
  std::array<std::uint8_t, 16> bytes{};
  const bool valid = hexBytes(load8(t), bytes.data()) &&
                     hexBytes(load4(t + 9) | load4(t + 14) << 32, bytes.data() + 4) &&
                     hexBytes(load4(t + 19) | load4(t + 24) << 32, bytes.data() + 8) &&
                     hexBytes(load8(t + 28), bytes.data() + 12);
  if (!valid) return std::nullopt;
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
