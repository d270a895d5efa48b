// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A 128-bit identifier. New ones are random (version 4); the text form is
// 8-4-4-4-12 hexadecimal digits, written upper-case and read in any letter case.
//
//   Uuid::parse("0d9c2a4e-8b1f-4c3a-9e2d-5f6a7b8c9d0e")->text()
//     == "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E"
class Uuid {
 public:
  constexpr Uuid() = default;
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Uuid random();
  // Exactly 36 characters in the 8-4-4-4-12 form, or nothing.
  static std::optional<Uuid> parse(std::string_view text);

  std::string text() const;
  // Appends the 36 characters of text() to `out`, for writers of many ids.
  void appendText(std::string& out) const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quorvel

template <>
struct std::hash<quorvel::Uuid> {
  std::size_t operator()(const quorvel::Uuid& id) const noexcept;
};
