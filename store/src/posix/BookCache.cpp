// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookCache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFiles.h"

namespace quorvel {

namespace {

// Entries are kept as they lie in memory, so that reading them back is one copy.
static_assert(std::is_trivially_copyable_v<Use> && std::is_standard_layout_v<Use>);

constexpr char kMagic[8] = {'Q', 'V', 'B', 'O', 'O', 'K', '\0', '\4'};

// Changes with anything that would make another build read the entries differently.
constexpr std::uint64_t kLayout =
    (std::uint64_t{sizeof(Use)} << 48) | (std::uint64_t{offsetof(Use, at)} << 40) |
    (std::uint64_t{offsetof(Use, units)} << 32) |
    (std::uint64_t{std::endian::native == std::endian::little ? 1u : 2u} << 24) |
    std::uint64_t{sizeof(Instant)};

// A file larger than this is not one of ours.
constexpr std::size_t kLargest = std::size_t{1} << 30;

// A checksum over a file read in parts, each but the last a multiple of 8 bytes long.
class Checksum {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      mix(word);
    }
    if (i < size) {
      std::uint64_t tail = 0;
      std::memcpy(&tail, bytes + i, size - i);
      mix(tail);
    }
    length_ += size;
  }
  std::uint64_t value() const { return hash_ ^ (length_ * 0x9e3779b97f4a7c15ull); }

 private:
  void mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0xff51afd7ed558ccdull;
    hash_ ^= hash_ >> 32;
  }
  std::uint64_t hash_ = 0x9e3779b97f4a7c15ull;
  std::uint64_t length_ = 0;
};

// The fixed start of the file; then the pools' settings (`settingsSize` bytes), then each
// pool's entries in turn, then the checksum of the start and the settings (which hold the
// checksum of each pool's entries).
struct Header {
  char magic[8];
  std::uint64_t layout;
  FileIdentity file;
  std::int64_t version;
  std::uint64_t pools;
  std::uint64_t settingsSize;
};
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) % 8 == 0);

// One pool's settings, followed by its name and zone, padded to 8 bytes.
struct Settings {
  std::array<std::uint8_t, 16> id;
  std::int64_t capacity;
  std::uint64_t rule;
  std::uint64_t activated;
  std::uint64_t nameSize;
  std::uint64_t zoneSize;
  std::uint64_t uses;
  std::uint64_t usesSum;  // the checksum of its entries, which a reader may skip
};
static_assert(std::is_trivially_copyable_v<Settings> && sizeof(Settings) % 8 == 0);

std::size_t padded(std::size_t size) {
  return (size + 7) / 8 * 8;
}

bool readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Entries are copied straight into their vector, which is filled whole at once: its pages
// are mapped in one call rather than one fault each.
void prepareForFilling(std::vector<Use>& uses, std::size_t count) {
  uses.reserve(count);
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(uses.data());
  const auto first = (start + page - 1) / page * page;
  const auto end = (start + count * sizeof(Use)) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
  uses.resize(count);
}

std::uint64_t checksumOf(const void* data, std::size_t size) {
  Checksum sum;
  sum.add(data, size);
  return sum.value();
}

