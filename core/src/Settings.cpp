// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "JsonReader.h"
#include "quorvel/core/JsonText.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel {

namespace {

// Written into every encoded document. decodeSettings refuses any other number before reading the
// rest of the document.
constexpr std::int64_t kSettingsVersion = 1;

// Upper bound for a low threshold. Both callers use 0 as the lower bound.
std::int64_t maximum(LowThreshold::Kind kind) {
  return kind == LowThreshold::Kind::percentage ? 100 : kMaxUnits;
}

// The first case and any unlisted value both give "first", which is also what the decoder assumes
// when "follows" is missing.
std::string_view followsText(LabelFollows follows) {
  switch (follows) {
    case LabelFollows::pool:
      return "pool";
    case LabelFollows::lowestShare:
      return "lowestShare";
    case LabelFollows::first:
      break;
  }
  return "first";
}

// Reads the document into settings. Paths in messages name members as "label.follows".
class SettingsDecoder {
 public:
  // Reading consumes the reader, so decodeSettings builds one decoder for the version pass and a
  // fresh one for the full read.
  explicit SettingsDecoder(std::string_view document) : reader_(document) {}

  // A syntax error from the reader takes precedence over a type or value fault recorded by fail.
  std::string message() const { return reader_.error().empty() ? fault_ : reader_.error(); }

  // The version alone, read first so that a newer document is told as such rather than by
  // whatever in it this version does not understand.
  std::optional<std::int64_t> version() {
    // Text that does not open with an object has no version here; the full read then reports it.
    if (reader_.peek() != '{' || !reader_.enter()) return std::nullopt;
    std::optional<std::int64_t> found;
    bool first = true;
    std::string_view key;
    for (;;) {
      const auto step = reader_.nextMember(first, key);
      // Stops at the end of the object or at a reader error and returns what was found. A repeated
      // "version" key replaces the earlier value.
      if (step != json::Reader::Step::item) return found;
      if (key == "version") {
        std::int64_t value = 0;
        // A version that is not a whole number counts as none, which leaves the full read to
        // report it.
        if (!integer(value, "version")) return std::nullopt;
        found = value;
      } else if (!reader_.skipValue()) {
        return std::nullopt;
      }
    }
  }

  // Members may come in any order, and unknown keys are skipped. Only "version" is required;
  // label, pools, sync, sources and sourceUses keep out's values when absent. Any text after the
  // closing brace is an error.
  bool settings(Settings& out) {
    if (!enter('{', "top level")) return false;
    bool sawVersion = false;
    const bool read = reader_.eachMember([&](std::string_view key) {
      if (key == "version") {
        std::int64_t value = 0;
        sawVersion = true;
        // Only checked to be whole here; decodeSettings has already refused other values.
        return integer(value, "version");
      }
      if (key == "label") return label(out.label);
      if (key == "pools") return pools(out);
      if (key == "sync") return sync(out.sync);
      if (key == "sources") return sources(out.sources);
      if (key == "sourceUses") return sourceUses(out.sourceUses);
      return reader_.skipValue();
    });
    if (!read) return false;
    if (!sawVersion) return fail("top level", "missing member \"version\"");
    if (!reader_.atEnd()) return reader_.fail("the end of the text after the top-level object");
    return true;
  }

 private:
  // Each key must parse as a pool id. A repeated key replaces the earlier source.
  bool sources(std::map<Uuid, Source>& out) {
    if (!enter('{', "sources")) return false;
    return reader_.eachMember([&](std::string_view key) {
      const std::optional<Uuid> id = Uuid::parse(key);
      const std::string where = "sources." + std::string(key);
      if (!id) return fail(where, "expected a pool id as the key");
      Source found;
      if (!source(found, where)) return false;
      out[*id] = std::move(found);
      return true;
    });
  }

