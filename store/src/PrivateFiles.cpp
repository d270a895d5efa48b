// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/StateFile.h"

namespace quorvel {

std::string locationKey(const std::filesystem::path& location) {
  std::error_code ec;
  // The path is made absolute and normalised so that spellings of one folder, such as ./lib and
  // lib/../lib, share a key; when the absolute form cannot be had, the path is used as given.
  auto absolute = std::filesystem::absolute(location, ec);
  if (ec) absolute = location;
  const std::string text = absolute.lexically_normal().string();
  // FNV-1a over the length, then the bytes.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  };
  // The length's eight bytes go in first, in the machine's byte order, so the key depends on where
  // the text ends as well as on its bytes.
  const std::uint64_t length = text.size();
  mix(&length, sizeof length);
  mix(text.data(), text.size());
  char key[17];
  // Sixteen zero-padded lowercase hex digits plus the terminator fill the 17 bytes.
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return key;
}

std::filesystem::path userFolder(const char* variable, const std::filesystem::path& fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    return std::filesystem::path(value) / "Quorvel";
  }
  return homeFolder() / fallback / "Quorvel";
}

std::filesystem::path stateFolder() {
  return userFolder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

void writeStateFile(const std::filesystem::path& path, std::string_view text) {
  writePrivately(path, text);
}

}  // namespace quorvel
