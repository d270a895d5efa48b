// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the settings reader. What it refuses it names in one line; what it
// accepts writes and reads back unchanged; a newer version's file is never read as this
// one's. The same text as a typed threshold ("25%", "9") reads back from its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/Settings.h"

namespace {

using namespace quorvel;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);

  if (const auto low = readLowThreshold(document)) {
    check(readLowThreshold(lowThresholdText(*low)) == low);
  }

  const auto settings = decodeSettings(document);
  const auto newer = newerSettingsVersion(document);
  if (newer) check(!settings && *newer > 1);
  if (!settings) {
    check(!settings.error().empty() && settings.error().find('\n') == std::string::npos);
    return 0;
  }

  const std::string written = encode(*settings);
  const auto again = decodeSettings(written);
  check(again && *again == *settings && encode(*again) == written);
  check(!newerSettingsVersion(written));
  for (const auto& [id, pool] : settings->pools) {
    check(readLowThreshold(lowThresholdText(pool.low)) == pool.low);
  }

  // Pruning by the pools it names keeps every pool's settings, and at most resets the label.
  std::vector<Uuid> ids;
  for (const auto& [id, pool] : settings->pools) ids.push_back(id);
  Settings pruned = *settings;
  pruned.prune(ids);
  check(pruned.pools == settings->pools && pruned.sync == settings->sync);
  Settings empty = *settings;
  empty.prune({});
  check(empty.pools.empty() && empty.label.follows != LabelFollows::pool);
  return 0;
}