  // A source needs exactly one of "command" and "file". Both of them set setting.kind, so the
  // check after the loop is what refuses both or neither.
  bool source(Source& out, const std::string& where) {
    if (!enter('{', where)) return false;
    bool command = false;
    bool file = false;
    SourceSetting& setting = out.setting;
    const bool read = reader_.eachMember([&](std::string_view key) {
      const std::string at = where + "." + std::string(key);
      if (key == "command") {
        command = true;
        setting.kind = SourceSetting::Kind::command;
        if (!enter('[', at)) return false;
        bool first = true;
        for (;;) {
          const auto step = reader_.nextElement(first);
          if (step == json::Reader::Step::error) return false;
          if (step == json::Reader::Step::done) break;
          std::string_view text;
          if (!string(text, at)) return false;
          setting.argv.emplace_back(text);
        }
        // An empty list or an empty program name is refused; later arguments may be empty strings.
        return (!setting.argv.empty() && !setting.argv.front().empty()) ||
               fail(at, "expected the program and its arguments");
      }
      if (key == "every") {
        // Minutes must lie from 1 to kMaxSourceMinutes inclusive.
        if (!integer(setting.everyMinutes, at)) return false;
        return (setting.everyMinutes >= 1 && setting.everyMinutes <= kMaxSourceMinutes) ||
               fail(at, "expected a whole number from 1 to 1440");
      }
      if (key == "member" || key == "file") {
        std::string_view text;
        if (!string(text, at)) return false;
        if (key == "file") {
          file = true;
          setting.kind = SourceSetting::Kind::file;
          setting.file = std::string(text);
          // The path must start with '/'. It is stored before the check, but a failed check ends
          // the whole decode.
          return (!text.empty() && text.front() == '/') || fail(at, "expected an absolute path");
        }
        setting.member = std::string(text);
        return validMemberPath(text) || fail(at, "expected a dotted member path");
      }
      if (key == "state") return state(out.state, at);
      return reader_.skipValue();
    });
    if (!read) return false;
    if (command == file) return fail(where, "expected one of \"command\" and \"file\"");
    return true;
  }

  // Unknown members are skipped. Offset, device and inode must be 0 or more, while the reading may
  // be negative.
  bool state(SourceState& out, const std::string& where) {
    if (!enter('{', where)) return false;
    return reader_.eachMember([&](std::string_view key) {
      const std::string at = where + "." + std::string(key);
      std::int64_t value = 0;
      if (key == "reading") {
        if (!integer(value, at)) return false;
        out.lastReading = value;
        return true;
      }
      if (key == "offset" || key == "device" || key == "inode") {
        if (!integer(value, at) || value < 0) return fail(at, "expected a whole number, 0 or more");
        if (key == "offset") out.offset = value;
        // Values already checked to be 0 or more convert to unsigned without change.
        if (key == "device") out.device = static_cast<std::uint64_t>(value);
        if (key == "inode") out.inode = static_cast<std::uint64_t>(value);
        return true;
      }
      if (key == "failingSince") {
        std::string_view text;
        bool integral = false;
        const char c = reader_.peek();
        // Checked here instead of through integer, because Unix seconds may have a fraction.
        if (c != '-' && (c < '0' || c > '9')) return wrongType(at, "Unix seconds");
        if (!reader_.readNumber(text, integral)) return false;
        double seconds = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // A parse failure or a value that is not finite is refused.
        if (result.ec != std::errc() || !std::isfinite(seconds))
          return fail(at, "expected Unix seconds");
        out.failingSince = Instant::fromUnix(seconds);
        return true;
      }
      if (key == "failure") {
        std::string_view text;
        if (!string(text, at)) return false;
        out.failure = std::string(text);
        return true;
      }
      if (key == "imported") {
        if (!enter('[', at)) return false;
        bool first = true;
        for (;;) {
          const auto step = reader_.nextElement(first);
          if (step == json::Reader::Step::error) return false;
          if (step == json::Reader::Step::done) return true;
          std::string_view text;
          if (!string(text, at)) return false;
          out.imported.emplace(text);
        }
      }
      return reader_.skipValue();
    });
  }

