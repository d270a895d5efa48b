// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/ConflictCopies.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace quorvel {
namespace {

// Reads the text it expects from the front of a name, one piece at a time.
class NameReader {
 public:
  explicit NameReader(std::string_view text) : rest_(text) {}

  // Consumes `expected` only when the text starts with it; on a mismatch nothing is consumed.
  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  // `count` ASCII digits, read as a number into `out`.
  bool digits(std::size_t count, int& out) {
    // On a non-digit this returns false with `out` partly built and nothing consumed; callers give
    // up on the whole name then. For example, "2024" with count 4 gives 2024.
    if (rest_.size() < count) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest_[i]))) return false;
      out = out * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(count);
    return true;
  }
  bool done() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  void skip(std::size_t count) { rest_.remove_prefix(count); }

 private:
  std::string_view rest_;
};

// printf-style formatting into a short text.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  char buffer[32];
  // snprintf returns the length the full text would need, or a negative number on error; the clamp
  // keeps the copy within the 31 characters the buffer holds before its terminator.
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, 31)));
}

// "YYYY<sep>MM<sep>DD", kept as "YYYY-MM-DD".
bool readDate(NameReader& reader, std::string_view separator, std::string& made) {
  int y = 0, m = 0, d = 0;
  // Only the ranges 1 to 12 and 1 to 31 are checked, not the calendar. An empty separator always
  // matches, which is how the Syncthing form "20240309" reads.
  if (!reader.digits(4, y) || !reader.literal(separator) || !reader.digits(2, m) ||
      !reader.literal(separator) || !reader.digits(2, d) || m < 1 || m > 12 || d < 1 || d > 31) {
    return false;
  }
  made = formatted("%04d-%02d-%02d", y, m, d);
  return true;
}

// "HHMMSS", appended to `made` as " HH:MM:SS".
bool readTime(NameReader& reader, std::string& made) {
  int h = 0, m = 0, s = 0;
  // A second of 60 is let through, as a leap second.
  if (!reader.digits(2, h) || !reader.digits(2, m) || !reader.digits(2, s) || h > 23 || m > 59 ||
      s > 60) {
    return false;
  }
  made += formatted(" %02d:%02d:%02d", h, m, s);
  return true;
}

bool deviceCharacter(char c) {
  return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
}

// stem.sync-conflict-YYYYMMDD-HHMMSS-DEVICE
std::optional<ConflictCopy> syncthing(std::string_view middle) {
  // For example, ".sync-conflict-20240309-142530-ABC12DE" gives "2024-03-09 14:25:30". The device
  // part after the last dash must be exactly 7 upper-case letters or digits.
  NameReader reader(middle);
  std::string made;
  if (!reader.literal(".sync-conflict-") || !readDate(reader, "", made) || !reader.literal("-") ||
      !readTime(reader, made) || !reader.literal("-")) {
    return std::nullopt;
  }
  const std::string_view device = reader.rest();
  if (device.size() != 7 || !std::all_of(device.begin(), device.end(), deviceCharacter)) {
    return std::nullopt;
  }
  return ConflictCopy{SyncTool::syncthing, made};
}

// stem (conflicted copy [USER ]YYYY-MM-DD HHMMSS)
std::optional<ConflictCopy> nextcloud(std::string_view middle) {
  NameReader reader(middle);
  if (!reader.literal(" (conflicted copy ") || !middle.ends_with(')')) return std::nullopt;
  // The user's name, when there is one, is whatever comes before the last 17 characters.
  constexpr std::size_t kStamp = 17;  // "YYYY-MM-DD HHMMSS"
  // Dropping the closing parenthesis cannot underflow: the middle ends with ')' and the consumed
  // prefix has none.
  const std::string_view inside = reader.rest().substr(0, reader.rest().size() - 1);
  if (inside.size() < kStamp) return std::nullopt;
  // A user part must be followed by a space and be at least one character long. So "alice
  // 2024-03-09 142530" passes (inside[5] is the space), and a lone leading space (size 18) fails.
  if (inside.size() > kStamp &&
      (inside.size() == kStamp + 1 || inside[inside.size() - kStamp - 1] != ' ')) {
    return std::nullopt;
  }
  NameReader stamp(inside.substr(inside.size() - kStamp));
  std::string made;
  if (!readDate(stamp, "-", made) || !stamp.literal(" ") || !readTime(stamp, made) ||
      !stamp.done()) {
    return std::nullopt;
  }
  return ConflictCopy{SyncTool::nextcloud, made};
}

