// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalText.h"

#include <array>
#include <cstdio>

namespace quorvel::cli {

// Works byte by byte, not by code point: only ASCII controls and the two-byte UTF-8 form of the C1
// controls are rewritten, and every other byte, including other multibyte sequences, is copied
// unchanged.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::array<char, 8> escape{};
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      // For example, ESC (0x1B) becomes the four characters \x1B; the 8-byte buffer holds those
      // and the terminator.
      std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
      out += escape.data();
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls, in UTF-8.
      std::snprintf(escape.data(), escape.size(), "\\u%04X", static_cast<unsigned char>(text[++i]));
      out += escape.data();
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quorvel::cli