  // Each key is a use id that maps to its pool and source name. "pool" is required, and "source"
  // defaults to an empty string.
  bool sourceUses(std::map<Uuid, SourceMark>& out) {
    if (!enter('{', "sourceUses")) return false;
    return reader_.eachMember([&](std::string_view key) {
      const std::optional<Uuid> id = Uuid::parse(key);
      const std::string where = "sourceUses." + std::string(key);
      if (!id) return fail(where, "expected a use id as the key");
      if (!enter('{', where)) return false;
      std::optional<Uuid> pool;
      std::optional<std::string> name;
      const bool read = reader_.eachMember([&](std::string_view member) {
        std::string_view text;
        if (member == "pool") {
          if (!string(text, where + ".pool")) return false;
          pool = Uuid::parse(text);
          return pool || fail(where + ".pool", "expected a pool id");
        }
        if (member == "source") {
          if (!string(text, where + ".source")) return false;
          name = std::string(text);
          return true;
        }
        return reader_.skipValue();
      });
      if (!read) return false;
      if (!pool) return fail(where, "missing member \"pool\"");
      out[*id] = SourceMark{.pool = *pool, .source = name.value_or(std::string())};
      return true;
    });
  }

  // folder, library and name must each be present and non-empty, and other keys are skipped. out
  // is set only once all three have been read.
  bool sync(std::optional<SyncSetting>& out) {
    if (!enter('{', "sync")) return false;
    std::optional<std::string> folder;
    std::optional<std::string> library;
    std::optional<std::string> name;
    const bool read = reader_.eachMember([&](std::string_view key) {
      // Points at the optional that this key fills, or is null for keys that are skipped.
      std::optional<std::string>* field = key == "folder"    ? &folder
                                          : key == "library" ? &library
                                          : key == "name"    ? &name
                                                             : nullptr;
      if (field == nullptr) return reader_.skipValue();
      std::string_view text;
      const std::string where = "sync." + std::string(key);
      if (!string(text, where)) return false;
      if (text.empty()) return fail(where, "expected a non-empty string");
      *field = std::string(text);
      return true;
    });
    if (!read) return false;
    if (!folder) return fail("sync", "missing member \"folder\"");
    if (!library) return fail("sync", "missing member \"library\"");
    if (!name) return fail("sync", "missing member \"name\"");
    out = SyncSetting{.folder = *folder, .library = *library, .name = *name};
    return true;
  }

  // A missing "follows" means "first". "pool" is required only when following a pool, and a pool
  // id given with any other choice is dropped.
  bool label(LabelChoice& out) {
    if (!enter('{', "label")) return false;
    std::optional<std::string> follows;
    std::optional<Uuid> pool;
    const bool read = reader_.eachMember([&](std::string_view key) {
      std::string_view text;
      if (key == "follows") {
        if (!string(text, "label.follows")) return false;
        follows = std::string(text);
        return true;
      }
      if (key == "pool") {
        if (!string(text, "label.pool")) return false;
        pool = Uuid::parse(text);
        return pool || fail("label.pool", "expected a pool id");
      }
      return reader_.skipValue();
    });
    if (!read) return false;
    if (!follows || *follows == "first") {
      out = {};
    } else if (*follows == "lowestShare") {
      out = {.follows = LabelFollows::lowestShare};
    } else if (*follows == "pool") {
      if (!pool) return fail("label", "missing member \"pool\"");
      out = {.follows = LabelFollows::pool, .pool = *pool};
    } else {
      return fail("label.follows", "expected one of \"first\", \"pool\", \"lowestShare\"");
    }
    return true;
  }

  // Every entry goes through Settings::set, so an entry equal to the defaults is not stored.
  bool pools(Settings& out) {
    if (!enter('{', "pools")) return false;
    return reader_.eachMember([&](std::string_view key) {
      const std::optional<Uuid> id = Uuid::parse(key);
      const std::string where = "pools." + std::string(key);
      if (!id) return fail(where, "expected a pool id as the key");
      PoolSettings settings;
      if (!pool(settings, where)) return false;
      out.set(*id, settings);
      return true;
    });
  }

