// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/JsonText.h"

#include <charconv>

#include "Utf8.h"

namespace quorvel {

// Appends `text` as a quoted JSON string, copying each run of bytes that needs no escape in one
// append; a byte starting no valid UTF-8 sequence becomes U+FFFD and makes the result false.
bool appendJsonString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  bool wellFormed = true;
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII other than quote and backslash joins the pending run unchanged.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t n =
              detail::utf8SequenceLength(text.data() + i, text.data() + text.size());
          n > 0) {
        i += n;
        continue;
      }
    }
    // The pending run is copied before the escape for byte i is written.
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          wellFormed = false;
          out += "\xEF\xBF\xBD";
        }
    }
    // The next run starts just after the byte handled here.
    run = ++i;
  }
  out.append(text.substr(run));
  out += '"';
  return wellFormed;
}

void appendJsonNumber(std::string& out, std::int64_t value) {
  // 24 bytes hold the longest int64 text, 20 characters including the minus sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendJsonNumber(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace quorvel
