// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "InterruptedSaves.h"
#include "JsonReader.h"
#include "quorvel/core/JsonText.h"
#include "quorvel/core/LibraryFile.h"

namespace quorvel {

namespace {

// ---- Writing ----------------------------------------------------------------------------

// Writes the document. What cannot be written as the library requires (an instant that is
// not finite, text that is not UTF-8) is written as null or U+FFFD so the output stays JSON,
// and the first such fault is kept for `save`, which refuses the book.
class Encoder {
 public:
  std::string out;
  std::string fault;

  // Without a file the whole document stays in `out`. With one, `out` is written to it
  // whenever it passes a megabyte, so a large library never sits whole in memory (fresh
  // memory is paid for page by page); the first write error is kept in `writeError`.
  explicit Encoder(int fd = -1) : fd_(fd) {}
  int writeError = 0;

  // Only counts what it would write, and keeps nothing: for a book too large to save, whose
  // size the refusal gives.
  static Encoder measuring() {
    Encoder encoder;
    encoder.measuring_ = true;
    return encoder;
  }

  // The bytes of the document so far. Past kMaxLibraryBytes a save stops writing (the file
  // would not load again) and only counts on, to say how large the library would be.
  std::uint64_t size() const { return counted_ + out.size(); }
  bool tooLarge() const { return size() > kMaxLibraryBytes; }

  void book(const PoolBook& b) {
    if (measuring_) {
      out.reserve(kChunk + (64 << 10));
    } else if (fd_ < 0) {
      std::size_t entries = 0;
      for (const Pool& p : b.pools) entries += p.uses.size();
      out.reserve(32 + b.pools.size() * 256 + entries * 96);
    } else {
      out.reserve(kChunk + (64 << 10));
    }

    out += "{\"pools\":[";
    for (std::size_t i = 0; i < b.pools.size(); ++i) {
      if (i > 0) out += ',';
      pool(b.pools[i], i);
    }
    out += "],\"version\":";
    integer(b.version);
    out += '}';
    flush();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;

  void flush() {
    if (measuring_ || (fd_ >= 0 && tooLarge())) {
      counted_ += out.size();
      out.clear();
      return;
    }
    if (fd_ < 0 || writeError != 0 || !fault.empty()) return;
    counted_ += out.size();
    std::string_view data = out;
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        writeError = errno;
        return;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    out.clear();
  }

  void flushIfFull() {
    if ((fd_ >= 0 || measuring_) && out.size() >= kChunk) flush();
  }

  int fd_;
  bool measuring_ = false;
  std::uint64_t counted_ = 0;

 private:
  void pool(const Pool& p, std::size_t i) {
    out += "{\"activated\":";
    instant(p.activated, i, std::nullopt, "activated");
    out += ",\"capacity\":";
    integer(p.capacity);
    out += ",\"id\":\"";
    p.id.appendText(out);
    out += "\",\"name\":";
    string(p.name, i, "name");
    out += ",\"rule\":\"";
    out += rawValue(p.rule);
    out += "\",\"uses\":[";
    for (std::size_t j = 0; j < p.uses.size(); ++j) {
      const Use& u = p.uses[j];
      out += j > 0 ? ",{\"at\":" : "{\"at\":";
      instant(u.at, i, j, "at");
      out += ",\"id\":\"";
      u.id.appendText(out);
      out += "\",\"units\":";
      integer(u.units);
      out += '}';
      flushIfFull();
    }
    out += "],\"zoneID\":";
    string(p.zoneID, i, "zoneID");
    out += '}';
  }

  void integer(std::int64_t value) { appendJsonNumber(out, value); }

  void instant(Instant at, std::size_t pool, std::optional<std::size_t> use, std::string_view key) {
    const double seconds = at.reference();
    if (!std::isfinite(seconds)) {
      note(pool, use, key, "is not a finite number");
      out += "null";
      return;
    }
    appendJsonNumber(out, seconds);
  }

  void string(std::string_view text, std::size_t pool, std::string_view key) {
    if (!appendJsonString(out, text)) note(pool, std::nullopt, key, "is not valid UTF-8");
  }

  void note(std::size_t pool, std::optional<std::size_t> use, std::string_view key,
            std::string_view problem) {
    if (!fault.empty()) return;
    fault = "pools[" + std::to_string(pool) + "]";
    if (use) fault += ".uses[" + std::to_string(*use) + "]";
    fault += "." + std::string(key) + " " + std::string(problem);
  }
};

// ---- Reading ----------------------------------------------------------------------------

// Where the decoder stands, for messages such as "pools[2].uses[5].units: ...".
struct Where {
  std::ptrdiff_t pool = -1;
  std::ptrdiff_t use = -1;
  std::string_view key{};

