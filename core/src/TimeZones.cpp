// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/TimeZones.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

#include "Zone.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Debian's zoneinfo holds "localtime", a link back to /etc/localtime: a name that means a
// different zone on every machine, so it is never offered nor reported as the current zone.
constexpr std::string_view kLocalAlias = "localtime";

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
  try {
    const auto& db = date::get_tzdb();
    names.reserve(db.zones.size() + 2);
    for (const auto& zone : db.zones) {
      if (zone.name() != kLocalAlias) names.emplace_back(zone.name());
    }
    // A compiled database keeps links apart; read from the system's zoneinfo, every link is
    // a file of its own and already among the zones.
#if !USE_OS_TZDB
    for (const auto& link : db.links) names.emplace_back(link.name());
#endif
  } catch (const std::exception&) {
    // Without a database the list still offers the chosen zone and UTC.
  }
  names.emplace_back(chosen);
  names.emplace_back("UTC");
  // std::string compares as unsigned bytes, which is code-point order for UTF-8.
  std::ranges::sort(names);
  const auto duplicates = std::ranges::unique(names);
  names.erase(duplicates.begin(), duplicates.end());
  return names;
}

}  // namespace quorvel
