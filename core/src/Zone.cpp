// SPDX-License-Identifier: GPL-3.0-or-later
#include "Zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::detail {

namespace {

using date::local_seconds;
using date::sys_seconds;
using std::chrono::seconds;

constexpr const char* kZoneFolder = "/usr/share/zoneinfo";

// The database's own files that name no zone of their own; the zone list leaves them out too.
constexpr std::array<std::string_view, 2> kNotZones{"Factory", "posixrules"};

// The spans open and close at the ends of the years the civil types hold.
const sys_seconds kBeginning = date::sys_days{date::year::min() / date::January / 1};
const sys_seconds kEnd = date::sys_days{date::year::max() / date::December / 31};

// A zone identifier as the database names it: relative, components of letters, digits and
// "._+-" that do not start with a dot, outside the posix/ and right/ variants.
bool isZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.starts_with("posix/") || name.starts_with("right/")) return false;
  if (std::ranges::find(kNotZones, name) != kNotZones.end()) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part.front() == '.') return false;
    for (const char c : part) {
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' || c == '.';
      if (!allowed) return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> readWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return data;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > (1 << 20)) {  // no zone file comes near this
      ::close(fd);
      return std::nullopt;
    }
  }
}

// Big-endian reading of a compiled zone file.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  bool has(std::size_t n) const { return data_.size() - at_ >= n; }
  void skip(std::size_t n) { at_ += n; }
  std::string_view take(std::size_t n) {
    const std::string_view part = data_.substr(at_, n);
    at_ += n;
    return part;
  }
  std::int64_t number(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(data_[at_ + i]);
    }
    at_ += width;
    if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(value);
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

struct Counts {
  std::size_t utIndicators, standardIndicators, leaps, times, types, characters;
};

std::optional<Counts> header(Bytes& in, char& version) {
  if (!in.has(44) || in.take(4) != "TZif") return std::nullopt;
  version = in.take(1).front();
  in.skip(15);
  Counts c{};
  for (std::size_t* field :
       {&c.utIndicators, &c.standardIndicators, &c.leaps, &c.times, &c.types, &c.characters}) {
    const std::int64_t n = in.number(4);
    if (n < 0) return std::nullopt;
    *field = static_cast<std::size_t>(n);
  }
  if (c.types == 0 || c.types > 256) return std::nullopt;
  return c;
}

std::size_t blockSize(const Counts& c, std::size_t timeWidth) {
  return c.times * (timeWidth + 1) + c.types * 6 + c.characters + c.leaps * (timeWidth + 4) +
         c.standardIndicators + c.utIndicators;
}

// The spans of a compiled zone file (RFC 8536), from its 64-bit block when it has one. The
// rule text at the end, which extends the spans beyond the last listed change, is not read:
// the database lists changes for decades ahead.
std::optional<std::vector<Zone::Change>> parse(std::string_view data) {
  Bytes in(data);
  char version = 0;
  auto counts = header(in, version);
  if (!counts) return std::nullopt;
  std::size_t width = 4;
  if (version != '\0') {
    if (!in.has(blockSize(*counts, 4))) return std::nullopt;
    in.skip(blockSize(*counts, 4));
    counts = header(in, version);
    if (!counts) return std::nullopt;
    width = 8;
  }
  const Counts c = *counts;
  if (!in.has(blockSize(c, width))) return std::nullopt;
  // Leap seconds shift every change after them; only the right/ variants carry them.
  if (c.leaps != 0) return std::nullopt;

  std::vector<sys_seconds> times(c.times);
  for (auto& t : times) t = std::max(sys_seconds{seconds{in.number(width)}}, kBeginning);
  std::vector<std::size_t> typeOf(c.times);
  for (auto& index : typeOf) {
    index = static_cast<std::size_t>(in.number(1) & 0xFF);
    if (index >= c.types) return std::nullopt;
  }
  struct Type {
    seconds offset;
    bool daylight;
  };
  std::vector<Type> types(c.types);
  for (auto& type : types) {
    type.offset = seconds{in.number(4)};
    type.daylight = in.number(1) != 0;
    in.skip(1);  // the abbreviation, which nothing here shows
  }

  std::vector<Zone::Change> changes;
  changes.reserve(c.times + 1);
  // Before the first listed change the zone keeps its first standard-time type.
  if (times.empty() || times.front() != kBeginning) {
    const auto standard = std::ranges::find_if(types, [](const Type& t) { return !t.daylight; });
    const Type& first = standard != types.end() ? *standard : types.front();
    changes.push_back({kBeginning, first.offset, first.daylight});
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    const Type& type = types[typeOf[i]];
    // A change that changes nothing visible is not a boundary: the spans around it join.
    if (!changes.empty() && changes.back().offset == type.offset &&
        changes.back().daylight == type.daylight) {
      continue;
    }
    if (!changes.empty() && times[i] <= changes.back().at) {
      changes.back() = {changes.back().at, type.offset, type.daylight};
      continue;
    }
    changes.push_back({times[i], type.offset, type.daylight});
  }
  return changes;
}