  std::string text() const {
    std::string s;
    if (pool >= 0) s = "pools[" + std::to_string(pool) + "]";
    if (use >= 0) s += ".uses[" + std::to_string(use) + "]";
    if (!key.empty()) {
      if (!s.empty()) s += '.';
      s += key;
    }
    return s.empty() ? "top level" : s;
  }
};

// Reads the document into a book. Keys are matched exactly; a key given twice in one object
// counts with its last value; members with other keys are checked as JSON and dropped.
class Decoder {
 public:
  // `release`, when given, is told every few megabytes that the text before a point will not
  // be read again, so that a large document's memory goes as its book grows.
  explicit Decoder(std::string_view document, std::function<void(const char*)> release = {})
      : reader_(document), release_(std::move(release)), released_(document.data()) {}

  // The reason of the first failure.
  std::string message() const { return reader_.error().empty() ? fault_ : reader_.error(); }

  bool book(PoolBook& b) {
    static constexpr Member<PoolBook> members[] = {
        {"pools", [](Decoder& d, PoolBook& r, const Where&) { return d.pools(r.pools); }},
        {"version",
         [](Decoder& d, PoolBook& r, const Where& w) { return d.integer(r.version, w); }},
    };
    if (!object(b, Where{}, members)) return false;
    if (!reader_.atEnd()) return reader_.fail("the end of the text after the top-level object");
    return true;
  }

 private:
  // One required member of an object: its key and how its value is read into the record.
  template <typename Record>
  struct Member {
    std::string_view key;
    bool (*read)(Decoder&, Record&, const Where&);
  };

  // Reads an object whose members are `members` (every one required) into `record`.
  template <typename Record, std::size_t N>
  bool object(Record& record, const Where& where, const Member<Record> (&members)[N]) {
    static_assert(N <= 32);
    if (!enter('{', where, "an object")) return false;
    std::uint32_t seen = 0;
    bool first = true;
    std::string_view key;
    for (;;) {
      const auto step = reader_.nextMember(first, key);
      if (step == json::Reader::Step::error) return false;
      if (step == json::Reader::Step::done) break;
      std::size_t k = 0;
      while (k < N && members[k].key != key) ++k;
      if (k == N) {
        if (!reader_.skipValue()) return false;
        continue;
      }
      seen |= std::uint32_t{1} << k;
      Where at = where;
      at.key = members[k].key;
      if (!members[k].read(*this, record, at)) return false;
    }
    for (std::size_t k = 0; k < N; ++k) {
      if (!(seen & (std::uint32_t{1} << k))) return missing(where, members[k].key);
    }
    return true;
  }

  bool pools(std::vector<Pool>& list) {
    list.clear();
    if (!enter('[', Where{.key = "pools"}, "an array")) return false;
    bool first = true;
    for (;;) {
      const auto step = reader_.nextElement(first);
      if (step == json::Reader::Step::error) return false;
      if (step == json::Reader::Step::done) return true;
      list.emplace_back();
      if (!pool(list.back(), static_cast<std::ptrdiff_t>(list.size() - 1))) return false;
      progress();
    }
  }

  bool pool(Pool& p, std::ptrdiff_t index) {
    static constexpr Member<Pool> members[] = {
        {"activated",
         [](Decoder& d, Pool& r, const Where& w) { return d.instant(r.activated, w); }},
        {"capacity", [](Decoder& d, Pool& r, const Where& w) { return d.integer(r.capacity, w); }},
        {"id", [](Decoder& d, Pool& r, const Where& w) { return d.uuid(r.id, w); }},
        {"name", [](Decoder& d, Pool& r, const Where& w) { return d.string(r.name, w); }},
        {"rule", [](Decoder& d, Pool& r, const Where& w) { return d.rule(r.rule, w); }},
        {"uses", [](Decoder& d, Pool& r, const Where& w) { return d.uses(r.uses, w.pool); }},
        {"zoneID", [](Decoder& d, Pool& r, const Where& w) { return d.string(r.zoneID, w); }},
    };
    return object(p, Where{.pool = index}, members);
  }

