// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting and importing the history of entries.

#include "quorvel/core/History.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "LocalTime.h"
#include "quorvel/core/LibraryFile.h"

namespace quorvel {
namespace {

bool selected(const Use& use, const HistoryFilter& filter) {
  return (!filter.since || use.at >= *filter.since) && (!filter.until || use.at < *filter.until);
}

// ---- CSV writing ----

// What a spreadsheet takes for the start of a formula in a cell it opens.
bool startsFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A cell that would open as a formula is written after an apostrophe, which spreadsheets show
// as text. A cell that starts with an apostrophe which reading would take off gets one more,
// so every cell reads back as it was (see cellText).
bool needsGuard(std::string_view field) {
  if (field.empty()) return false;
  if (startsFormula(field[0])) return true;
  return field[0] == '\'' && field.size() > 1 && (startsFormula(field[1]) || field[1] == '\'');
}

// A cell as it was before the export guarded it: "'=A1" → "=A1", "''x" → "'x", "'Tis" stays.
std::string cellText(std::string field) {
  if (field.size() > 1 && field[0] == '\'' && (startsFormula(field[1]) || field[1] == '\''))
    field.erase(0, 1);
  return field;
}

void appendField(std::string& out, std::string_view field) {
  const std::string_view guard = needsGuard(field) ? "'" : "";
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += guard;
    out += field;
    return;
  }
  out += '"';
  out += guard;
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// "2026-12-17T08:30:05" from whole local or UTC seconds.
template <typename Clock>
std::string civilText(std::chrono::time_point<Clock, std::chrono::seconds> t) {
  const auto day = date::floor<date::days>(t);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::seconds> time{t - day};
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return buffer;
}

// The digits of 1 - 0.`fraction`, as many as it has: "25" → "75", "0001" → "9999". The
// last digit is not 0, so it takes the borrow without a carry.
std::string complementDigits(std::string_view fraction) {
  std::string complement(fraction);
  for (char& digit : complement) digit = char('9' - (digit - '0'));
  complement.back() = char(complement.back() + 1);
  return complement;
}

// The whole second and the fewest digits after it that read back (see readInstant) to the
// identical double: those of the shortest decimal of the file's number, which differs from
// the instant's second by a whole number of seconds.
std::string utcText(Instant at) {
  const detail::SysSeconds whole = detail::floorSeconds(at);
  std::string text = civilText(whole);
  const double reference = at.reference();
  if (reference != std::floor(reference) && std::isfinite(reference)) {
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, reference, std::chars_format::fixed);
    std::string_view digits(buffer, written.ptr);
    digits = digits.substr(digits.find('.') + 1);
    digits = digits.substr(0, digits.find_last_not_of('0') + 1);
    text += '.';
    text += reference < 0 ? complementDigits(digits) : std::string(digits);
  }
  return text + "Z";
}

std::string localText(Instant at, std::string_view zoneID) {
  const detail::SysSeconds whole = detail::floorSeconds(at);
  std::chrono::seconds offset{0};
  try {
    offset = detail::offsetAt(detail::zoneFor(zoneID), whole);
  } catch (const std::exception&) {
  }
  std::string text = civilText(detail::LocalSeconds{whole.time_since_epoch() + offset});
  const long long total = std::llabs(offset.count());
  char zone[32];
  if (total % 60 == 0) {
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset.count() < 0 ? '-' : '+',
                  total / 3600, total / 60 % 60);
  } else {
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld:%02lld", offset.count() < 0 ? '-' : '+',
                  total / 3600, total / 60 % 60, total % 60);
  }
  return text + zone;
}

constexpr std::string_view kColumns[] = {"pool_id",    "pool_name", "entry_id", "at",
                                         "local_time", "zone",      "units"};

// ---- CSV reading ----