  // Members missing from a pool entry keep PoolSettings' defaults.
  bool pool(PoolSettings& out, const std::string& where) {
    if (!enter('{', where)) return false;
    return reader_.eachMember([&](std::string_view key) {
      if (key == "alerts") return boolean(out.alerts, where + ".alerts");
      if (key == "low") return low(out.low, where + ".low");
      return reader_.skipValue();
    });
  }

  // Exactly one of "percent" and "units" must appear; a second key fails even when it repeats the
  // same kind. Values must lie from 0 to maximum(kind).
  bool low(LowThreshold& out, const std::string& where) {
    if (!enter('{', where)) return false;
    std::optional<LowThreshold> found;
    const bool read = reader_.eachMember([&](std::string_view key) {
      LowThreshold::Kind kind;
      if (key == "percent") {
        kind = LowThreshold::Kind::percentage;
      } else if (key == "units") {
        kind = LowThreshold::Kind::units;
      } else {
        return reader_.skipValue();
      }
      const std::string at = where + "." + std::string(key);
      if (found) return fail(at, "expected only one of \"percent\" and \"units\"");
      std::int64_t value = 0;
      if (!integer(value, at) || value < 0 || value > maximum(kind)) {
        return fail(at,
                    "expected a whole number from 0 to " +
                        std::string(kind == LowThreshold::Kind::percentage ? "100" : "10000000"));
      }
      found = LowThreshold{kind, value};
      return true;
    });
    if (!read) return false;
    if (!found) return fail(where, "missing member \"percent\" or \"units\"");
    out = *found;
    return true;
  }

  // A wrong opening character fails with a type message; otherwise enter consumes the bracket.
  bool enter(char open, std::string_view where) {
    if (reader_.peek() != open) return wrongType(where, open == '{' ? "an object" : "an array");
    return reader_.enter();
  }

  // When the next character cannot start any value, the text is malformed, so the reader's syntax
  // error is reported instead of a type mismatch.
  bool wrongType(std::string_view where, std::string_view expected) {
    if (!json::Reader::opensValue(reader_.peek())) return reader_.fail("a value");
    return fail(where, "expected " + std::string(expected));
  }

  bool string(std::string_view& out, std::string_view where) {
    if (reader_.peek() != '"') return wrongType(where, "a string");
    return reader_.readString(out);
  }

  bool boolean(bool& out, std::string_view where) {
    const char c = reader_.peek();
    if (c != 't' && c != 'f') return wrongType(where, "true or false");
    out = c == 't';
    // The first letter sets the value, and skipValue then consumes the literal; a malformed
    // literal is left to the reader to report.
    return reader_.skipValue();
  }

  // Both a fractional number and one outside the int64 range are refused as not whole.
  bool integer(std::int64_t& out, std::string_view where) {
    const char c = reader_.peek();
    if (c != '-' && (c < '0' || c > '9')) return wrongType(where, "a whole number");
    std::string_view text;
    bool integral = false;
    if (!reader_.readNumber(text, integral)) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    if (!integral || result.ec != std::errc()) return fail(where, "expected a whole number");
    return true;
  }

  // Only the first fault is kept. Callers stop on false, so that first fault is the one that
  // caused the stop.
  bool fail(std::string_view where, const std::string& problem) {
    if (fault_.empty()) fault_ = std::string(where) + ": " + problem;
    return false;
  }