  bool uses(std::vector<Use>& list, std::ptrdiff_t poolIndex) {
    if (!enter('[', Where{.pool = poolIndex, .use = -1, .key = "uses"}, "an array")) return false;
    list.clear();
    list.reserve(usesBound(reader_.rest()));
    bool first = true;
    for (;;) {
      plainUses(list, first);
      const auto step = reader_.nextElement(first);
      if (step == json::Reader::Step::error) return false;
      if (step == json::Reader::Step::done) return true;
      list.emplace_back();
      if (!use(list.back(), poolIndex, static_cast<std::ptrdiff_t>(list.size() - 1))) {
        return false;
      }
      progress();
    }
  }

  // Reads the entries that follow one another in the plainest form (see plainUse) straight
  // into `list`, with their commas, and stops before the first that is in another.
  void plainUses(std::vector<Use>& list, bool& first) {
    for (std::string_view rest = reader_.rest(); rest.size() > kPlainUseRoom;
         rest = reader_.rest()) {
      if (!first && rest.front() != ',') return;
      Use u;
      const char* end = plainUse(rest.data() + (first ? 0 : 1), u);
      if (end == nullptr) return;
      list.push_back(u);
      first = false;
      reader_.moveTo(end);
      progress();
    }
  }

  // At most how many entries the array that starts with `text` holds, so that its list is
  // allocated once: no entry is shorter than {"at":0,"id":"<36 characters>","units":0}, and
  // in the usual form none holds a ']'. The room beyond the entries is never touched, so it
  // costs no memory; counting them exactly would cost a second pass over the text. (Text that
  // puts a ']' in an entry only makes the list grow as it fills.)
  static std::size_t usesBound(std::string_view text) {
    static constexpr std::size_t kShortestUse = 62;
    const std::size_t end = text.find(']');
    return ((end == std::string_view::npos ? text.size() : end) + 1) / (kShortestUse + 1);
  }

  bool use(Use& u, std::ptrdiff_t poolIndex, std::ptrdiff_t index) {
    const Where where{.pool = poolIndex, .use = index, .key = {}};
    switch (usualUse(u, where)) {
      case Usual::read:
        return true;
      case Usual::failed:
        return false;
      case Usual::other:
        break;
    }
    static constexpr Member<Use> members[] = {
        {"at", [](Decoder& d, Use& r, const Where& w) { return d.instant(r.at, w); }},
        {"id", [](Decoder& d, Use& r, const Where& w) { return d.uuid(r.id, w); }},
        {"units", [](Decoder& d, Use& r, const Where& w) { return d.integer(r.units, w); }},
    };
    return object(u, where, members);
  }

  enum class Usual { read, failed, other };

  // An entry in the form every writer of the file gives it, {"at":…,"id":"…","units":…},
  // read without matching each key in turn: a library holds a million of them. Any other form
  // (white space, another order, members more or fewer) is left where it stands for the
  // general reading, which then reads it as if this had not looked. A value read here fails
  // at the same place and with the same message as it would there.
  Usual usualUse(Use& u, const Where& where) {
    const char* start = reader_.position();
    Where at = where;
    if (!reader_.consume(R"({"at":)")) return Usual::other;
    at.key = "at";
    if (!instant(u.at, at)) return Usual::failed;
    if (!reader_.consume(R"(,"id":)")) return reader_.moveTo(start), Usual::other;
    at.key = "id";
    if (!uuid(u.id, at)) return Usual::failed;
    if (!reader_.consume(R"(,"units":)")) return reader_.moveTo(start), Usual::other;
    at.key = "units";
    if (!integer(u.units, at)) return Usual::failed;
    if (!reader_.consume("}")) return reader_.moveTo(start), Usual::other;
    return Usual::read;
  }

  // What plainUse may read: the longest entry it takes, and what plainNumber reads past it.
  static constexpr std::size_t kPlainUseRoom = 160;

