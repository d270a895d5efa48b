// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting and importing the history of entries.

#include "quorvel/core/History.h"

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

void appendField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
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

// The whole second and the rest, which adds back to the identical double: the rest is exact
// (a double minus its floor), and so is a sum that the double can hold.
std::string utcText(Instant at) {
  const detail::SysSeconds whole = detail::floorSeconds(at);
  std::string text = civilText(whole);
  const double fraction = at.reference() - std::floor(at.reference());
  if (fraction > 0.0 && fraction < 1.0) {
    char buffer[40];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, fraction, std::chars_format::fixed);
    // "0.25" → ".25"
    text.append(buffer + 1, written.ptr);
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

// Splits RFC 4180 records, accepting LF as well as CRLF line ends.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  std::size_t line() const { return recordLine_; }

  // The next record's fields; an error names its line.
  std::expected<std::vector<std::string>, std::string> next() {
    recordLine_ = line_;
    std::vector<std::string> fields(1);
    for (;;) {
      if (pos_ >= text_.size()) return fields;
      const char c = text_[pos_];
      if (c == '"' && fields.back().empty() && !quotedDone_) {
        if (auto quoted = readQuoted(fields.back()); !quoted)
          return std::unexpected(quoted.error());
        quotedDone_ = true;
        continue;
      }
      ++pos_;
      if (c == ',') {
        fields.emplace_back();
        quotedDone_ = false;
      } else if (c == '\n' || (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n')) {
        if (c == '\r') ++pos_;
        ++line_;
        quotedDone_ = false;
        return fields;
      } else if (quotedDone_) {
        return std::unexpected(lineError(line_, "text after a closing quote"));
      } else if (c == '"') {
        return std::unexpected(lineError(line_, "a quote inside a field that is not quoted"));
      } else {
        fields.back() += c;
      }
    }
  }

 private:
  std::expected<void, std::string> readQuoted(std::string& field) {
    const std::size_t opened = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) return std::unexpected(lineError(opened, "a quote is not closed"));
      const char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        return {};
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

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", as the export writes it and as people write
// it by hand.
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
  double fraction = 0.0;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == pos + 1) return std::nullopt;
    const std::string digits = "0" + std::string(text.substr(pos, end - pos));
    std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    pos = end;
  }
  long long offset = 0;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digitsAt(zone, 1, 2, oh) || !digitsAt(zone, 4, 2, om) || om > 59) return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
  } else {
    return std::nullopt;
  }
  const auto unixSeconds = date::sys_days{ymd}.time_since_epoch().count() * 86400LL + h * 3600LL +
                           mi * 60LL + s - offset;
  const auto reference = unixSeconds - detail::kReferenceSinceUnix.count();
  return Instant::fromReference(static_cast<double>(reference) + fraction);
}

std::expected<History, FileError> readCsv(std::string_view text) {
  const auto fail = [](std::string description) {
    return std::unexpected(FileError{.description = std::move(description)});
  };
  CsvReader reader(text);
  auto header = reader.next();
  if (!header) return fail(header.error());
  std::unordered_map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < header->size(); ++i) column.emplace((*header)[i], i);
  for (const char* required : {"pool_id", "entry_id", "at", "units"}) {
    if (!column.contains(required)) {
      return fail(lineError(1, std::string("the header has no column \u201C") + required +
                                   "\u201D (expected " +
                                   "pool_id,pool_name,entry_id,at,"
                                   "local_time,zone,units)"));
    }
  }
  const auto field = [&](const std::vector<std::string>& row, std::string_view name) {
    const auto it = column.find(std::string(name));
    return it == column.end() ? std::string() : row[it->second];
  };

  History history;
  std::unordered_map<Uuid, std::size_t> poolIndex;
  while (!reader.atEnd()) {
    auto row = reader.next();
    if (!row) return fail(row.error());
    const std::size_t line = reader.line();
    if (row->size() == 1 && row->front().empty()) continue;  // a blank line
    if (row->size() != header->size()) {
      return fail(lineError(line, "expected " + std::to_string(header->size()) + " fields, found " +
                                      std::to_string(row->size())));
    }
    const auto poolID = Uuid::parse(field(*row, "pool_id"));
    if (!poolID) return fail(lineError(line, "pool_id is not an identifier"));
    const auto entryID = Uuid::parse(field(*row, "entry_id"));
    if (!entryID) return fail(lineError(line, "entry_id is not an identifier"));
    const auto at = readInstant(field(*row, "at"));
    if (!at) {
      return fail(lineError(line, "at is not a time such as 2026-12-17T08:30:05Z"));
    }
    const std::string unitsText = field(*row, "units");
    std::int64_t units = 0;
    const auto parsed =
        std::from_chars(unitsText.data(), unitsText.data() + unitsText.size(), units);
    if (unitsText.empty() || parsed.ec != std::errc() ||
        parsed.ptr != unitsText.data() + unitsText.size() || units < 1 || units > kMaxUnits) {
      return fail(lineError(line, "units must be a whole number from 1 to 10,000,000"));
    }
    auto [it, added] = poolIndex.emplace(*poolID, history.book.pools.size());
    if (added) {
      Pool pool;
      pool.id = *poolID;
      pool.name = field(*row, "pool_name");
      pool.zoneID = field(*row, "zone");
      history.book.pools.push_back(std::move(pool));
    }
    history.book.pools[it->second].uses.push_back({*entryID, *at, units});
  }
  return history;
}

std::expected<History, FileError> readJson(std::string_view text) {
  auto decoded = decode(text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return History{std::move(*decoded), true};
}

std::string inQuotes(const std::string& name) {
  return "\u201C" + name + "\u201D";
}

std::string entriesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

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
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a spreadsheet's BOM
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return std::unexpected(FileError{.description = "the file is empty"});
  }
  if (text[first] == '{') return readJson(text);
  return readCsv(text);
}

std::expected<HistoryImport, FileError> importHistory(const PoolBook& library,
                                                      const History& history) {
  HistoryImport result;
  result.book = library;
  for (const Pool& incoming : history.book.pools) {
    Pool* pool = result.book.find(incoming.id);
    if (!pool) {
      if (!history.settings) {
        return std::unexpected(FileError{
            .description = "The pool " + inQuotes(incoming.name) + " (" + incoming.id.text() +
                           ") is not in the library. A CSV table holds no pool settings; "
                           "import a JSON export to add the pool."});
      }
      const Pool& added = incoming;
      if (auto valid = result.book.add(added); !valid) {
        return std::unexpected(FileError{
            .description = inQuotes(incoming.name) + ": " + std::string(message(valid.error())),
            .poolError = valid.error()});
      }
      result.changes.push_back("Add the pool " + inQuotes(added.name) + " with " +
                               entriesText(added.uses.size()) + ".");
      ++result.poolsAdded;
      result.entriesAdded += added.uses.size();
      continue;
    }
    std::unordered_set<Uuid> present;
    for (const Use& use : pool->uses) present.insert(use.id);
    std::size_t added = 0;
    for (const Use& use : incoming.uses) {
      if (!present.insert(use.id).second) {
        ++result.entriesPresent;
        continue;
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