std::string lineError(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// "8,521,760"
std::string groupedDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// Splits RFC 4180 records, accepting LF as well as CRLF line ends, from text that may stop
// in the middle of a record while more is to come.
class CsvReader {
 public:
  enum class Step { record, more, error };

  // Reads on from where the last record ended, in `text` (the same text, perhaps with more
  // after it, and less before it: `dropped` bytes were let go from its start since).
  // `last` says that nothing follows: then the end of the text ends a record.
  Step next(std::string_view text, bool last, std::vector<std::string>& fields,
            std::string& error) {
    text_ = text;
    const std::size_t start = pos_;
    const std::size_t startLine = line_;
    recordLine_ = line_;
    quotedDone_ = false;
    fields.assign(1, std::string());
    const auto more = [&] {
      pos_ = start;
      line_ = startLine;
      return Step::more;
    };
    for (;;) {
      if (pos_ >= text_.size()) return last ? Step::record : more();
      const char c = text_[pos_];
      if (c == '"' && fields.back().empty() && !quotedDone_) {
        switch (readQuoted(fields.back(), last, error)) {
          case Step::record:
            break;
          case Step::more:
            return more();
          case Step::error:
            return Step::error;
        }
        quotedDone_ = true;
        continue;
      }
      if (c == '\r' && pos_ + 1 >= text_.size() && !last) return more();
      ++pos_;
      if (c == ',') {
        fields.emplace_back();
        quotedDone_ = false;
      } else if (c == '\n' || (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n')) {
        if (c == '\r') ++pos_;
        ++line_;
        return Step::record;
      } else if (quotedDone_) {
        error = lineError(line_, "text after a closing quote");
        return Step::error;
      } else if (c == '"') {
        error = lineError(line_, "a quote inside a field that is not quoted");
        return Step::error;
      } else {
        fields.back() += c;
      }
    }
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  std::size_t line() const { return recordLine_; }
  // Where the next record starts in the text last given.
  std::size_t position() const { return pos_; }
  // The text before position() was let go.
  void dropRead() { pos_ = 0; }

 private:
  Step readQuoted(std::string& field, bool last, std::string& error) {
    const std::size_t opened = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        if (!last) return Step::more;
        error = lineError(opened, "a quote is not closed");
        return Step::error;
      }
      const char c = text_[pos_++];
      if (c == '"') {
        if (pos_ >= text_.size() && !last) return Step::more;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        return Step::record;
      }
      if (c == '\n') ++line_;
      field += c;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 1;
  bool quotedDone_ = false;
};

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The exact decimal text of `whole` + 0.`fraction` (digits only), so that reading it rounds
// once: decimalText(-5, "25") == "-4.75".
std::string decimalText(long long whole, std::string_view fraction) {
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  if (fraction.empty()) return std::to_string(whole);
  if (whole >= 0) return std::to_string(whole) + "." + std::string(fraction);
  // -5 + 0.25 = -(4.75): one borrowed from the whole part, the fraction's complement.
  return "-" + std::to_string(-(whole + 1)) + "." + complementDigits(fraction);
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", as the export writes it and as people write
// it by hand; offsets as far as ±23:59, as a typed instant takes them. The fraction of any
// length is read with one rounding, to the double nearest the exact value written.
std::optional<Instant> readInstant(std::string_view text) {
  int y, mo, d, h, mi, s;
  if (!digitsAt(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digitsAt(text, 5, 2, mo) ||
      text[7] != '-' || !digitsAt(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') ||
      !digitsAt(text, 11, 2, h) || text[13] != ':' || !digitsAt(text, 14, 2, mi) ||
      text[16] != ':' || !digitsAt(text, 17, 2, s)) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  std::size_t pos = 19;
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == pos + 1) return std::nullopt;
    fraction = text.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  long long offset = 0;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digitsAt(zone, 1, 2, oh) || !digitsAt(zone, 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
  } else {
    return std::nullopt;
  }
  const auto unixSeconds = date::sys_days{ymd}.time_since_epoch().count() * 86400LL + h * 3600LL +
                           mi * 60LL + s - offset;
  const std::string exact =
      decimalText(unixSeconds - detail::kReferenceSinceUnix.count(), fraction);
  double reference = 0.0;
  std::from_chars(exact.data(), exact.data() + exact.size(), reference);
  return Instant::fromReference(reference);
}

constexpr std::string_view kCalendarRange = "a date in the years 0001 to 9999";

std::string inQuotes(const std::string& name) {
  return "\u201C" + name + "\u201D";
}

std::string entriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string member(std::size_t pool, std::optional<std::size_t> use = std::nullopt) {
  std::string text = "pools[" + std::to_string(pool) + "]";
  if (use) text += ".uses[" + std::to_string(*use) + "]";
  return text;
}

// Where an entry of `history` stands: its line in a CSV table, its member in JSON.
std::string whereEntry(const History& history, std::size_t pool, std::size_t use) {
  if (pool < history.lines.size() && use < history.lines[pool].size())
    return "line " + std::to_string(history.lines[pool][use]);
  return member(pool, use) + ".at";
}

// Two entries of one pool with the same id (ids that differ in letter case are the same):
// importing would keep the first and drop the other unseen. Names the pair whose later entry
// comes first in the text.
std::optional<std::string> repeatedEntry(const History& history) {
  std::optional<std::pair<std::size_t, std::size_t>> first;  // the pool, the two entries
  std::size_t firstPool = 0;
  for (std::size_t p = 0; p < history.book.pools.size(); ++p) {
    const std::vector<Use>& uses = history.book.pools[p].uses;
    std::vector<std::uint32_t> order(uses.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
      return uses[a].id != uses[b].id ? uses[a].id < uses[b].id : a < b;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (uses[order[k]].id != uses[order[k - 1]].id) continue;
      // Within a run of equal ids the earliest pair is its first two.
      if (k >= 2 && uses[order[k - 2]].id == uses[order[k]].id) continue;
      const auto later = static_cast<std::size_t>(order[k]);
      const bool csv = p < history.lines.size();
      const auto rank = [&](std::size_t pool, std::size_t use) {
        return csv ? history.lines[pool][use] : use;
      };
      if (!first || (firstPool == p ? later < first->second
                                    : csv && rank(p, later) < rank(firstPool, first->second))) {
        first = std::pair{static_cast<std::size_t>(order[k - 1]), later};
        firstPool = p;
      }
    }
    if (first && history.lines.empty()) break;  // JSON: the first pool with a pair
  }
  if (!first) return std::nullopt;
  const std::string id = history.book.pools[firstPool].uses[first->first].id.text();
  if (!history.lines.empty()) {
    return "lines " + std::to_string(history.lines[firstPool][first->first]) + " and " +
           std::to_string(history.lines[firstPool][first->second]) + ": the same entry_id " + id +
           " twice";
  }
  return member(firstPool, first->second) + ".id: the same entry as " +
         member(firstPool, first->first) + " (" + id + ")";
}

// The checks of a library's reading, each fault named where it stands: "pools[1].capacity:
// …" rather than the editor's sentence.
std::optional<std::string> jsonFault(const PoolBook& book) {
  if (book.version != kLibraryVersion) {
    return "version: this export is of version " + std::to_string(book.version) +
           "; this version of Quorvel reads version " + std::to_string(kLibraryVersion);
  }
  std::unordered_map<Uuid, std::size_t> seen;
  for (std::size_t p = 0; p < book.pools.size(); ++p) {
    const Pool& pool = book.pools[p];
    if (auto [it, added] = seen.emplace(pool.id, p); !added)
      return member(p) + ".id: the same pool as " + member(it->second) + " (" + pool.id.text() +
             ")";
    if (const auto field = invalidField(pool)) {
      switch (*field) {
        case PoolField::name:
          return member(p) + ".name: a pool needs a name of 1 to 80 characters";
        case PoolField::capacity:
          return member(p) + ".capacity: expected a whole number from 1 to 10,000,000";
        case PoolField::zone:
          return member(p) + ".zoneID: " + inQuotes(pool.zoneID) + " is not a known time zone";
        case PoolField::activation:
          break;
      }
    }
    if (!isWithinCalendar(pool.activated))
      return member(p) + ".activated: expected " + std::string(kCalendarRange);
    for (std::size_t u = 0; u < pool.uses.size(); ++u) {
      const Use& use = pool.uses[u];
      if (use.units < 1 || use.units > kMaxUnits)
        return member(p, u) + ".units: expected a whole number from 1 to 10,000,000";
      if (!isWithinCalendar(use.at))
        return member(p, u) + ".at: expected " + std::string(kCalendarRange);
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- Reading an export as it arrives ----

struct HistoryReader::State {
  enum class Form { unknown, csv, json };
  Form form = Form::unknown;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> size;  // of the whole text, when known
  std::string pending;  // JSON: the whole text; CSV: what follows the last whole record
  std::optional<FileError> failed;

  CsvReader reader;
  std::vector<std::string> fields;
  std::vector<std::string> header;
  std::unordered_map<std::string, std::size_t> column;
  History history;
  std::size_t entries = 0;
  std::unordered_map<Uuid, std::size_t> poolIndex;

  std::expected<void, FileError> fail(std::string description) {
    failed = FileError{.description = std::move(description)};
    return std::unexpected(*failed);
  }

  std::string_view field(std::string_view name) const {
    const auto it = column.find(std::string(name));
    return it == column.end() ? std::string_view() : std::string_view(fields[it->second]);
  }

  std::expected<void, FileError> headerRecord() {
    header = fields;
    for (std::size_t i = 0; i < header.size(); ++i) column.emplace(header[i], i);
    for (const char* required : {"pool_id", "entry_id", "at", "units"}) {
      if (!column.contains(required)) {
        return fail(lineError(1, std::string("the header has no column \u201C") + required +
                                     "\u201D (expected " +
                                     "pool_id,pool_name,entry_id,at,"
                                     "local_time,zone,units)"));
      }
    }
    return {};
  }

  std::expected<void, FileError> row() {
    const std::size_t line = reader.line();
    if (fields.size() == 1 && fields.front().empty()) return {};  // a blank line
    if (fields.size() != header.size()) {
      return fail(lineError(line, "expected " + std::to_string(header.size()) + " fields, found " +
                                      std::to_string(fields.size())));
    }
    const auto poolID = Uuid::parse(field("pool_id"));
    if (!poolID) return fail(lineError(line, "pool_id is not an identifier"));
    const auto entryID = Uuid::parse(field("entry_id"));
    if (!entryID) return fail(lineError(line, "entry_id is not an identifier"));
    const auto at = readInstant(field("at"));
    if (!at) return fail(lineError(line, "at is not a time such as 2026-12-17T08:30:05Z"));
    if (!isWithinCalendar(*at))
      return fail(lineError(line, "at is not " + std::string(kCalendarRange)));
    const std::string_view unitsText = field("units");
    std::int64_t units = 0;
    const auto parsed =
        std::from_chars(unitsText.data(), unitsText.data() + unitsText.size(), units);
    if (unitsText.empty() || parsed.ec != std::errc() ||
        parsed.ptr != unitsText.data() + unitsText.size() || units < 1 || units > kMaxUnits) {
      return fail(lineError(line, "units must be a whole number from 1 to 10,000,000"));
    }
    if (++entries > kMaxLibraryBytes / kShortestEntryBytes) {
      return fail(lineError(line, "more than " +
                                      groupedDigits(kMaxLibraryBytes / kShortestEntryBytes) +
                                      " entries, more than a pool library of at most " +
                                      std::to_string(kMaxLibraryBytes >> 20) + " MiB can hold"));
    }
    auto [it, added] = poolIndex.emplace(*poolID, history.book.pools.size());
    if (added) {
      Pool pool;
      pool.id = *poolID;
      pool.name = cellText(std::string(field("pool_name")));
      pool.zoneID = cellText(std::string(field("zone")));
      history.book.pools.push_back(std::move(pool));
      history.lines.emplace_back();
    }
    history.book.pools[it->second].uses.push_back({*entryID, *at, units});
    history.lines[it->second].push_back(line);
    return {};
  }

  // Reads the whole records in `pending`, and lets them go.
  std::expected<void, FileError> records(bool last) {
    std::string error;
    while (reader.position() < pending.size()) {
      const auto step = reader.next(pending, last, fields, error);
      if (step == CsvReader::Step::error) return fail(error);
      if (step == CsvReader::Step::more) break;
      auto done = header.empty() ? headerRecord() : row();
      if (!done) return done;
    }
    pending.erase(0, reader.position());
    reader.dropRead();
    if (pending.size() > kMaxHistoryRowBytes) {
      return fail(lineError(reader.line(), "a row longer than " +
                                               std::to_string(kMaxHistoryRowBytes >> 10) +
                                               " KiB, more than any export writes"));
    }
    return {};
  }
};

HistoryReader::HistoryReader(std::optional<std::uint64_t> size)
    : state_(std::make_unique<State>()) {
  state_->size = size;
}
HistoryReader::~HistoryReader() = default;

std::expected<void, FileError> HistoryReader::read(std::string_view piece) {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  s.total += piece.size();
  if (s.form == State::Form::unknown) {
    s.pending.append(piece);
    std::string_view text = s.pending;
    if (text.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(text)) return {};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a spreadsheet's BOM
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
      if (s.total > kMaxHistoryRowBytes) return s.fail("the file holds nothing but blank lines");
      return {};
    }
    s.form = text[first] == '{' ? State::Form::json : State::Form::csv;
    s.pending.erase(0, s.pending.size() - text.size());
    piece = {};
  }
  if (s.form == State::Form::json) {
    if (std::max(s.total, s.size.value_or(0)) > kMaxLibraryBytes) {
      return s.fail("a JSON export holds at most " + std::to_string(kMaxLibraryBytes >> 20) +
                    " MiB, the most a pool library can be; this file is larger");
    }
    s.pending.append(piece);
    return {};
  }
  if (std::max(s.total, s.size.value_or(0)) > kMaxHistoryBytes) {
    return s.fail("a CSV export holds at most " + std::to_string(kMaxHistoryBytes >> 30) +
                  " GiB; this file is larger");
  }
  s.pending.append(piece);
  return s.records(false);
}

std::expected<History, FileError> HistoryReader::finish() {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  if (s.form == State::Form::unknown)
    return std::unexpected(FileError{.description = "the file is empty"});
  if (s.form == State::Form::json) {
    auto decoded = decodeStructure(s.pending);
    std::string().swap(s.pending);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto fault = jsonFault(*decoded)) return std::unexpected(FileError{.description = *fault});
    History history{.book = std::move(*decoded), .settings = true, .lines = {}};
    if (auto repeated = repeatedEntry(history))
      return std::unexpected(FileError{.description = *repeated});
    return history;
  }
  if (auto done = s.records(true); !done) return std::unexpected(done.error());
  if (auto repeated = repeatedEntry(s.history))
    return std::unexpected(FileError{.description = *repeated});
  return std::move(s.history);
}

PoolBook selectHistory(const PoolBook& book, const HistoryFilter& filter) {
  PoolBook selection;
  selection.version = book.version;
  for (const Pool& pool : book.pools) {
    if (filter.pool && pool.id != *filter.pool) continue;
    Pool copy = pool;
    copy.uses.clear();
    for (const Use& use : pool.uses) {
      if (selected(use, filter)) copy.uses.push_back(use);
    }
    selection.pools.push_back(std::move(copy));
  }
  return selection;
}

std::string historyCsv(const PoolBook& book, const HistoryFilter& filter) {
  std::string out;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (i > 0) out += ',';
    out += kColumns[i];
  }
  out += "\r\n";
  for (const Pool& pool : book.pools) {
    if (filter.pool && pool.id != *filter.pool) continue;
    const std::string poolID = pool.id.text();
    for (const Use& use : pool.uses) {
      if (!selected(use, filter)) continue;
      out += poolID;
      out += ',';
      appendField(out, pool.name);
      out += ',';
      use.id.appendText(out);
      out += ',';
      out += utcText(use.at);
      out += ',';
      out += localText(use.at, pool.zoneID);
      out += ',';
      appendField(out, pool.zoneID);
      out += ',';
      out += std::to_string(use.units);
      out += "\r\n";
    }
  }
  return out;
}

std::string historyJson(const PoolBook& book, const HistoryFilter& filter) {
  return encode(selectHistory(book, filter));
}

std::expected<History, FileError> readHistory(std::string_view text) {
  HistoryReader reader;
  if (auto read = reader.read(text); !read) return std::unexpected(read.error());
  return reader.finish();
}

std::expected<HistoryImport, FileError> importHistory(const PoolBook& library,
                                                      const History& history) {
  HistoryImport result;
  result.book = library;
  for (std::size_t p = 0; p < history.book.pools.size(); ++p) {
    const Pool& incoming = history.book.pools[p];
    Pool* pool = result.book.find(incoming.id);
    if (!pool) {
      if (!history.settings) {
        return std::unexpected(
            FileError{.description = whereEntry(history, p, 0) + ": the pool " +
                                     inQuotes(incoming.name) + " (" + incoming.id.text() +
                                     ") is not in the library. A CSV table holds no pool settings; "
                                     "import a JSON export to add the pool."});
      }
      // Added whole, as the pool it was: its entries stay as they were, as a restored entry
      // does, even where they precede an activation moved later.
      if (auto valid = result.book.add(incoming); !valid) {
        return std::unexpected(FileError{
            .description = inQuotes(incoming.name) + ": " + std::string(message(valid.error())),
            .poolError = valid.error()});
      }
      result.changes.push_back("Add the pool " + inQuotes(incoming.name) + " with " +
                               entriesText(incoming.uses.size()) + ".");
      ++result.poolsAdded;
      result.entriesAdded += incoming.uses.size();
      continue;
    }
    std::unordered_set<Uuid> present;
    for (const Use& use : pool->uses) present.insert(use.id);
    std::size_t added = 0;
    for (std::size_t u = 0; u < incoming.uses.size(); ++u) {
      const Use& use = incoming.uses[u];
      if (!present.insert(use.id).second) {
        ++result.entriesPresent;
        continue;
      }
      // A new entry of a pool the library holds, as `log` would record it.
      if (usesActivation(pool->rule) && use.at < pool->activated) {
        return std::unexpected(
            FileError{.description = whereEntry(history, p, u) + ": this date precedes the " +
                                     "activation of " + inQuotes(pool->name) + ".",
                      .poolError = PoolError::early});
      }
      pool->uses.push_back(use);
      ++added;
    }
    if (added > 0) {
      result.changes.push_back("Add " + entriesText(added) + " to " + inQuotes(pool->name) + ".");
      result.entriesAdded += added;
    }
  }
  return result;
}

}  // namespace quorvel
