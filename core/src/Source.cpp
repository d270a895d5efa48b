// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Source.h"

#include <date/date.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "JsonReader.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel {

namespace {

// Text from outside, cut short and made one printable line for a message.
std::string shown(std::string_view text) {
  // Only the first 40 bytes are kept, and a longer text gets an ellipsis, so a long or runaway
  // output cannot swamp a message.
  constexpr std::size_t kShown = 40;
  std::string out;
  for (const char c : text.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, tab and newline among them, become spaces, so the message stays on one line;
    // bytes from 0x80 up pass through unchanged.
    out += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  if (text.size() > kShown) out += "\u2026";
  return out;
}

// Strips spaces, tabs, newlines and carriage returns from the two ends only; blanks inside stay,
// so " 4 2 " gives "4 2".
std::string_view trimmedBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits a dotted path at every dot and keeps empty pieces: "a.b" gives a and b, "a..b" gives a,
// an empty name and b, and an empty path gives one empty name. validMemberPath relies on those
// empty pieces to refuse such paths.
std::vector<std::string_view> memberNames(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    // For the last piece dot is npos, and npos as a length takes the rest of the path.
    names.push_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return names;
    start = dot + 1;
  }
}

// Reads exactly count decimal digits starting at at, with no sign allowed. Text that is too short,
// or any byte that is not a digit, gives nullopt; digits("2025-03", 0, 4) gives 2025.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "2025-03-05T15:07:00Z", "2025-03-05T10:07:00.25-05:00": a date and time with its offset.
std::optional<Instant> readOffsetDateTime(std::string_view text) {
  // Each field sits at a fixed offset, so the date and time must be zero-padded. The read at 17
  // only succeeds when the text has at least 19 characters; the || chain stops before the
  // separator checks otherwise, which keeps them in range.
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  // A seconds value of 60 is refused, so leap seconds are not taken. Month and day are left to the
  // calendar check below.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' || *year < 1 ||
      *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{*year}, date::month(static_cast<unsigned>(*month)),
                                 date::day(static_cast<unsigned>(*day))};
  // ok() refuses a month outside 1 to 12 and a day the month lacks, so 2025-02-29 fails.
  if (!ymd.ok()) return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  // An optional fraction: the '.' must be followed by at least one digit. from_chars reads the dot
  // and its digits together, so ".25" gives 0.25.
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = at++;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start + 1) return std::nullopt;
    std::from_chars(text.data() + start, text.data() + at, fraction);
  }
  int offset = 0;
  // After the seconds and any fraction only the zone may remain: a lone Z, or a sign, two hour
  // digits, a colon and two minute digits, and nothing more.
  const std::string_view zone = text.substr(std::min(at, text.size()));
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    const auto hours = digits(zone, 1, 2);
    const auto minutes = digits(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !hours ||
        !minutes || *hours > 23 || *minutes > 59) {
      return std::nullopt;
    }
    // -05:00 gives an offset of -18000, and subtracting it adds five hours, so 10:07 local lands
    // on 15:07 UTC.
    offset = (zone[0] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
  }
  // Days since the Unix epoch for the civil date; 1970-01-01 gives 0.
  const auto days = date::sys_days(ymd).time_since_epoch().count();
  // For "2025-03-05T10:07:00.25-05:00": the time of day is 36420 s, minus -18000 makes 54420, plus
  // 0.25, added to the day's start.
  const double unix = static_cast<double>(days) * 86400.0 + *hour * 3600 + *minute * 60 + *second -
                      offset + fraction;
  return Instant::fromUnix(unix);
}

// Follows a member path through one JSON document with the reader's streaming calls, without
// building a tree. The reader only moves forward, so each name is looked up from where the
// previous one left it.
class MemberReader {
 public:
  explicit MemberReader(std::string_view text) : reader_(text) {}