// stem (NAME's conflicted copy YYYY-MM-DD)[ (N)]
std::optional<ConflictCopy> dropbox(std::string_view middle) {
  NameReader reader(middle);
  // For example, " (Ann's conflicted copy 2024-03-09) (2)" leaves "Ann's conflicted copy
  // 2024-03-09) (2)" here. The count " (2)" is then cut off, and the closing ')' removed.
  if (!reader.literal(" (")) return std::nullopt;
  std::string_view rest = reader.rest();
  // A repeated copy of the same day carries " (N)" after the closing parenthesis.
  if (rest.ends_with(')')) {
    const auto open = rest.rfind(" (");
    // `open > 0` allows reading the ')' before it. `open + 3 < size` requires at least one
    // character between "(" and ")".
    if (open != std::string_view::npos && open > 0 && open + 3 < rest.size()) {
      const std::string_view count = rest.substr(open + 2, rest.size() - open - 3);
      if (std::all_of(count.begin(), count.end(),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
          rest[open - 1] == ')') {
        rest = rest.substr(0, open);
      }
    }
  }
  if (!rest.ends_with(')')) return std::nullopt;
  rest.remove_suffix(1);
  constexpr std::size_t kDate = 10;  // "YYYY-MM-DD"
  // The second marker carries a typographic apostrophe (U+2019). Either marker is accepted, and it
  // must have at least one character of name before it. This form records a date with no time.
  for (std::string_view marker : {"'s conflicted copy ", "\u2019s conflicted copy "}) {
    if (rest.size() < marker.size() + kDate + 1) continue;
    const std::string_view head = rest.substr(0, rest.size() - kDate);
    if (!head.ends_with(marker)) continue;
    NameReader date(rest.substr(rest.size() - kDate));
    std::string made;
    if (readDate(date, "-", made)) return ConflictCopy{SyncTool::dropbox, made};
  }
  return std::nullopt;
}

// Sorts by when the copy was made, the name breaking ties.
struct Found {
  std::string made;
  std::filesystem::path path;
  // Made texts have the form "YYYY-MM-DD[ HH:MM:SS]", so comparing them as text orders them by
  // time. A date alone sorts before the same date with a time.
  auto operator<=>(const Found&) const = default;
};

}  // namespace

std::optional<ConflictCopy> conflictCopyOf(std::string_view name, std::string_view libraryName) {
  // For "pools-v1.json" the stem is "pools-v1" and the extension ".json". A name with no dot, or
  // only a leading dot, is all stem with no extension.
  const auto dot = libraryName.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? libraryName : libraryName.substr(0, dot);
  const std::string_view extension =
      stem.size() == libraryName.size() ? std::string_view() : libraryName.substr(dot);
  // The size test makes sure something lies between the stem and the extension. The three forms
  // are tried in order, and the first that matches wins.
  if (stem.empty() || !name.starts_with(stem) || !name.ends_with(extension) ||
      name.size() <= stem.size() + extension.size()) {
    return std::nullopt;
  }
  const std::string_view middle =
      name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (auto copy = syncthing(middle)) return copy;
  if (auto copy = nextcloud(middle)) return copy;
  return dropbox(middle);
}

std::vector<std::filesystem::path> conflictCopiesBeside(const std::filesystem::path& location) {
  std::vector<Found> found;
  const std::string libraryName = location.filename().string();
  std::error_code ec;
  auto folder = location.parent_path();
  if (folder.empty()) folder = ".";
  // An error opening or advancing the listing ends the scan and keeps what was found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto copy = conflictCopyOf(it->path().filename().string(), libraryName);
    // Only a plain file is read: a link could lead anywhere.
    std::error_code typeError;
    // symlink_status does not follow links. An entry whose type cannot be read gets no regular
    // type and is skipped.
    if (copy && it->symlink_status(typeError).type() == std::filesystem::file_type::regular) {
      found.push_back({copy->made, it->path()});
    }
  }
  // The paths come back sorted oldest copy first.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> paths;
  for (Found& each : found) paths.push_back(std::move(each.path));
  return paths;
}

std::filesystem::path conflictsFolder(const std::filesystem::path& location) {
  // A bare file name gives the relative folder "conflicts".
  return location.parent_path() / "conflicts";
}

}  // namespace quorvel
