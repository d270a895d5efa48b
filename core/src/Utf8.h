// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one check of well-formed UTF-8, shared by the library file's reader and the JSON writer.

#include <cstddef>

namespace quorvel::detail {

// Length of the well-formed multi-byte UTF-8 sequence at `p` (a byte beyond ASCII), or 0 for
// an overlong form, a surrogate, a code point beyond U+10FFFF or a sequence cut short by `end`.
inline std::size_t utf8SequenceLength(const char* p, const char* end) {
  const auto at = [&](std::ptrdiff_t i) -> unsigned {
    return p + i < end ? static_cast<unsigned char>(p[i]) : 0u;
  };
  const auto inRange = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned c0 = at(0);
  if (inRange(c0, 0xC2, 0xDF)) return inRange(at(1), 0x80, 0xBF) ? 2 : 0;
  if (inRange(c0, 0xE0, 0xEF)) {
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    return inRange(at(1), lo, hi) && inRange(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (inRange(c0, 0xF0, 0xF4)) {
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    return inRange(at(1), lo, hi) && inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF) ? 4
                                                                                              : 0;
  }
  return 0;
}

}  // namespace quorvel::detail
