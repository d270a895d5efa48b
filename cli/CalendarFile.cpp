// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalendarFile.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "quorvel/core/TimeZones.h"

namespace quorvel::cli {

namespace {

// A text no real domain uses (RFC 2606): UIDs stay unique without claiming a domain.
constexpr std::string_view kUidDomain = "quorvel.invalid";
// A day-rule pool resets once a day; this bounds what a very long span writes.
constexpr int kMostResets = 10'000;

struct Event {
  std::int64_t second;  // Unix seconds, whole
  std::string kind;     // "reset" or "return"
  std::int64_t units = 0;
};

std::int64_t wholeSecond(Instant at) {
  return static_cast<std::int64_t>(std::floor(at.unix()));
}

// "YYYYMMDDTHHMMSS" of the wall clock `seconds` (Unix seconds plus an offset).
std::string wallText(std::int64_t seconds) {
  const date::sys_seconds s{std::chrono::seconds{seconds}};
  const auto day = date::floor<date::days>(s);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::seconds> time{s - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

// "+0100", "-0930", "+052744" (seconds only where the offset has them).
std::string offsetText(std::chrono::seconds offset) {
  const std::int64_t total = offset.count();
  const std::int64_t magnitude = total < 0 ? -total : total;
  char text[48];
  std::snprintf(text, sizeof text, "%c%02lld%02lld", total < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 3600),
                static_cast<long long>(magnitude / 60 % 60));
  std::string out = text;
  if (magnitude % 60 != 0) {
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(magnitude % 60));
    out += text;
  }
  return out;
}

// A TEXT value: backslash, semicolon, comma and line breaks escaped; other control characters,
// which the format does not allow, as spaces.
std::string escapedText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case ';':
      case ',':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += ' ';
        else
          out += c;
    }
  }
  return out;
}

// One content line, folded after at most 75 octets without splitting a character, ending in
// CRLF.
void addLine(std::string& out, std::string_view line) {
  std::size_t width = 75;
  while (line.size() > width) {
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    width = 74;  // the leading space counts
  }
  out.append(line);
  out += "\r\n";
}

// The offset in force at `second`, from the zone's changes.
std::chrono::seconds offsetAt(const std::vector<OffsetChange>& changes, std::int64_t second) {
  std::chrono::seconds offset = changes.empty() ? std::chrono::seconds{0} : changes.front().after;
  for (const OffsetChange& change : changes) {
    if (wholeSecond(change.at) > second) break;
    offset = change.after;
  }
  return offset;
}

void addTimeZone(std::string& out, const std::string& zoneID,
                 const std::vector<OffsetChange>& changes) {
  addLine(out, "BEGIN:VTIMEZONE");
  addLine(out, "TZID:" + zoneID);
  for (const OffsetChange& change : changes) {
    const std::string_view kind = change.daylight ? "DAYLIGHT" : "STANDARD";
    addLine(out, "BEGIN:" + std::string(kind));
    // The onset is written on the wall clock that was in force until then.
    addLine(out, "DTSTART:" + wallText(wholeSecond(change.at) + change.before.count()));
    addLine(out, "TZOFFSETFROM:" + offsetText(change.before));
    addLine(out, "TZOFFSETTO:" + offsetText(change.after));
    addLine(out, "END:" + std::string(kind));
  }
  addLine(out, "END:VTIMEZONE");
}

// What happens to `pool` after `from` up to `to`, one event per kind and whole second.
std::vector<Event> eventsOf(const Pool& pool, Instant from, Instant to) {
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> units;
  const Balance balance = pool.balance(from);
  if (pool.window(from)) {
    // Every reset in the span; the first gives back what the window holds now.
    Instant at = from;
    bool first = true;
    for (int count = 0; count < kMostResets; ++count) {
      const auto window = pool.window(at);
      if (!window || !(window->end > at) || window->end > to) break;
      units[{wholeSecond(window->end), "reset"}] += first ? balance.used : 0;
      first = false;
      at = window->end;
    }
  } else {
    for (const Release& release : balance.releases) {
      if (release.at > to) break;
      units[{wholeSecond(release.at), "return"}] += release.units;
    }
  }
  std::vector<Event> events;
  for (const auto& [key, count] : units) events.push_back({key.first, key.second, count});
  return events;
}

std::string summaryOf(const Pool& pool, const Event& event) {
  if (event.kind == "return") {
    return pool.name + ": " + std::to_string(event.units) +
           (event.units == 1 ? " unit returns" : " units return");
  }
  std::string text = pool.name + " resets";
  if (event.units > 0) {
    text +=
        ": " + std::to_string(event.units) + (event.units == 1 ? " unit returns" : " units return");
  }
  return text;
}

}  // namespace

std::string calendarFile(const std::vector<const Pool*>& pools, Instant from, Instant to,
                         Instant stamp) {
  std::string out;
  addLine(out, "BEGIN:VCALENDAR");
  addLine(out, "VERSION:2.0");
  addLine(out, "PRODID:-//Quorvel//quorvelctl calendar//EN");
  addLine(out, "CALSCALE:GREGORIAN");
  addLine(out, "METHOD:PUBLISH");
  addLine(out, "X-WR-CALNAME:Quorvel");

  std::map<std::string, std::vector<OffsetChange>> zones;
  for (const Pool* pool : pools) {
    if (!zones.contains(pool->zoneID))
      zones.emplace(pool->zoneID, offsetChanges(pool->zoneID, from, to));
  }
  for (const auto& [zoneID, changes] : zones) {
    if (!changes.empty()) addTimeZone(out, zoneID, changes);
  }

  const std::string stampText = "DTSTAMP:" + wallText(wholeSecond(stamp)) + "Z";
  for (const Pool* pool : pools) {
    const auto& changes = zones.at(pool->zoneID);
    for (const Event& event : eventsOf(*pool, from, to)) {
      addLine(out, "BEGIN:VEVENT");
      addLine(out, "UID:" + event.kind + "-" + std::to_string(event.second) + "-" +
                       pool->id.text() + "@" + std::string(kUidDomain));
      addLine(out, stampText);
      const std::chrono::seconds offset = offsetAt(changes, event.second);
      const std::int64_t wall = event.second + offset.count();
      // A wall time that a fall back repeats reads as its first pass: the second pass is
      // written in UTC to stay exact.
      if (!changes.empty() && wallTimeOffset(pool->zoneID, wall) == offset)
        addLine(out, "DTSTART;TZID=" + pool->zoneID + ":" + wallText(wall));
      else
        addLine(out, "DTSTART:" + wallText(event.second) + "Z");
      addLine(out, "SUMMARY:" + escapedText(summaryOf(*pool, event)));
      addLine(out, "TRANSP:TRANSPARENT");
      addLine(out, "END:VEVENT");
    }
  }
  addLine(out, "END:VCALENDAR");
  return out;
}

}  // namespace quorvel::cli