  // Finds `names` in the document and reads the whole number there.
  std::expected<std::int64_t, std::string> count(const std::vector<std::string_view>& names,
                                                 std::string_view path) {
    // reached is the path walked so far, so a miss is reported at the first name that fails, for
    // example "data.total" when data exists but total does not.
    std::string reached;
    for (const std::string_view name : names) {
      if (!reached.empty()) reached += '.';
      reached += name;
      const char c = reader_.peek();
      bool found = false;
      // In an object, members before the wanted key are skipped, and the first member with that
      // key is taken. The reader is left at its value for the next name or for the number read
      // below.
      if (c == '{') {
        if (!reader_.enter()) return std::unexpected(invalid());
        bool first = true;
        std::string_view key;
        for (;;) {
          const auto step = reader_.nextMember(first, key);
          if (step == json::Reader::Step::error) return std::unexpected(invalid());
          if (step == json::Reader::Step::done) break;
          if (key == name) {
            found = true;
            break;
          }
          if (!reader_.skipValue()) return std::unexpected(invalid());
        }
      } else if (c == '[' && readWholeNumber(name) && name.front() != '+' && name.front() != '-') {
        if (!reader_.enter()) return std::unexpected(invalid());
        const std::int64_t index = *readWholeNumber(name);
        bool first = true;
        // Counts elements up to the index; an array with no more than index elements ends with
        // found still false.
        for (std::int64_t i = 0;; ++i) {
          const auto step = reader_.nextElement(first);
          if (step == json::Reader::Step::error) return std::unexpected(invalid());
          if (step == json::Reader::Step::done) break;
          if (i == index) {
            found = true;
            break;
          }
          if (!reader_.skipValue()) return std::unexpected(invalid());
        }
      } else if (!json::Reader::opensValue(c)) {
        return std::unexpected(invalid());
      }
      if (!found) return std::unexpected("has no member \"" + shown(reached) + "\"");
    }
    // Only a JSON number passes; a string such as "42" at the path is refused here.
    const char c = reader_.peek();
    if (c != '-' && (c < '0' || c > '9'))
      return std::unexpected("has no whole number at \"" + shown(path) + "\"");
    std::string_view text;
    bool integral = false;
    if (!reader_.readNumber(text, integral)) return std::unexpected(invalid());
    std::int64_t value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must be one the reader reports as integral and must fit in 64 bits, using its
    // whole text; otherwise the message shows the value found.
    if (!integral || read.ec != std::errc() || read.ptr != text.data() + text.size())
      return std::unexpected("has " + shown(text) + " at \"" + shown(path) +
                             "\", not a whole number");
    return value;
  }

 private:
  // Wraps the reader's own error text, if it has one, in the message.
  std::string invalid() const {
    return "printed no valid JSON (" + (reader_.error().empty() ? "" : reader_.error()) + ")";
  }

  json::Reader reader_;
};

}  // namespace

// Names a source by the last path component of its file, or of argv[0] for a command:
// "/usr/local/bin/left" gives "left". A path with no slash is returned whole, and an empty argv
// gives an empty name.
std::string sourceName(const SourceSetting& setting) {
  const std::string_view path =
      setting.kind == SourceSetting::Kind::file
          ? std::string_view(setting.file)
          : (setting.argv.empty() ? std::string_view() : std::string_view(setting.argv[0]));
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A path is valid when it is non-empty and no piece between dots is empty, so "a.b" passes while
// ".a", "a." and "a..b" do not.
bool validMemberPath(std::string_view path) {
  if (path.empty()) return false;
  return std::ranges::none_of(memberNames(path),
                              [](std::string_view name) { return name.empty(); });
}

// With no member path the whole trimmed output must be one whole number, so " 42\n" gives 42. With
// a path the output is read as JSON and followed to that member.
std::expected<std::int64_t, std::string> readUnitsLeft(std::string_view output,
                                                       std::string_view member) {
  const std::string_view text = trimmedBlanks(output);
  if (member.empty()) {
    if (text.empty()) return std::unexpected(std::string("printed nothing"));
    const auto value = readWholeNumber(text);
    if (!value) return std::unexpected("printed \"" + shown(text) + "\", not a whole number");
    return *value;
  }
  if (text.empty()) return std::unexpected(std::string("printed nothing"));
  return MemberReader(text).count(memberNames(member), member);
}

// Reads one line as a JSON object that has id, at and units. Other members are checked as JSON and
// dropped, and a member given twice is read again.
std::expected<SourceUse, std::string> readSourceUse(std::string_view line) {
  json::Reader reader(trimmedBlanks(line));
  if (reader.peek() != '{' || !reader.enter())
    return std::unexpected(std::string("not a JSON object"));
  std::optional<std::string> id;
  std::optional<Instant> at;
  std::optional<std::int64_t> units;
  std::string fault;
  // The callback returns false to stop reading. fault is set only for a value of the wrong kind,
  // so a false with no fault means the JSON itself was bad.
  const bool read = reader.eachMember([&](std::string_view key) {
    const char c = reader.peek();
    const bool number = c == '-' || (c >= '0' && c <= '9');
    if (key == "id") {
      std::string_view text;
      bool integral = false;
      if (c == '"') {
        if (!reader.readString(text)) return false;
      } else if (!number || !reader.readNumber(text, integral) || !integral) {
        fault = "\"id\" is not a string or a whole number";
        return false;
      }
      if (text.empty()) {
        fault = "\"id\" is empty";
        return false;
      }
      id = std::string(text);
      return true;
    }
    if (key == "at") {
      std::string_view text;
      bool integral = false;
      // at takes either a date and time with its offset, read by readOffsetDateTime, or Unix
      // seconds as any finite number, fractions allowed, such as 1741187220.5.
      if (c == '"' && reader.readString(text)) {
        at = readOffsetDateTime(text);
      } else if (number && reader.readNumber(text, integral)) {
        double seconds = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (result.ec == std::errc() && std::isfinite(seconds)) at = Instant::fromUnix(seconds);
      }
      if (!at) fault = "\"at\" is not Unix seconds or a date and time with its offset";
      return at.has_value();
    }
    if (key == "units") {
      std::string_view text;
      bool integral = false;
      if (number && reader.readNumber(text, integral) && integral) units = readWholeNumber(text);
      // units must be integral and within 1 to kMaxUnits, so 0, negative values and 2.5 are all
      // refused.
      if (!units || *units < 1 || *units > kMaxUnits) {
        fault = "\"units\" is not a whole number from 1 to 10,000,000";
        return false;
      }
      return true;
    }
    return reader.skipValue();
  });
  if (!read) return std::unexpected(fault.empty() ? std::string("not valid JSON") : fault);
  // Anything left after the closing brace, even a second object, makes the line invalid.
  if (!reader.atEnd()) return std::unexpected(std::string("text after the object"));
  // All three members are required; the first missing one, in this order, is reported.
  if (!id) return std::unexpected(std::string("no \"id\""));
  if (!at) return std::unexpected(std::string("no \"at\""));
  if (!units) return std::unexpected(std::string("no \"units\""));
  return SourceUse{.id = std::move(*id), .at = *at, .units = *units};
}

// Derives the use's id from the pool's id and the source's id text. The same pair yields the same
// id on every import and on every machine, and importUses relies on that to spot uses the pool
// already holds.
Uuid importedUseID(const Uuid& pool, std::string_view id) {
  // A name-based id (SHA-1, version 5) in the pool's own space.
  uuid_t space;
  std::memcpy(space, pool.bytes().data(), sizeof space);
  uuid_t raw;
  uuid_generate_sha1(raw, space, id.data(), id.size());
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), raw, bytes.size());
  return Uuid(bytes);
}

