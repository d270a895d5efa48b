#include <string>
#include <system_error>

#include "quorvel/core/PoolBook.h"

namespace quorvel {

namespace {

// A save writes ".<name>.<12 lower-case hex digits>.tmp" beside the file, then renames it.
bool isTemporaryOf(const std::string& candidate, const std::string& name) {
  const std::string head = "." + name + ".";
  const std::string tail = ".tmp";
  constexpr std::size_t digits = 12;
  if (candidate.size() != head.size() + digits + tail.size()) return false;
  if (candidate.compare(0, head.size(), head) != 0) return false;
  if (candidate.compare(head.size() + digits, tail.size(), tail) != 0) return false;
  for (std::size_t i = head.size(); i < head.size() + digits; ++i) {
    const char c = candidate[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

void removeInterruptedSaves(const std::filesystem::path& location) {
  const std::string name = location.filename().string();
  if (name.empty()) return;
  auto folder = location.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  // Best effort: a leftover that cannot be removed now is tried again at the next save.
  for (const auto& entry : entries) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    if (isTemporaryOf(entry.path().filename().string(), name)) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace quorvel
