#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

#include "quorvel/core/Pool.h"

namespace quorvel {

namespace {

// Unicode category Z, the tab, U+000A–U+000D and U+0085. A negative code point (invalid
// UTF-8) is not white space, so broken text is kept rather than eaten.
bool isSpaceOrBreak(UChar32 c) {
  if (c < 0) return false;
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// Opening a character iterator loads its rules; do it once per thread.
UBreakIterator* characterIterator() {
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) it = nullptr;
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(it);
  }();
  return iterator.get();
}

}  // namespace

std::string trimmed(std::string_view text) {
  // ICU's UTF-8 macros index with 32 bits; nothing this app names comes near that.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());

  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!isSpaceOrBreak(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (!isSpaceOrBreak(c)) break;
    end = previous;
  }
  return std::string(
      text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::size_t characterCount(std::string_view text) {
  if (text.empty()) return 0;
  UBreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (it != nullptr && U_SUCCESS(status)) ubrk_setUText(it, &ut, &status);
  if (it == nullptr || U_FAILURE(status)) {
    // Without break rules, code points are the closest count that never undercounts.
    utext_close(&ut);
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
  }
  std::size_t count = 0;
  ubrk_first(it);
  while (ubrk_next(it) != UBRK_DONE) ++count;
  utext_close(&ut);
  return count;
}

}  // namespace quorvel