  // An entry in the usual form (see usualUse) with every value in its plainest form too:
  // numbers as plainNumber takes them, an instant that one exact operation gives, an id
  // without escapes. It is read with no look at white space, keys or faults, and gives
  // where it ends; anything else gives nullptr, with nothing read, for the general reading
  // to take (and to fail on, where the text is at fault). Reads up to kPlainUseRoom bytes
  // from `p`.
  static const char* plainUse(const char* p, Use& u) {
    const auto literal = [&p](std::string_view text) {
      if (std::memcmp(p, text.data(), text.size()) != 0) return false;
      p += text.size();
      return true;
    };
    json::Number at;
    json::Number units;
    double seconds = 0.0;
    if (!literal(R"({"at":)") || (p = json::plainNumber(p, at)) == nullptr ||
        !json::exactDouble(at, seconds) || !literal(R"(,"id":")")) {
      return nullptr;
    }
    const auto id = Uuid::parse(std::string_view(p, 36));
    p += 36;
    if (!id || !literal(R"(","units":)") || (p = json::plainNumber(p, units)) == nullptr ||
        !units.integral || !literal("}")) {
      return nullptr;
    }
    const auto magnitude = static_cast<std::int64_t>(units.significand);
    u = Use{.id = *id,
            .at = Instant::fromReference(seconds),
            .units = units.negative ? -magnitude : magnitude};
    return p;
  }

  // A value of the wrong kind is a decoding fault; something that is no value at all is a
  // syntax fault.
  bool wrongType(const Where& where, std::string_view expected) {
    if (!json::Reader::opensValue(reader_.peek())) return reader_.fail("a value");
    return fail(where, "expected " + std::string(expected));
  }

  bool enter(char open, const Where& where, std::string_view expected) {
    if (reader_.peek() != open) return wrongType(where, expected);
    return reader_.enter();
  }

  bool number(json::Number& value, const Where& where, std::string_view expected) {
    const char c = reader_.peek();
    if (c != '-' && (c < '0' || c > '9')) return wrongType(where, expected);
    return reader_.readNumber(value);
  }

  bool integer(std::int64_t& value, const Where& where) {
    json::Number n;
    if (!number(n, where, "an integer")) return false;
    if (!n.integral) return fail(where, "expected an integer, without fraction or exponent");
    if (n.digits <= 18) {
      const auto magnitude = static_cast<std::int64_t>(n.significand);
      value = n.negative ? -magnitude : magnitude;
      return true;
    }
    const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (result.ec != std::errc()) return fail(where, "expected an integer that fits in 64 bits");
    return true;
  }

  bool instant(Instant& value, const Where& where) {
    json::Number n;
    if (!number(n, where, "a number")) return false;
    double seconds = 0.0;
    if (!json::toDouble(n, seconds)) return fail(where, "expected a number that fits in a double");
    value = Instant::fromReference(seconds);
    return true;
  }

  bool string(std::string& value, const Where& where) {
    if (reader_.peek() != '"') return wrongType(where, "a string");
    std::string_view text;
    if (!reader_.readString(text)) return false;
    value.assign(text);
    return true;
  }

  bool uuid(Uuid& value, const Where& where) {
    if (reader_.peek() != '"') return wrongType(where, "a UUID text");
    // The usual text is parsed where it stands: 36 characters that parse as an id hold no
    // quote, escape or byte beyond ASCII, so the string is exactly them.
    if (const std::string_view rest = reader_.rest(); rest.size() >= 38 && rest[37] == '"') {
      if (const auto parsed = Uuid::parse(rest.substr(1, 36))) {
        reader_.moveTo(rest.data() + 38);
        value = *parsed;
        return true;
      }
    }
    std::string_view text;
    if (!reader_.readString(text)) return false;
    const auto parsed = Uuid::parse(text);
    if (!parsed) return fail(where, "expected a UUID text");
    value = *parsed;
    return true;
  }

  bool rule(ResetRule& value, const Where& where) {
    static constexpr std::string_view expected =
        "expected one of \"rolling\", \"day\", \"month\", \"subscriptionMonth\", "
        "\"anniversary\"";
    if (reader_.peek() != '"') return wrongType(where, expected.substr(9));
    std::string_view text;
    if (!reader_.readString(text)) return false;
    const auto parsed = resetRuleFromRaw(text);
    if (!parsed) return fail(where, std::string(expected));
    value = *parsed;
    return true;
  }