  json::Reader reader_;
  std::string fault_;
};

// Writes one source's members without the enclosing braces, which the caller adds. A command
// source writes argv, every and, only when set, member; a file source writes only its path. State
// members go in key order, and each one is left out at its default, so a fresh source writes
// "state":{}.
void appendSource(std::string& out, const Source& source) {
  const SourceSetting& setting = source.setting;
  const SourceState& state = source.state;
  if (setting.kind == SourceSetting::Kind::command) {
    out += R"("command":[)";
    for (std::size_t i = 0; i < setting.argv.size(); ++i) {
      if (i > 0) out += ',';
      appendJsonString(out, setting.argv[i]);
    }
    out += R"(],"every":)";
    appendJsonNumber(out, setting.everyMinutes);
    if (!setting.member.empty()) {
      out += R"(,"member":)";
      appendJsonString(out, setting.member);
    }
  } else {
    out += R"("file":)";
    appendJsonString(out, setting.file);
  }
  out += R"(,"state":{)";
  std::string members;
  const auto next = [&](std::string_view key) {
    if (!members.empty()) members += ',';
    members += '"';
    members += key;
    members += "\":";
  };
  if (state.device != 0) {
    next("device");
    members += std::to_string(state.device);
  }
  if (state.failingSince) {
    next("failingSince");
    appendJsonNumber(members, state.failingSince->unix());
    // failure is written only alongside failingSince.
    next("failure");
    appendJsonString(members, state.failure);
  }
  if (!state.imported.empty()) {
    next("imported");
    members += '[';
    bool first = true;
    for (const std::string& id : state.imported) {
      if (!first) members += ',';
      first = false;
      appendJsonString(members, id);
    }
    members += ']';
  }
  if (state.inode != 0) {
    next("inode");
    members += std::to_string(state.inode);
  }
  if (state.offset != 0) {
    next("offset");
    appendJsonNumber(members, state.offset);
  }
  if (state.lastReading) {
    next("reading");
    appendJsonNumber(members, *state.lastReading);
  }
  out += members;
  out += '}';
}

}  // namespace