// Steps run in order: an unknown pool or a negative reading is an error. A reading equal to
// lastReading is marked repeated before any balance check. One above the remaining balance at at
// is marked higher. Neither of those changes the book, and anything else goes to setUnitsLeft.
// With remaining 30 and lastReading 30: 30 is repeated. With lastReading 40 instead: 35 is higher
// and 25 is passed on.
std::expected<ReadingApplied, LeftError> applyReading(PoolBook& book, const Uuid& poolID,
                                                      std::int64_t left, Instant at,
                                                      const SourceState& state) {
  const Pool* pool = book.find(poolID);
  if (pool == nullptr) return std::unexpected(LeftError::unknown);
  if (left < 0) return std::unexpected(LeftError::negative);
  ReadingApplied applied{.remaining = pool->balance(at).remaining};
  if (state.lastReading == left) {
    applied.repeated = true;
    return applied;
  }
  if (left > applied.remaining) {
    applied.higher = true;
    return applied;
  }
  auto set = book.setUnitsLeft(poolID, left, at);
  if (!set) return std::unexpected(set.error());
  applied.use = *set;
  return applied;
}

// Ids imported in earlier runs, and ids repeated within this batch, are skipped. Every other id is
// listed in newIDs, even when the pool already holds its derived id.
std::expected<UsesImported, PoolError> importUses(PoolBook& book, const Uuid& poolID,
                                                  const std::vector<SourceUse>& uses,
                                                  const SourceState& state) {
  if (book.find(poolID) == nullptr) return std::unexpected(PoolError::unknown);
  UsesImported imported;
  std::set<std::string> seen;
  for (const SourceUse& use : uses) {
    if (state.imported.contains(use.id) || !seen.insert(use.id).second) continue;
    imported.newIDs.push_back(use.id);
    // The pool reference is taken again on each pass rather than held across restoreUse calls.
    Pool& pool = *book.find(poolID);
    const Uuid id = importedUseID(poolID, use.id);
    // A derived id the pool already holds means this use is already there, from this machine or
    // another, and it is not added twice.
    if (std::ranges::any_of(pool.uses, [&](const Use& each) { return each.id == id; })) continue;
    // The checks `record` makes, then the entry under the id every machine gives it.
    std::optional<PoolError> refusal;
    // Refusals are reported per id and the loop goes on. Units out of range, a time that is not
    // finite, or a time before activation under a rule that uses activation are refused before
    // restoreUse is called.
    if (use.units < 1 || use.units > kMaxUnits || !use.at.isFinite()) refusal = PoolError::usage;
    if (!refusal && usesActivation(pool.rule) && use.at < pool.activated)
      refusal = PoolError::early;
    if (!refusal) {
      if (auto restored = book.restoreUse(poolID, Use{.id = id, .at = use.at, .units = use.units});
          !restored)
        refusal = restored.error();
    }
    if (refusal) {
      imported.refused.push_back("id \"" + shown(use.id) + "\": " + std::string(message(*refusal)));
      continue;
    }
    imported.added.push_back(id);
  }
  return imported;
}

}  // namespace quorvel
