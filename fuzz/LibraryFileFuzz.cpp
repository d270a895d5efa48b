// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the library reader. Whatever it accepts must be a valid book that
// writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorvel/core/LibraryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const auto book = quorvel::decode(document);
  if (!book) {
    if (book.error().description.empty()) std::abort();
    return 0;
  }
  for (const auto& pool : book->pools) {
    if (!pool.validate()) std::abort();
  }
  const std::string written = quorvel::encode(*book);
  const auto again = quorvel::decode(written);
  if (!again || !(*again == *book) || quorvel::encode(*again) != written) std::abort();
  return 0;
}