// Text with a trailing '%' is a percentage and any other text is a unit count, so "25%" is 25
// percent and "25" is 25 units. The first-character check refuses a sign or leading space, and
// values above maximum(kind) are refused.
std::optional<LowThreshold> readLowThreshold(std::string_view text) {
  LowThreshold::Kind kind = LowThreshold::Kind::units;
  if (text.ends_with('%')) {
    kind = LowThreshold::Kind::percentage;
    text.remove_suffix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const std::optional<std::int64_t> value = readWholeNumber(text);
  if (!value || *value > maximum(kind)) return std::nullopt;
  return LowThreshold{kind, *value};
}

// Writes the form that readLowThreshold reads back.
std::string lowThresholdText(const LowThreshold& low) {
  return std::to_string(low.value) + (low.kind == LowThreshold::Kind::percentage ? "%" : "");
}

// A pool with no entry gets the default settings.
PoolSettings Settings::of(const Uuid& poolID) const {
  const auto found = pools.find(poolID);
  return found == pools.end() ? PoolSettings{} : found->second;
}

// Defaults are not stored, so the map holds only pools whose settings differ from them, and encode
// writes nothing for the rest.
void Settings::set(const Uuid& poolID, const PoolSettings& settings) {
  if (settings == PoolSettings{}) {
    pools.erase(poolID);
  } else {
    pools[poolID] = settings;
  }
}

// Drops pool settings, sources and source-use marks for pools not in poolIDs, and resets a label
// that follows a missing pool. It returns whether anything changed, so the caller knows to save.
// Each id lookup is a linear scan of poolIDs.
bool Settings::prune(std::span<const Uuid> poolIDs) {
  const auto known = [&](const Uuid& id) {
    return std::find(poolIDs.begin(), poolIDs.end(), id) != poolIDs.end();
  };
  const std::size_t dropped =
      std::erase_if(pools, [&](const auto& entry) { return !known(entry.first); });
  const std::size_t sourcesDropped =
      std::erase_if(sources, [&](const auto& entry) { return !known(entry.first); }) +
      std::erase_if(sourceUses, [&](const auto& entry) { return !known(entry.second.pool); });
  if (label.follows == LabelFollows::pool && !known(label.pool)) {
    label = {};
    // All erasures above have already run, so returning here loses nothing.
    return true;
  }
  return dropped + sourcesDropped > 0;
}

// Ids in book order.
std::vector<Uuid> poolIDs(const PoolBook& book) {
  std::vector<Uuid> ids;
  ids.reserve(book.pools.size());
  for (const Pool& pool : book.pools) ids.push_back(pool.id);
  return ids;
}

// Returns null only for an empty book. A followed pool that no longer exists falls back to the
// first pool.
const Pool* labelPool(const PoolBook& book, const LabelChoice& choice, Instant now) {
  if (book.pools.empty()) return nullptr;
  switch (choice.follows) {
    case LabelFollows::first:
      break;
    case LabelFollows::pool:
      if (const Pool* chosen = book.find(choice.pool)) return chosen;
      break;
    case LabelFollows::lowestShare: {
      __extension__ using Wide = __int128;
      const Pool* lowest = nullptr;
      std::int64_t lowestRemaining = 0;
      for (const Pool& pool : book.pools) {
        const std::int64_t remaining = pool.balance(now).remaining;
        // remaining / capacity < lowestRemaining / lowest->capacity, without division.
        if (lowest == nullptr ||
            Wide{remaining} * lowest->capacity < Wide{lowestRemaining} * pool.capacity) {
          lowest = &pool;
          lowestRemaining = remaining;
        }
      }
      return lowest;
    }
  }
  return &book.pools.front();
}

// Writes members in key order with no spaces, so equal settings always give equal text. label and
// pools are always written; sourceUses, sources and sync are left out when empty. The decoder
// accepts members in any order.
std::string encode(const Settings& settings) {
  std::string out = R"({"label":{"follows":")";
  out += followsText(settings.label.follows);
  out += '"';
  if (settings.label.follows == LabelFollows::pool) {
    out += R"(,"pool":")";
    out += settings.label.pool.text();
    out += '"';
  }
  out += R"(},"pools":{)";
  // Keys sorted as text: upper-case hexadecimal sorts as the bytes do, so map order is it.
  bool first = true;
  for (const auto& [id, pool] : settings.pools) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += id.text();
    out += R"(":{"alerts":)";
    out += pool.alerts ? "true" : "false";
    out += pool.low.kind == LowThreshold::Kind::percentage ? R"(,"low":{"percent":)"
                                                           : R"(,"low":{"units":)";
    out += std::to_string(pool.low.value);
    out += "}}";
  }
  out += '}';
  if (!settings.sourceUses.empty()) {
    out += R"(,"sourceUses":{)";
    bool firstUse = true;
    for (const auto& [id, mark] : settings.sourceUses) {
      if (!firstUse) out += ',';
      firstUse = false;
      out += '"';
      out += id.text();
      out += R"(":{"pool":")";
      out += mark.pool.text();
      out += R"(","source":)";
      appendJsonString(out, mark.source);
      out += '}';
    }
    out += '}';
  }
  if (!settings.sources.empty()) {
    out += R"(,"sources":{)";
    bool firstSource = true;
    for (const auto& [id, source] : settings.sources) {
      if (!firstSource) out += ',';
      firstSource = false;
      out += '"';
      out += id.text();
      out += R"(":{)";
      appendSource(out, source);
      out += '}';
    }
    out += '}';
  }
  if (settings.sync) {
    out += R"(,"sync":{"folder":)";
    appendJsonString(out, settings.sync->folder);
    out += R"(,"library":)";
    appendJsonString(out, settings.sync->library);
    out += R"(,"name":)";
    appendJsonString(out, settings.sync->name);
    out += '}';
  }
  out += R"(,"version":)";
  out += std::to_string(kSettingsVersion);
  out += '}';
  return out;
}

// First reads only the version, so that another version is reported by its number instead of by
// whatever in it fails. A document whose version cannot be read goes on to the full read, which
// reports the problem.
std::expected<Settings, std::string> decodeSettings(std::string_view document) {
  if (const auto version = SettingsDecoder(document).version();
      version && *version != kSettingsVersion) {
    return std::unexpected("it is of another version (" + std::to_string(*version) + ")");
  }
  Settings settings;
  SettingsDecoder decoder(document);
  if (!decoder.settings(settings)) return std::unexpected(decoder.message());
  return settings;
}

// Only a version strictly above the current one counts. An older, equal or unreadable version
// gives none.
std::optional<std::int64_t> newerSettingsVersion(std::string_view document) {
  const auto version = SettingsDecoder(document).version();
  if (version && *version > kSettingsVersion) return version;
  return std::nullopt;
}

}  // namespace quorvel
