// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/TimeZones.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "LocalTime.h"
#include "Zone.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Debian's zoneinfo holds "localtime", a link back to /etc/localtime: a name that means a
// different zone on every machine, so it is never offered nor reported as the current zone.
constexpr std::string_view kLocalAlias = "localtime";

constexpr const char* kZoneFolder = "/usr/share/zoneinfo";

// Files of the database that are data about zones, not zones: its tables, its source text, its
// leap seconds and its version.
constexpr std::array<std::string_view, 8> kNotZoneFiles{
    "Factory",   "iso3166.tab", "zone.tab",          "zone1970.tab",
    "tzdata.zi", "leapseconds", "leap-seconds.list", "+VERSION"};

// Adds the name of every zone file under `folder` (whose name in the database is `prefix`),
// in no particular order. Every link to a zone counts as a zone of its own; the posix/ and
// right/ variants repeat every zone and are left out. Walked here rather than
// through the time-zone library, which the command line does without.
void addZonesUnder(const std::string& folder, const std::string& prefix,
                   std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || name.starts_with("posix") || name == "right" ||
        std::ranges::find(kNotZoneFiles, name) != kNotZoneFiles.end()) {
      continue;
    }
    const std::string path = folder + "/" + std::string(name);
    bool isFolder = entry->d_type == DT_DIR;
    bool isFile = entry->d_type == DT_REG;
    if (!isFolder && !isFile) {
      // A link to a zone's file is a zone; a link to a folder only repeats zones (and could
      // lead back up), so it is not followed.
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      isFolder = S_ISDIR(info.st_mode);
      isFile = S_ISLNK(info.st_mode) ? ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                     : S_ISREG(info.st_mode);
    }
    if (isFolder) {
      addZonesUnder(path, prefix + std::string(name) + "/", names);
    } else if (isFile) {
      names.push_back(prefix + std::string(name));
    }
  }
  ::closedir(dir);
}

// "…/zoneinfo/Europe/Paris" → "Europe/Paris"; also under the posix/ and right/ variants.
std::optional<std::string> nameUnderZoneinfo(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  std::optional<fs::path> rest;
  for (const auto& part : normal) {
    if (rest) {
      *rest /= part;
    } else if (part.string().starts_with("zoneinfo")) {
      rest.emplace();
    }
  }
  if (!rest || rest->empty()) return std::nullopt;
  std::string name = rest->generic_string();
  for (std::string_view variant : {"posix/", "right/"}) {
    if (name.starts_with(variant)) name.erase(0, variant.size());
  }
  if (name == kLocalAlias || !isKnownZone(name)) return std::nullopt;
  return name;
}

// The zone a file names, following symbolic links such as /etc/localtime → …/zoneinfo/….
std::optional<std::string> zoneOfFile(fs::path path) {
  for (int hops = 0; hops < 8; ++hops) {
    if (auto name = nameUnderZoneinfo(path)) return name;
    std::error_code error;
    if (!fs::is_symlink(path, error)) return std::nullopt;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::nullopt;
}

std::optional<std::string> zoneOfTZ() {
  const char* value = std::getenv("TZ");
  if (value == nullptr) return std::nullopt;
  std::string_view tz = value;
  // The C library reads an empty TZ as UTC.
  if (tz.empty()) return "UTC";
  if (tz.front() == ':') tz.remove_prefix(1);
  if (tz.empty()) return std::nullopt;
  if (tz.front() == '/') return zoneOfFile(fs::path(tz));
  if (isKnownZone(tz)) return std::string(tz);
  return std::nullopt;
}

std::optional<std::string> zoneOfEtcTimezone() {
  std::ifstream file("/etc/timezone");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.pop_back();
  }
  if (line.empty() || !isKnownZone(line)) return std::nullopt;
  return line;
}

}  // namespace

bool isKnownZone(std::string_view zoneID) {
  return detail::Zone::find(zoneID) != nullptr;
}

std::string currentZoneID() {
  if (auto zone = zoneOfTZ()) return *zone;
  if (auto zone = zoneOfFile("/etc/localtime")) return *zone;
  if (auto zone = zoneOfEtcTimezone()) return *zone;
  return "UTC";
}

std::vector<std::string> zoneList(std::string_view chosen) {
  std::vector<std::string> names;
  addZonesUnder(kZoneFolder, "", names);
  std::erase(names, kLocalAlias);
  names.emplace_back(chosen);
  names.emplace_back("UTC");
  // std::string compares as unsigned bytes, which is code-point order for UTF-8.
  std::ranges::sort(names);
  const auto duplicates = std::ranges::unique(names);
  names.erase(duplicates.begin(), duplicates.end());
  return names;
}

std::optional<std::chrono::seconds> wallTimeOffset(std::string_view zoneID, std::int64_t wall) {
  const detail::Zone* zone = detail::Zone::find(zoneID);
  if (zone == nullptr) return std::nullopt;
  // The span before a gap and the earlier of two repeated spans both come first.
  return zone->get_info(date::local_seconds{std::chrono::seconds{wall}}).first.offset;
}

}  // namespace quorvel

namespace quorvel {

std::vector<OffsetChange> offsetChanges(std::string_view zoneID, Instant from, Instant to) {
  const detail::Zone* zone = detail::Zone::find(zoneID);
  if (zone == nullptr) return {};
  const date::sys_seconds first = detail::floorSeconds(from);
  const date::sys_seconds last = detail::floorSeconds(to);
  const date::sys_seconds unixEpoch{};
  const date::sys_seconds earliest = std::min(first, unixEpoch);

  date::sys_info info = zone->get_info(first);
  std::vector<OffsetChange> changes;
  if (info.begin <= earliest) {
    changes.push_back({detail::instantOf(earliest), info.offset, info.offset,
                       info.save != std::chrono::minutes{0}});
  } else {
    const auto before = zone->get_info(info.begin - std::chrono::seconds{1}).offset;
    changes.push_back(
        {detail::instantOf(info.begin), before, info.offset, info.save != std::chrono::minutes{0}});
  }
  while (info.end <= last) {
    const auto before = info.offset;
    info = zone->get_info(info.end);
    changes.push_back(
        {detail::instantOf(info.begin), before, info.offset, info.save != std::chrono::minutes{0}});
  }
  return changes;
}

}  // namespace quorvel