  bool missing(const Where& where, std::string_view key) {
    return fail(where, "missing member \"" + std::string(key) + "\"");
  }

  bool fail(const Where& where, const std::string& problem) {
    if (fault_.empty()) fault_ = where.text() + ": " + problem;
    return false;
  }

  void progress() {
    if (!release_) return;
    const char* at = reader_.position();
    if (at - released_ < kReleaseStep) return;
    reader_.forget(at);
    release_(at);
    released_ = at;
  }

  static constexpr std::ptrdiff_t kReleaseStep = 8 << 20;

  json::Reader reader_;
  std::string fault_;
  std::function<void(const char*)> release_;
  const char* released_;
};

// ---- Files ------------------------------------------------------------------------------

// The file system's reason, worded for the library where the system's own words mislead.
std::string reasonText(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return "the name is too long for the file system";
    default:
      return std::generic_category().message(error);
  }
}

FileError fileError(std::string_view what, const std::filesystem::path& path, int error) {
  return FileError{
      .description = std::string(what) + " " + path.string() + ": " + reasonText(error),
      .cause = std::error_code(error, std::generic_category())};
}

// "812 bytes", "4.0 KiB", "193.2 MiB", "3.0 GiB".
std::string sizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// What stands at a path that is no regular file, in the words a user knows.
std::string_view kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

FileError notAFileError(const std::filesystem::path& path, mode_t mode) {
  const int code = S_ISDIR(mode) ? EISDIR : EINVAL;
  std::string kind(kindOf(mode));
  if (kind.starts_with("a ")) kind = "it is " + kind + ", not a library file";
  return FileError{.description = "Could not read " + path.string() + ": " + kind,
                   .cause = std::error_code(code, std::generic_category())};
}

FileError tooLargeError(const std::filesystem::path& path, std::uint64_t size) {
  return FileError{.description = "Could not read " + path.string() + ": the file is " +
                                  sizeText(size) + ", more than a pool library can be (" +
                                  sizeText(kMaxLibraryBytes) + ")",
                   .cause = std::make_error_code(std::errc::file_too_large)};
}

FileError memoryError(const std::filesystem::path& path, std::uint64_t size) {
  return FileError{.description = "Could not read " + path.string() +
                                  ": not enough memory to read the library (" + sizeText(size) +
                                  ")",
                   .cause = std::make_error_code(std::errc::not_enough_memory)};
}

// The library is private: a new file is readable by its owner only, and so is every folder
// made for it, whatever the umask.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

// Creates `folder` and the missing folders above it, each 0700, and lists the ones it made,
// outermost first. Existing folders are left as their owner set them.
std::expected<std::vector<std::filesystem::path>, FileError> createFolders(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path each = folder;
  for (;;) {
    struct stat info {};
    if (::stat(each.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode))
        return std::unexpected(fileError("Could not create the folder", each, ENOTDIR));
      break;
    }
    if (errno != ENOENT)
      return std::unexpected(fileError("Could not create the folder", each, errno));
    missing.push_back(each);
    if (!each.has_relative_path()) break;
    each = each.parent_path();
  }
  std::vector<std::filesystem::path> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kNewFolderMode) == 0) {
      // mkdir applies the umask, which may have taken the owner's own bits.
      ::chmod(it->c_str(), kNewFolderMode);
      created.push_back(*it);
    } else if (errno != EEXIST) {  // another writer may have made it meanwhile
      const int error = errno;
      for (auto made = created.rbegin(); made != created.rend(); ++made) ::rmdir(made->c_str());
      return std::unexpected(fileError("Could not create the folder", *it, error));
    }
  }
  return created;
}

// The mode the saved file gets: the existing file's without write permission for others, or
// 0600 for a new one. A file that
// its owner made read-only, or that this user may not write, is refused rather than
// replaced: the rename would succeed, since it needs only the folder's permission.
std::expected<mode_t, FileError> modeToSave(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return kNewFileMode;
    return std::unexpected(fileError("Could not write", target, errno));
  }
  const bool ownerReadOnly = info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0;
  if (ownerReadOnly || (::access(target.c_str(), W_OK) != 0 && errno == EACCES)) {
    return std::unexpected(
        FileError{.description = "Could not write " + target.string() +
                                 ": the file is read-only; make it writable to save changes",
                  .cause = std::make_error_code(std::errc::permission_denied)});
  }
  // Another user's file is replaced by one of this user's own, private as a new one; the
  // library is never left writable by others, whatever mode it came with.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return kNewFileMode;
  return info.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH};
}