std::optional<PoolBook> readBook(int fd, std::uint64_t fileSize, const FileIdentity& expected,
                                 const EntriesWanted& wanted) {
  Header header{};
  if (fileSize < sizeof header + 8 || !readAt(fd, &header, sizeof header, 0) ||
      std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.layout != kLayout ||
      header.file != expected || header.version != kLibraryVersion ||
      header.settingsSize > fileSize - sizeof header - 8 || header.settingsSize % 8 != 0) {
    return std::nullopt;
  }
  std::string settings(header.settingsSize, '\0');
  std::uint64_t kept = 0;
  if (!readAt(fd, settings.data(), settings.size(), sizeof header) ||
      !readAt(fd, &kept, sizeof kept, fileSize - 8)) {
    return std::nullopt;
  }
  Checksum sum;
  sum.add(&header, sizeof header);
  sum.add(settings.data(), settings.size());
  if (kept != sum.value()) return std::nullopt;

  PoolBook book;
  book.version = header.version;
  book.pools.reserve(std::min<std::uint64_t>(header.pools, settings.size() / sizeof(Settings)));
  std::size_t at = 0;
  std::uint64_t offset = sizeof header + settings.size();
  for (std::uint64_t n = 0; n < header.pools; ++n) {
    Settings each{};
    if (settings.size() - at < sizeof each) return std::nullopt;
    std::memcpy(&each, settings.data() + at, sizeof each);
    at += sizeof each;
    const std::size_t texts = settings.size() - at;
    if (each.nameSize > texts || each.zoneSize > texts - each.nameSize ||
        padded(each.nameSize + each.zoneSize) > texts ||
        each.uses > (fileSize - 8 - offset) / sizeof(Use) ||
        std::ranges::find(allResetRules, static_cast<ResetRule>(each.rule)) ==
            allResetRules.end()) {
      return std::nullopt;
    }
    Pool& pool = book.pools.emplace_back();
    pool.id = Uuid(each.id);
    pool.capacity = each.capacity;
    pool.rule = static_cast<ResetRule>(each.rule);
    pool.activated = Instant::fromReference(std::bit_cast<double>(each.activated));
    pool.name.assign(settings.data() + at, each.nameSize);
    pool.zoneID.assign(settings.data() + at + each.nameSize, each.zoneSize);
    at += padded(each.nameSize + each.zoneSize);

    const std::size_t bytes = each.uses * sizeof(Use);
    if (!wanted || wanted(pool, static_cast<std::size_t>(n))) {
      prepareForFilling(pool.uses, each.uses);
      if (bytes > 0 && !readAt(fd, pool.uses.data(), bytes, offset)) return std::nullopt;
      if (checksumOf(pool.uses.data(), bytes) != each.usesSum) return std::nullopt;
      // The file was checked when it was decoded; its zone may have gone from the system since.
      if (!pool.validate()) return std::nullopt;
    }
    offset += bytes;
  }
  if (at != settings.size() || offset + 8 != fileSize) return std::nullopt;
  return book;
}

// The kept form of `book`, decoded from the file `file`.
std::string encode(const PoolBook& book, const FileIdentity& file) {
  std::string settings;
  std::size_t entries = 0;
  for (const Pool& pool : book.pools) {
    const Settings each{
        .id = pool.id.bytes(),
        .capacity = pool.capacity,
        .rule = static_cast<std::uint64_t>(pool.rule),
        .activated = std::bit_cast<std::uint64_t>(pool.activated.reference()),
        .nameSize = pool.name.size(),
        .zoneSize = pool.zoneID.size(),
        .uses = pool.uses.size(),
        .usesSum = checksumOf(pool.uses.data(), pool.uses.size() * sizeof(Use)),
    };
    settings.append(reinterpret_cast<const char*>(&each), sizeof each);
    settings += pool.name;
    settings += pool.zoneID;
    settings.resize(padded(settings.size()), '\0');
    entries += pool.uses.size();
  }
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.layout = kLayout;
  header.file = file;
  header.version = book.version;
  header.pools = book.pools.size();
  header.settingsSize = settings.size();

  std::string bytes;
  bytes.reserve(sizeof header + settings.size() + entries * sizeof(Use) + 8);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes += settings;
  for (const Pool& pool : book.pools) {
    bytes.append(reinterpret_cast<const char*>(pool.uses.data()), pool.uses.size() * sizeof(Use));
  }
  const std::uint64_t value = checksumOf(bytes.data(), sizeof header + settings.size());
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  return bytes;
}

}  // namespace

BookCache::BookCache(const std::filesystem::path& location)
    : path_(cacheFolder() / "books" / (locationKey(location) + ".bin")) {}

std::filesystem::path BookCache::cacheFolder() {
  return userFolder("XDG_CACHE_HOME", ".cache");
}

std::optional<PoolBook> BookCache::find(const FileIdentity& file,
                                        const EntriesWanted& wanted) const {
  const auto opened = openPrivately(path_);
  if (!opened || *opened < 0) return std::nullopt;
  const int fd = *opened;
  std::optional<PoolBook> book;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) <= kLargest) {
    try {
      book = readBook(fd, static_cast<std::uint64_t>(info.st_size), file, wanted);
    } catch (const std::bad_alloc&) {
      book.reset();
    }
  }
  ::close(fd);
  return book;
}

void BookCache::keep(const PoolBook& book, const FileIdentity& file,
                     std::chrono::system_clock::time_point now) const {
  using namespace std::chrono;
  const auto at = [](std::int64_t s, std::int64_t ns) {
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(s) + nanoseconds(ns)));
  };
  const auto changed = std::max(at(file.modifiedSeconds, file.modifiedNanoseconds),
                                at(file.changedSeconds, file.changedNanoseconds));
  if (now - changed < kSettled) return;

  // Keeping is only ever a saving: short of memory, the book is simply not kept.
  try {
    writePrivately(path_, encode(book, file));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace quorvel
