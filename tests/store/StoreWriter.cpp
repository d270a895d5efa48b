// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a Library on a file and records `count` entries of one unit on its first pool, one
// change each. Exits 0 when every change was accepted, 1 otherwise, 2 on bad arguments.
#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "quorvel/store/Library.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel_store_writer <library file> <count>\n");
    return 2;
  }
  int count = 0;
  const std::string_view countText = argv[2];
  if (std::from_chars(countText.data(), countText.data() + countText.size(), count).ec !=
      std::errc()) {
    return 2;
  }

  using namespace quorvel;
  LibraryOptions options;
  options.location = std::filesystem::path(argv[1]);
  Library library(options, std::make_shared<SystemClock>(), makeQtMenuTimer());
  const auto poolID = library.current().id;
  for (int i = 0; i < count; ++i) {
    const Instant at = library.now();
    const bool accepted = library.change([&](PoolBook& book) -> std::expected<void, PoolError> {
      if (auto recorded = book.recordUse(poolID, 1, at); !recorded) {
        return std::unexpected(recorded.error());
      }
      return {};
    });
    if (!accepted) {
      std::fprintf(stderr, "%s\n", library.error().value_or("refused").c_str());
      return 1;
    }
  }
  return 0;
}