// Opens a new file beside `target` with a name nobody else holds, readable by its owner only.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(arc4random()) << 32) | arc4random();
    temporary = target;
    temporary.replace_filename(detail::temporaryName(target.filename().string(), bits));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A file descriptor, closed when it goes.
struct OpenFile {
  explicit OpenFile(int opened) : fd(opened) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

// Memory for a whole file. Large files get their own mapping with huge pages allowed: faulting
// in tens of megabytes page by page costs more than reading them.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t size) { allocate(size); }
  ~ReadBuffer() { release(); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Gives the whole pages before `upTo` back to the system: the decoder is done with them.
  // They read as zeros afterwards.
  void releaseBefore(const char* upTo) {
    if (!mapped_) return;
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = static_cast<std::size_t>(upTo - data_) / page * page;
    if (end <= released_) return;
    ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

  // Doubles the size, keeping the first `used` bytes.
  bool grow(std::size_t used) {
    char* const old = data_;
    const std::size_t oldSize = size_;
    const bool oldMapped = mapped_;
    if (!allocate(oldSize * 2)) {
      data_ = old;
      size_ = oldSize;
      mapped_ = oldMapped;
      return false;
    }
    std::memcpy(data_, old, used);
    if (oldMapped) {
      ::munmap(old, oldSize);
    } else {
      std::free(old);
    }
    return true;
  }

 private:
  static constexpr std::size_t kMapAbove = 4 << 20;

  bool allocate(std::size_t size) {
    size_ = size;
    mapped_ = size > kMapAbove;
    if (mapped_) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) {
        data_ = nullptr;
        return false;
      }
      ::madvise(p, size, MADV_HUGEPAGE);
      data_ = static_cast<char*>(p);
    } else {
      data_ = static_cast<char*>(std::malloc(size));
    }
    return data_ != nullptr;
  }

  void release() {
    if (data_ == nullptr) return;
    if (mapped_) {
      ::munmap(data_, size_);
    } else {
      std::free(data_);
    }
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::size_t released_ = 0;
};

#ifdef F_SETLEASE
// A process's first library of a few megabytes at most, read in place from the system's
// cache: for a command that a status bar starts, the new pages of a copy cost more than
// decoding them does. Later loads copy into memory that earlier ones warmed, which costs less
// than mapping again. A read lease
// holds off anyone who opens the file to write it (and so could cut it short under the
// mapping) until the text is let go; a writer that has it open already, a file system without
// leases or pages the cache cannot hold all leave the copy to ReadBuffer.
class MappedText {
 public:
  static constexpr std::size_t kMaxSize = 4 << 20;

  static std::unique_ptr<MappedText> open(int fd, std::size_t size) {
    if (size == 0 || size > kMaxSize) return nullptr;
    // The lease's break is told by a signal; this one is ignored unless someone handles it,
    // where the default one would end the process.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return nullptr;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return nullptr;
    auto text = std::unique_ptr<MappedText>(new MappedText(fd));
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    text->data_ = static_cast<const char*>(p);
    text->size_ = size;
    // A page the cache could not fill (a read error) would fault later: read those by copy.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    if (::mincore(p, size, resident.data()) != 0) return nullptr;
    for (const unsigned char r : resident) {
      if ((r & 1) == 0) return nullptr;
    }
    return text;
  }

  ~MappedText() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  }
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;

  std::string_view text() const { return {data_, size_}; }

 private:
  explicit MappedText(int fd) : fd_(fd) {}

  int fd_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};
#endif

}  // namespace

std::string encode(const PoolBook& book) {
  Encoder encoder;
  encoder.book(book);
  return std::move(encoder.out);
}

