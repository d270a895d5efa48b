// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFiles.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/StateFile.h"

namespace quorvel {

std::string locationKey(const std::filesystem::path& location) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(location, ec);
  if (ec) absolute = location;
  const std::string text = absolute.lexically_normal().string();
  // FNV-1a over the length, then the bytes.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  };
  const std::uint64_t length = text.size();
  mix(&length, sizeof length);
  mix(text.data(), text.size());
  char key[17];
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

void writePrivately(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  for (const auto& folder : {path.parent_path(), path.parent_path().parent_path()}) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  // The app notes readings on worker threads while its own thread saves: each write has a
  // temporary file of its own.
  static std::atomic<std::uint64_t> writes{0};
  auto temporary = path;
  temporary += "." + std::to_string(::getpid()) + "." + std::to_string(++writes) + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) ||
        !out.flush()) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::permissions(
      temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

void writeStateFile(const std::filesystem::path& path, std::string_view text) {
  writePrivately(path, text);
}

}  // namespace quorvel
