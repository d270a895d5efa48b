// SPDX-License-Identifier: GPL-3.0-or-later
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/uvernum.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <memory>

#include "quorvel/core/Pool.h"

namespace quorvel {

namespace {

// White space and line breaks as UTF-8: Unicode category Z (Zs, Zl, Zp), the tab,
// U+000A–U+000D and U+0085. Category Z has held exactly these since Unicode 6.3. Invalid
// UTF-8 is never white space, so broken text is kept rather than eaten.
constexpr std::array<std::string_view, 24> kSpaces{
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0",
    "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
constexpr std::string_view kIdeographicSpace = "\u3000";

// The length of the white space that `text` starts (or, with `atEnd`, ends) with; 0 for none.
std::size_t spaceAt(std::string_view text, bool atEnd) {
  auto matches = [&](std::string_view space) {
    return atEnd ? text.ends_with(space) : text.starts_with(space);
  };
  if (matches(kIdeographicSpace)) return kIdeographicSpace.size();
  for (std::string_view space : kSpaces)
    if (matches(space)) return space.size();
  return 0;
}

// Workaround: ICU's break rules are opened on first use instead of being linked. Loading ICU
// maps its whole data library and binds thousands of symbols, which costs a command that a
// status bar starts every few seconds more than all its own work; and only names beyond
// ASCII and longer than the name limit in bytes need the rules. ICU's entry points carry its
// version in their names, as its headers spell them.
#define QUORVEL_TEXT(name) #name
#define QUORVEL_SYMBOL(name) QUORVEL_TEXT(name)

struct Icu {
  decltype(&::ubrk_open) open = nullptr;
  decltype(&::ubrk_close) close = nullptr;
  decltype(&::ubrk_setUText) setText = nullptr;
  decltype(&::ubrk_first) first = nullptr;
  decltype(&::ubrk_next) next = nullptr;
  decltype(&::utext_openUTF8) openUtf8 = nullptr;
  decltype(&::utext_close) closeText = nullptr;
};

const Icu* icu() {
  static const std::unique_ptr<Icu> loaded = []() -> std::unique_ptr<Icu> {
#ifdef __APPLE__
    void* library = ::dlopen("libicuuc." U_ICU_VERSION_SHORT ".dylib", RTLD_NOW | RTLD_LOCAL);
#else
    void* library = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
#endif
    if (library == nullptr) return nullptr;
    auto icu = std::make_unique<Icu>();
    const auto bind = [library](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
      return entry != nullptr;
    };
    if (!bind(icu->open, QUORVEL_SYMBOL(ubrk_open)) ||
        !bind(icu->close, QUORVEL_SYMBOL(ubrk_close)) ||
        !bind(icu->setText, QUORVEL_SYMBOL(ubrk_setUText)) ||
        !bind(icu->first, QUORVEL_SYMBOL(ubrk_first)) ||
        !bind(icu->next, QUORVEL_SYMBOL(ubrk_next)) ||
        !bind(icu->openUtf8, QUORVEL_SYMBOL(utext_openUTF8)) ||
        !bind(icu->closeText, QUORVEL_SYMBOL(utext_close))) {
      return nullptr;
    }
    return icu;
  }();
  return loaded.get();
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { icu()->close(it); }
};

// Opening a character iterator loads its rules; do it once per thread.
UBreakIterator* characterIterator() {
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UBreakIterator* it = nullptr;
    if (const Icu* library = icu()) {
      UErrorCode status = U_ZERO_ERROR;
      it = library->open(UBRK_CHARACTER, "", nullptr, 0, &status);
      if (U_FAILURE(status)) it = nullptr;
    }
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(it);
  }();
  return iterator.get();
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string trimmed(std::string_view text) {
  while (const std::size_t length = spaceAt(text, false)) text.remove_prefix(length);
  while (const std::size_t length = spaceAt(text, true)) text.remove_suffix(length);
  return std::string(text);
}

std::size_t characterCount(std::string_view text) {
  if (isAscii(text)) {
    // One character a byte, but a CR LF pair is one line break.
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) count -= text[i - 1] == '\r' && text[i] == '\n';
    return count;
  }
  UBreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  if (it != nullptr) {
    icu()->openUtf8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) icu()->setText(it, &ut, &status);
  }
  if (it == nullptr || U_FAILURE(status)) {
    // Without break rules, code points are the closest count that never undercounts.
    if (it != nullptr) icu()->closeText(&ut);
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
  }
  std::size_t count = 0;
  icu()->first(it);
  while (icu()->next(it) != UBRK_DONE) ++count;
  icu()->closeText(&ut);
  return count;
}

}  // namespace quorvel