namespace {

std::expected<PoolBook, FileError> decodeReleasing(std::string_view document,
                                                   std::function<void(const char*)> release) {
  PoolBook book;
  {
    Decoder decoder(document, std::move(release));
    if (!decoder.book(book)) return std::unexpected(FileError{.description = decoder.message()});
  }

  const auto versionError = [](std::optional<Uuid> repeated = std::nullopt) {
    return std::unexpected(FileError{.description = std::string(message(PoolError::version)),
                                     .poolError = PoolError::version,
                                     .repeatedPoolID = repeated});
  };
  if (book.version != kLibraryVersion) return versionError();
  std::vector<Uuid> ids;
  ids.reserve(book.pools.size());
  for (const Pool& pool : book.pools) ids.push_back(pool.id);
  std::sort(ids.begin(), ids.end());
  if (auto repeated = std::adjacent_find(ids.begin(), ids.end()); repeated != ids.end())
    return versionError(*repeated);

  for (const Pool& pool : book.pools) {
    if (auto valid = pool.validate(); !valid) {
      return std::unexpected(FileError{.description = std::string(message(valid.error())),
                                       .poolError = valid.error()});
    }
  }
  return book;
}

}  // namespace

std::expected<PoolBook, FileError> decode(std::string_view document) {
  return decodeReleasing(document, {});
}

std::expected<PoolBook, FileError> decodeStructure(std::string_view document) {
  PoolBook book;
  Decoder decoder(document);
  if (!decoder.book(book)) return std::unexpected(FileError{.description = decoder.message()});
  return book;
}

namespace {

// Writes a new file beside `location` as described at `PoolBook::save`, without putting it
// in place; `write` fills it and gives its error, if any. Gives the new file's path.
template <typename Write>
std::expected<std::filesystem::path, FileError> writeBeside(const std::filesystem::path& location,
                                                            Write&& write) {
  const std::filesystem::path target = std::filesystem::absolute(location);
  const std::filesystem::path folder = target.parent_path();
  if (auto created = createFolders(folder); !created) return std::unexpected(created.error());
  const auto mode = modeToSave(target);
  if (!mode) return std::unexpected(mode.error());

  std::filesystem::path temporary;
  const int fd = createTemporary(target, temporary);
  if (fd < 0) return std::unexpected(fileError("Could not write", target, errno));
  const auto abandon = [&](FileError error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  if (std::optional<FileError> failed = write(fd, target)) return abandon(std::move(*failed));
  // Set explicitly: the mode given to open passed through the umask.
  if (::fchmod(fd, *mode) != 0) return abandon(fileError("Could not write", target, errno));
  if (::fsync(fd) != 0) return abandon(fileError("Could not write", target, errno));
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fileError("Could not write", target, error));
  }
  return temporary;
}

// Replaces `location` as described at `PoolBook::save`; `write` fills the temporary file and
// gives its error, if any.
template <typename Write>
std::expected<void, FileError> replaceFile(const std::filesystem::path& location, Write&& write) {
  const std::filesystem::path target = std::filesystem::absolute(location);
  auto written = writeBeside(location, std::forward<Write>(write));
  if (!written) return std::unexpected(std::move(written.error()));
  const std::filesystem::path& temporary = *written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fileError("Could not replace", target, error));
  }
  // The new file is in place and readable; syncing the folder makes the rename survive a
  // crash. A failure here cannot be undone, so it is not reported as a failed save.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

namespace {

// At least how many bytes the book's document takes: every entry holds at least
// {"at":0,"id":"<36 characters>","units":0} and a comma.
std::uint64_t shortestDocument(const PoolBook& book) {
  std::uint64_t entries = 0;
  for (const Pool& pool : book.pools) entries += pool.uses.size();
  return entries * kShortestEntryBytes;
}

FileError tooLargeToSave(const std::filesystem::path& location, std::uint64_t size) {
  return FileError{.description = "Could not save " + location.string() +
                                  ": the library would be " + sizeText(size) +
                                  ", more than a pool library can be (" +
                                  sizeText(kMaxLibraryBytes) + ")",
                   .cause = std::make_error_code(std::errc::file_too_large)};
}

// A book surely too large is refused before a byte is written, with its size counted alone.
std::optional<FileError> surelyTooLarge(const PoolBook& book,
                                        const std::filesystem::path& location) {
  if (shortestDocument(book) <= kMaxLibraryBytes) return std::nullopt;
  try {
    Encoder measure = Encoder::measuring();
    measure.book(book);
    return tooLargeToSave(location, measure.size());
  } catch (const std::bad_alloc&) {
    return tooLargeToSave(location, shortestDocument(book));
  }
}

// Fills a save's temporary file with the book.
auto bookWriter(const PoolBook& book) {
  return [&book](int fd, const std::filesystem::path& target) -> std::optional<FileError> {
    Encoder encoder(fd);
    try {
      encoder.book(book);
    } catch (const std::bad_alloc&) {
      return FileError{.description = "Could not write " + target.string() + ": not enough memory",
                       .cause = std::make_error_code(std::errc::not_enough_memory)};
    }
    if (encoder.tooLarge()) return tooLargeToSave(target, encoder.size());
    if (!encoder.fault.empty()) {
      return FileError{.description = "Could not write " + target.string() + ": " + encoder.fault};
    }
    if (encoder.writeError != 0) return fileError("Could not write", target, encoder.writeError);
    return std::nullopt;
  };
}

}  // namespace

