// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterruptedSaves.h"

#include <filesystem>
#include <system_error>

#include "quorvel/core/LibraryFile.h"

namespace quorvel {

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kDigits = 12;
constexpr char kHex[] = "0123456789abcdef";

// Names longer than this are refused by the common file systems; a library whose own name
// fits must still be savable, so its temporary file takes only as much of it as fits.
constexpr std::size_t kMaxNameBytes = 255;

std::string_view keptPart(std::string_view libraryName) {
  return libraryName.substr(0, kMaxNameBytes - (1 + 1 + kDigits + kSuffix.size()));
}

}  // namespace

std::string detail::temporaryName(std::string_view libraryName, std::uint64_t random) {
  std::string name = ".";
  name += keptPart(libraryName);
  name += '.';
  for (std::size_t i = 0; i < kDigits; ++i, random >>= 4) name += kHex[random & 0xF];
  name += kSuffix;
  return name;
}

bool detail::isTemporaryName(std::string_view candidate, std::string_view libraryName) {
  libraryName = keptPart(libraryName);
  if (candidate.size() != 1 + libraryName.size() + 1 + kDigits + kSuffix.size()) return false;
  if (!candidate.starts_with('.') || !candidate.ends_with(kSuffix)) return false;
  candidate.remove_prefix(1);
  if (!candidate.starts_with(libraryName)) return false;
  candidate.remove_prefix(libraryName.size());
  if (!candidate.starts_with('.')) return false;
  const std::string_view digits = candidate.substr(1, kDigits);
  return digits.find_first_not_of(kHex) == std::string_view::npos;
}

std::vector<std::filesystem::path> interruptedSavesBeside(const std::filesystem::path& location) {
  std::vector<std::filesystem::path> found;
  const std::string name = location.filename().string();
  if (name.empty()) return found;
  auto folder = location.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return found;
  for (const auto& entry : entries) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    if (detail::isTemporaryName(entry.path().filename().string(), name))
      found.push_back(entry.path());
  }
  return found;
}

void removeInterruptedSaves(const std::filesystem::path& location) {
  // Best effort: a leftover that cannot be removed now is tried again at the next save.
  for (const auto& leftover : interruptedSavesBeside(location)) {
    std::error_code ignored;
    std::filesystem::remove(leftover, ignored);
  }
}

}  // namespace quorvel
