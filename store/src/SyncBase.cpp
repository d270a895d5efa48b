#include "SyncBase.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "quorvel/store/ConflictCopies.h"

namespace quorvel {
namespace {

// A stable name for the library's location, so that each library has its own base.
std::string keyOf(const std::filesystem::path& location) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(location, ec);
  if (ec) absolute = location;
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const unsigned char c : absolute.lexically_normal().string()) {
    hash = (hash ^ c) * 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string lineOf(const char* label, const FileIdentity& file) {
  std::ostringstream line;
  line << label << ' ' << file.exists << ' ' << file.device << ' ' << file.inode << ' ' << file.size
       << ' ' << file.modifiedSeconds << ' ' << file.modifiedNanoseconds << '\n';
  return line.str();
}

// Replaces `path` whole, so that a reader never sees half of it; private to the user.
bool writeWhole(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  for (const auto& folder : {path.parent_path(), path.parent_path().parent_path()}) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  auto temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush()) return false;
  }
  std::filesystem::permissions(
      temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

SyncBase::SyncBase(const std::filesystem::path& location) : location_(location) {
  const auto folder = stateFolder() / "bases";
  const std::string key = keyOf(location);
  basePath_ = folder / (key + ".json");
  seenPath_ = folder / (key + ".seen");
}

std::filesystem::path SyncBase::stateFolder() {
  // A relative value is to be ignored, as for every XDG variable.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    return std::filesystem::path(state) / "Quorvel";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".local" / "state" / "Quorvel";
}

std::optional<PoolBook> SyncBase::base() const {
  std::error_code ec;
  if (!std::filesystem::exists(basePath_, ec)) return std::nullopt;
  auto loaded = PoolBook::load(basePath_);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

SyncBase::Seen SyncBase::seen() const {
  Seen seen;
  std::ifstream in(seenPath_);
  std::string label;
  FileIdentity file;
  while (in >> label >> file.exists >> file.device >> file.inode >> file.size >>
         file.modifiedSeconds >> file.modifiedNanoseconds) {
    if (label == "written") seen.written = file;
    if (label == "based") seen.based = file;
  }
  return seen;
}

void SyncBase::remember(const Seen& seen) const {
  std::string text;
  if (seen.written) text += lineOf("written", *seen.written);
  if (seen.based) text += lineOf("based", *seen.based);
  writeWhole(seenPath_, text);
}

// A failure to keep the base costs only precision: without one, a merge takes the union and
// nothing is lost.
void SyncBase::noteRead(const PoolBook& book, const FileIdentity& file) {
  Seen now = seen();
  if (now.written == file || now.based == file) return;
  if (!conflictCopiesBeside(location_).empty()) return;
  // Folders the save makes are private to the user.
  if (!book.save(basePath_)) return;
  now.based = file;
  remember(now);
}

void SyncBase::noteSaved(const FileIdentity& file) {
  Seen now = seen();
  now.written = file;
  remember(now);
}

}  // namespace quorvel