// A library that would not load again is never written: every writer saves through here.
std::expected<void, FileError> PoolBook::save(const std::filesystem::path& location) const {
  if (auto refused = surelyTooLarge(*this, location)) return std::unexpected(std::move(*refused));
  return replaceFile(location, bookWriter(*this));
}

std::expected<std::filesystem::path, FileError> saveBeside(const PoolBook& book,
                                                           const std::filesystem::path& location) {
  if (auto refused = surelyTooLarge(book, location)) return std::unexpected(std::move(*refused));
  return writeBeside(location, bookWriter(book));
}

std::expected<void, FileError> saveFile(const std::filesystem::path& location,
                                        std::string_view bytes) {
  return replaceFile(location,
                     [&](int fd, const std::filesystem::path& target) -> std::optional<FileError> {
                       std::string_view rest = bytes;
                       while (!rest.empty()) {
                         const ssize_t n = ::write(fd, rest.data(), rest.size());
                         if (n < 0) {
                           if (errno == EINTR) continue;
                           return fileError("Could not write", target, errno);
                         }
                         rest.remove_prefix(static_cast<std::size_t>(n));
                       }
                       return std::nullopt;
                     });
}

std::expected<std::vector<std::filesystem::path>, FileError> createPrivateFolders(
    const std::filesystem::path& folder) {
  return createFolders(std::filesystem::absolute(folder));
}

std::expected<PoolBook, FileError> PoolBook::load(const std::filesystem::path& location) {
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat info {};
  if (::stat(location.c_str(), &info) != 0)
    return std::unexpected(fileError("Could not read", location, errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(notAFileError(location, info.st_mode));
  // Never blocks, whatever stands at the path by the time it is opened.
  const OpenFile file(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return std::unexpected(fileError("Could not read", location, errno));
  if (::fstat(file.fd, &info) != 0)
    return std::unexpected(fileError("Could not read", location, errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(notAFileError(location, info.st_mode));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxLibraryBytes) return std::unexpected(tooLargeError(location, size));

  try {
#ifdef F_SETLEASE
    static std::atomic<bool> loadedBefore{false};
    if (!loadedBefore.exchange(true)) {
      if (const auto mapped = MappedText::open(file.fd, static_cast<std::size_t>(size)))
        return decodeReleasing(mapped->text(), {});
    }
#endif
    // One byte more than the size, so that a file that grew meanwhile shows at once.
    ReadBuffer buffer(static_cast<std::size_t>(size) + 1);
    if (buffer.data() == nullptr) return std::unexpected(memoryError(location, size));
    std::size_t length = 0;
    for (;;) {
      if (length == buffer.size()) {  // the file grew while it was read
        if (length > kMaxLibraryBytes) return std::unexpected(tooLargeError(location, length));
        if (!buffer.grow(length)) return std::unexpected(memoryError(location, length));
      }
      const ssize_t n = ::read(file.fd, buffer.data() + length, buffer.size() - length);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fileError("Could not read", location, errno));
      }
      length += static_cast<std::size_t>(n);
    }
    if (length > kMaxLibraryBytes) return std::unexpected(tooLargeError(location, length));
    // The text is let go as the book grows: the peak stays near the file's size.
    return decodeReleasing(std::string_view(buffer.data(), length),
                           [&buffer](const char* upTo) { buffer.releaseBefore(upTo); });
  } catch (const std::bad_alloc&) {
    // Whatever was decoded so far is gone by now.
    return std::unexpected(memoryError(location, size));
  }
}

}  // namespace quorvel