std::unique_ptr<Zone> load(std::string_view zoneID) {
  if (!isZoneName(zoneID)) return nullptr;
  const auto data = readWhole(std::string(kZoneFolder) + "/" + std::string(zoneID));
  if (!data) return nullptr;
  auto changes = parse(*data);
  if (!changes) return nullptr;
  return std::make_unique<Zone>(std::move(*changes));
}

}  // namespace

const Zone* Zone::find(std::string_view zoneID) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Zone>, std::less<>> zones;
  const std::lock_guard lock(mutex);
  if (const auto found = zones.find(zoneID); found != zones.end()) return found->second.get();
  // Unknown names are remembered too, as null, so that asking again reads nothing.
  return zones.emplace(std::string(zoneID), load(zoneID)).first->second.get();
}

date::sys_info Zone::span(std::size_t index) const {
  date::sys_info info{};
  info.begin = changes_[index].at;
  info.end = index + 1 < changes_.size() ? changes_[index + 1].at : kEnd;
  info.offset = changes_[index].offset;
  info.save = std::chrono::minutes{changes_[index].daylight ? 1 : 0};
  return info;
}

date::sys_info Zone::get_info(sys_seconds s) const {
  const auto after = std::ranges::upper_bound(changes_, s, {}, &Change::at);
  return span(after == changes_.begin() ? 0
                                        : static_cast<std::size_t>(after - changes_.begin()) - 1);
}

date::local_info Zone::get_info(local_seconds local) const {
  // Offsets lie within a day either way, so only the spans that hold an instant within a
  // day of the wall time read as UTC can contain it.
  const sys_seconds asUtc{local.time_since_epoch()};
  const auto indexAt = [&](sys_seconds s) {
    const auto after = std::ranges::upper_bound(changes_, s, {}, &Change::at);
    return after == changes_.begin() ? std::size_t{0}
                                     : static_cast<std::size_t>(after - changes_.begin()) - 1;
  };
  const std::size_t from = indexAt(asUtc - date::days{1});
  const std::size_t to = indexAt(asUtc + date::days{1});

  date::local_info result{};
  int found = 0;
  for (std::size_t k = from; k <= to; ++k) {
    const date::sys_info candidate = span(k);
    const sys_seconds s = asUtc - candidate.offset;
    if (s >= candidate.begin && s < candidate.end) {
      (found == 0 ? result.first : result.second) = candidate;
      ++found;
    } else if (k < to && s >= candidate.end && asUtc - span(k + 1).offset < candidate.end) {
      // Too late for this span and too early for the next: the clock jumped over it.
      result.result = date::local_info::nonexistent;
      result.first = candidate;
      result.second = span(k + 1);
      return result;
    }
  }
  result.result = found > 1 ? date::local_info::ambiguous : date::local_info::unique;
  return result;
}

}  // namespace quorvel::detail
