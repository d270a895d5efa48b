// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Uuid.h"

#include <uuid/uuid.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

// A table, not comparisons: random digits defeat branch prediction, and the library file
// holds a million of them.
constexpr auto kHexValues = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

int hexValue(char c) {
  return kHexValues[static_cast<unsigned char>(c)];
}

// Where each byte's two digits start in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
constexpr std::array<std::uint8_t, 16> kDigitPairs{0,  2,  4,  6,  9,  11, 14, 16,
                                                   19, 21, 24, 26, 28, 30, 32, 34};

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
  std::array<std::uint8_t, 16> bytes{};
  // Any digit that is not one makes the sign bit stick; checked once at the end.
  int faults = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const int high = hexValue(text[kDigitPairs[k]]);
    const int low = hexValue(text[kDigitPairs[k] + 1u]);
    faults |= high | low;
    bytes[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (faults < 0) return std::nullopt;
  return Uuid(bytes);
}

std::string Uuid::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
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
