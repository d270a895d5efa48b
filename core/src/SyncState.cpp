// SPDX-License-Identifier: GPL-3.0-or-later
// The join of the machines' files, the library it stands for, and the machine file's document.

#include "quorvel/core/SyncState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ranges>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "JsonReader.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/JsonText.h"
#include "quorvel/core/TimeZones.h"

namespace quorvel {

// ---- Stamps -----------------------------------------------------------------------------

Stamp Stamp::next(const Stamp& latest, Instant now, const Uuid& machine) {
  // Wall time in whole milliseconds, rounded down, so 1.2345 s gives 1234.
  const double wall = std::floor(now.reference() * 1000.0);
  // A clock that gives no usable time counts as one standing behind.
  if (std::isfinite(wall) && std::abs(wall) < 9.2e18) {
    // A clock ahead of every stamp seen starts a new millisecond with counter 0, and the bound
    // keeps the cast within int64. With latest {1000, 3}, now 1.002 s gives {1002, 0}, while now
    // 0.9995 s falls through.
    if (const auto ms = static_cast<std::int64_t>(wall); ms > latest.wall) return {ms, 0, machine};
  }
  // Otherwise the stamp stays on the latest millisecond and counts up, so {1000, 3} becomes {1000,
  // 4}. Stamps keep rising this way even when the clock stands still or goes back.
  if (latest.counter < std::numeric_limits<std::uint32_t>::max()) {
    return {latest.wall, latest.counter + 1, machine};
  }
  // A full counter moves the wall on by one millisecond and restarts the counter.
  if (latest.wall < std::numeric_limits<std::int64_t>::max()) return {latest.wall + 1, 0, machine};
  return {latest.wall, latest.counter, machine};  // the end of time: nothing later exists
}

// seen maps each machine to the latest stamp known from it. A stamp is covered when its own
// machine's entry is present and not below it, so a machine absent from seen covers nothing.
bool covers(const Seen& seen, const Stamp& stamp) {
  const auto it = seen.find(stamp.machine);
  return it != seen.end() && stamp <= it->second;
}

namespace {

// ---- The join ---------------------------------------------------------------------------

// A total order on values, for the rare registers and entries that share a stamp but not a
// value (only a damaged or hand-made file has them): the join must still not depend on the
// order of its arguments. Instants are ordered by their bits, so that even NaN has a place.
template <typename T>
std::strong_ordering valueOrder(const T& a, const T& b) {
  return a <=> b;
}
std::strong_ordering valueOrder(Instant a, Instant b) {
  return std::strong_order(a.reference(), b.reference());
}

// Picks the register a join keeps: the higher stamp; on a tie the greater value; then the greater
// replaced stamp. join(a, b) and join(b, a) therefore keep the same one.
template <typename T>
const Register<T>& later(const Register<T>& a, const Register<T>& b) {
  if (const auto c = a.stamp <=> b.stamp; c != 0) return c > 0 ? a : b;
  if (const auto c = valueOrder(a.value, b.value); c != 0) return c > 0 ? a : b;
  return a.replaced >= b.replaced ? a : b;
}

// The same rule for entries, with stamp ties broken by time, then units, then use id.
const EntryRecord& later(const EntryRecord& a, const EntryRecord& b) {
  if (const auto c = a.stamp <=> b.stamp; c != 0) return c > 0 ? a : b;
  if (const auto c = valueOrder(a.use.at, b.use.at); c != 0) return c > 0 ? a : b;
  if (const auto c = a.use.units <=> b.use.units; c != 0) return c > 0 ? a : b;
  return a.use.id >= b.use.id ? a : b;
}

// The zero stamp stands for no creation known, so it gives way to the other side. Between two real
// stamps the earlier one wins.
Stamp earliestCreation(const Stamp& a, const Stamp& b) {
  if (a == Stamp{}) return b;
  if (b == Stamp{}) return a;
  return std::min(a, b);
}

// Joins two copies of one pool one register at a time, so a name changed on one machine and a
// capacity changed on another both survive.
PoolRecord joinPool(const PoolRecord& a, const PoolRecord& b) {
  return PoolRecord{.created = earliestCreation(a.created, b.created),
                    .name = later(a.name, b.name),
                    .capacity = later(a.capacity, b.capacity),
                    .rule = later(a.rule, b.rule),
                    .zoneID = later(a.zoneID, b.zoneID),
                    .activated = later(a.activated, b.activated)};
}

// The union of two sorted maps in one pass: `both` combines the values of a key in both,
// `keep` says whether a key stays at all.
template <typename Key, typename Value, typename Both, typename Keep>
std::map<Key, Value> unite(const std::map<Key, Value>& a, const std::map<Key, Value>& b,
                           Both&& both, Keep&& keep) {
  // Both maps are walked in key order, so keys reach result in ascending order and emplace_hint at
  // the end appends in constant time; the merge is linear in the two sizes.
  std::map<Key, Value> result;
  auto i = a.begin();
  auto j = b.begin();
  const auto put = [&](const Key& key, const Value& value) {
    if (keep(key)) result.emplace_hint(result.end(), key, value);
  };
  while (i != a.end() || j != b.end()) {
    // Take from a when b is spent or a's key is smaller. The next branch mirrors this for b, and
    // equal keys are combined by both.
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      put(i->first, i->second);
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      put(j->first, j->second);
      ++j;
    } else {
      // keep is checked for combined keys as well, so a key kept out is dropped whichever side
      // holds it.
      put(i->first, both(i->second, j->second));
      ++i;
      ++j;
    }
  }
  return result;
}

constexpr auto kKeepAll = [](const auto&) { return true; };

// For each machine the later stamp wins, so the result covers whatever either side covers.
Seen joinSeen(const Seen& a, const Seen& b) {
  return unite(a, b, [](const Stamp& x, const Stamp& y) { return std::max(x, y); }, kKeepAll);
}

// The live entries of one pool, in key order.
auto entriesOf(const SyncState& state, const Uuid& pool) {
  // Entry keys are (pool, use id). The search starts at the pool paired with a default Uuid and
  // walks forward while the pool part matches.
  const auto first = state.entries.lower_bound(EntryKey{pool, Uuid{}});
  auto last = first;
  while (last != state.entries.end() && last->first.first == pool) ++last;
  return std::ranges::subrange(first, last);
}

// Whether a deletion mark covers every change the pool holds; the zero stamp is no change.
bool isDeleted(const SyncState& state, const Uuid& id, const PoolRecord& pool) {
  // No mark means the pool was never deleted. Otherwise the pool's creation, each register's stamp
  // and each live entry's stamp must all be covered by the mark. One change the deleting machine
  // had not seen, such as a use logged elsewhere afterwards, keeps the pool shown.
  const auto mark = state.deleted.find(id);
  if (mark == state.deleted.end()) return false;
  const auto seen = [&](const Stamp& stamp) {
    return stamp == Stamp{} || covers(mark->second, stamp);
  };
  if (!seen(pool.created) || !seen(pool.name.stamp) || !seen(pool.capacity.stamp) ||
      !seen(pool.rule.stamp) || !seen(pool.zoneID.stamp) || !seen(pool.activated.stamp)) {
    return false;
  }
  return std::ranges::all_of(entriesOf(state, id),
                             [&](const auto& entry) { return seen(entry.second.stamp); });
}

// Copies each register's value; uses are left empty for project to fill.
Pool poolOf(const Uuid& id, const PoolRecord& record) {
  return Pool{.id = id,
              .name = record.name.value,
              .capacity = record.capacity.value,
              .rule = record.rule.value,
              .zoneID = record.zoneID.value,
              .activated = record.activated.value,
              .uses = {}};
}

}  // namespace

// The greatest stamp anywhere in the state, replaced stamps, removals and deletion marks included,
// so a Stamp::next from it is above every stamp already present.
Stamp SyncState::latest() const {
  Stamp latest;
  const auto take = [&](const Stamp& stamp) { latest = std::max(latest, stamp); };
  for (const auto& [machine, stamp] : seen) take(stamp);
  for (const auto& [id, pool] : pools) {
    for (const Stamp& stamp : {pool.created, pool.name.stamp, pool.name.replaced,
                               pool.capacity.stamp, pool.capacity.replaced, pool.rule.stamp,
                               pool.rule.replaced, pool.zoneID.stamp, pool.zoneID.replaced,
                               pool.activated.stamp, pool.activated.replaced}) {
      take(stamp);
    }
  }
  for (const auto& [key, entry] : entries) take(entry.stamp);
  for (const auto& [key, stamp] : removed) take(stamp);
  for (const auto& [pool, mark] : deleted) {
    for (const auto& [machine, stamp] : mark) take(stamp);
  }
  return latest;
}

// Every part picks by stamp and value alone, so the result does not depend on argument order.
SyncState join(const SyncState& a, const SyncState& b) {
  SyncState result;
  result.seen = joinSeen(a.seen, b.seen);
  result.pools = unite(a.pools, b.pools, joinPool, kKeepAll);
  result.removed =
      unite(a.removed, b.removed, [](const Stamp& x, const Stamp& y) { return std::max(x, y); },
            kKeepAll);
  // removed is joined first, so the keep predicate drops an entry removed on either side even when
  // the other side still holds it live.
  result.entries = unite(
      a.entries, b.entries, [](const EntryRecord& x, const EntryRecord& y) { return later(x, y); },
      [&](const EntryKey& key) { return !result.removed.contains(key); });
  result.deleted = unite(a.deleted, b.deleted, joinSeen, kKeepAll);
  return result;
}

// Deleted pools are left out. The rest are sorted by creation stamp then id, and each pool's uses
// by entry stamp then use id, so equal states build equal books on any machine.
PoolBook project(const SyncState& state) {
  std::vector<std::pair<const Uuid*, const PoolRecord*>> shown;
  for (const auto& [id, pool] : state.pools) {
    if (!isDeleted(state, id, pool)) shown.emplace_back(&id, &pool);
  }
  std::ranges::sort(shown, [](const auto& x, const auto& y) {
    return std::tie(x.second->created, *x.first) < std::tie(y.second->created, *y.first);
  });

  PoolBook book;
  book.pools.reserve(shown.size());
  for (const auto& [id, record] : shown) {
    Pool& pool = book.pools.emplace_back(poolOf(*id, *record));
    std::vector<const EntryRecord*> logged;
    for (const auto& [key, entry] : entriesOf(state, *id)) logged.push_back(&entry);
    std::ranges::sort(logged, [](const EntryRecord* x, const EntryRecord* y) {
      return std::tie(x->stamp, x->use.id) < std::tie(y->stamp, y->use.id);
    });
    pool.uses.reserve(logged.size());
    for (const EntryRecord* entry : logged) pool.uses.push_back(entry->use);
  }
  return book;
}

// ---- Recording ----------------------------------------------------------------------------

SyncState record(const SyncState& state, const PoolBook& library, const Uuid& machine, Instant now,
                 Recording how) {
  // changes records edits, removals and deletions as well as additions; any other value only adds
  // pools and entries the state lacks.
  const bool changes = how == Recording::changes;
  // The projection is what this state showed before this call; comparing the library with it tells
  // which uses were removed and which pools were dropped.
  const PoolBook projected = project(state);
  std::unordered_map<Uuid, const Pool*> shown;
  for (const Pool& pool : projected.pools) shown.emplace(pool.id, &pool);

  SyncState result = state;
  // Stamps are issued upward from the state's latest, so each new one is above everything already
  // recorded.
  Stamp last = state.latest();
  // Each issue also moves this machine's seen entry to the new stamp, so the result covers this
  // machine's own changes.
  const auto issue = [&] {
    last = Stamp::next(last, now, machine);
    result.seen[machine] = last;
    return last;
  };
  const auto set = [&]<typename T>(Register<T>& setting, const T& value, bool always) {
    // A setting gets a new stamp only when its value differs, or when always is set. The old stamp
    // moves to replaced, which joinNotes reads as this change having followed the one before it.
    if (always || setting.value != value) setting = {value, issue(), setting.stamp};
  };

  std::unordered_set<Uuid> inLibrary;
  for (const Pool& pool : library.pools) {
    // A library never holds one id twice (loading refuses it); the first would win.
    if (!inLibrary.insert(pool.id).second) continue;
    const auto was = shown.find(pool.id);
    const Pool* before = was == shown.end() ? nullptr : was->second;

    // A pool the state has never held gets one creation stamp that all five registers share, with
    // zero replaced stamps.
    if (auto known = result.pools.find(pool.id); known == result.pools.end()) {
      const Stamp created = issue();
      result.pools.emplace(pool.id, PoolRecord{.created = created,
                                               .name = {pool.name, created, {}},
                                               .capacity = {pool.capacity, created, {}},
                                               .rule = {pool.rule, created, {}},
                                               .zoneID = {pool.zoneID, created, {}},
                                               .activated = {pool.activated, created, {}}});
    } else if (changes) {
      // A pool deleted here and put back (from a backup, say) gets every setting anew: the
      // new stamps are changes no deletion has seen, so the pool is back with all its entries.
      // Additions leave a deleted pool to its new entries, if it has any, to bring it back.
      const bool back = before == nullptr;
      PoolRecord& record = known->second;
      set(record.name, pool.name, back);
      set(record.capacity, pool.capacity, back);
      set(record.rule, pool.rule, back);
      set(record.zoneID, pool.zoneID, back);
      set(record.activated, pool.activated, back);
    }

    // Two entries with one id cannot both be kept apart here: the first counts (the store
    // gives repeated ids fresh ones before it records).
    std::unordered_set<Uuid> entryIDs;
    // A use the state lacks gets a new entry. In changes mode a use whose value differs is stamped
    // again, while an unchanged use keeps its stamp, so recording the same library twice issues
    // nothing new.
    for (const Use& use : pool.uses) {
      if (!entryIDs.insert(use.id).second) continue;
      const EntryKey key{pool.id, use.id};
      // A removal is final for that id: an old copy of the entry does not bring it back.
      if (result.removed.contains(key)) continue;
      if (auto entry = result.entries.find(key); entry == result.entries.end()) {
        result.entries.emplace(key, EntryRecord{use, issue()});
      } else if (changes && entry->second.use != use) {
        entry->second = EntryRecord{use, issue()};
      }
    }
    // This needs before: a use shown before but missing from the library now is erased from
    // entries and marked removed with a fresh stamp. A pool that was not shown therefore removes
    // nothing.
    if (changes && before != nullptr) {
      for (const Use& use : before->uses) {
        if (entryIDs.contains(use.id)) continue;
        const EntryKey key{pool.id, use.id};
        result.entries.erase(key);
        // The key leaves entries as it enters removed; the decoder refuses a file that has a key
        // in both.
        result.removed[key] = issue();
      }
    }
  }

  // Each shown pool that is missing from the library is deleted by marking it with this machine's
  // seen, joined with any earlier mark.
  if (changes) {
    for (const Pool& pool : projected.pools) {
      if (inLibrary.contains(pool.id)) continue;
      // What this machine had seen, its own changes above included: a change it had not
      // seen (a use logged elsewhere meanwhile) brings the pool back.
      Seen& mark = result.deleted[pool.id];
      mark = joinSeen(mark, result.seen);
    }
  }
  return result;
}

// ---- Notes --------------------------------------------------------------------------------

namespace {

std::string inQuotes(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

// Time zone ids are shown bare; other strings are shown in curly quotes.
std::string valueText(const std::string& value, const std::string& what, std::string_view) {
  return what == "time zone" ? value : inQuotes(value);
}
std::string valueText(std::int64_t value, const std::string&, std::string_view) {
  return std::to_string(value);
}
std::string valueText(ResetRule value, const std::string&, std::string_view) {
  return std::string(title(value));
}
// Dates are shown in the pool's zone, or in UTC when that zone is not known.
std::string valueText(Instant value, const std::string&, std::string_view zoneID) {
  if (!value.isFinite()) return "an unknown date";
  return dateText(value, isKnownZone(zoneID) ? zoneID : "UTC");
}

}  // namespace

// Describes each setting where the join kept one value over a concurrent one. before is this
// machine's state, others are the states just read, and names supplies the text for machine ids.
std::vector<std::string> joinNotes(const SyncState& before, const std::vector<SyncState>& others,
                                   const std::map<Uuid, std::string>& names) {
  // The joined state says which value stays; each input on its own says which values were lost.
  SyncState joined = before;
  for (const SyncState& other : others) joined = join(joined, other);

  const auto machineName = [&](const Uuid& id) {
    const auto named = names.find(id);
    // A machine with no name is shown by the first 8 characters of its id text.
    return named != names.end() ? named->second : id.text().substr(0, 8);
  };

  std::vector<std::string> notes;
  // told drops a line already given, as when two inputs hold the same lost value.
  std::set<std::string> told;
  for (const auto& [id, pool] : joined.pools) {
    // A pool that stays deleted has no settings to speak of.
    if (isDeleted(joined, id, pool)) continue;
    // records holds the pool as each input has it, this machine's copy first.
    std::vector<const PoolRecord*> records;
    const auto take = [&](const SyncState& state) {
      if (const auto found = state.pools.find(id); found != state.pools.end())
        records.push_back(&found->second);
    };
    take(before);
    for (const SyncState& other : others) take(other);

    const auto setting = [&]<typename T>(Register<T> PoolRecord::*field, const std::string& what) {
      // The value that stays is the join's; every other that its change had not seen, and
      // that no change known here had replaced, was set at the same time.
      const Register<T>& kept = pool.*field;
      for (const PoolRecord* record : records) {
        const Register<T>& lost = record->*field;
        // Nothing was lost when the record holds the kept change itself or the same value.
        if (lost.stamp == kept.stamp || lost.value == kept.value) continue;
        // Two changes from one machine follow each other rather than clash. A kept register whose
        // replaced stamp is not below the lost one is taken as having followed it.
        if (lost.stamp.machine == kept.stamp.machine || kept.replaced >= lost.stamp) continue;
        // A clash between two changes this machine had both already seen is not new and is left
        // out.
        if (covers(before.seen, lost.stamp) && covers(before.seen, kept.stamp)) continue;
        // If any input shows a change whose replaced stamp is the lost one, that value was
        // overwritten in turn and is no clash.
        const bool replaced = std::ranges::any_of(records, [&](const PoolRecord* other) {
          return (other->*field).replaced == lost.stamp;
        });
        if (replaced) continue;
        // For example, a name set to “Lab” on one machine and to “Lab A” on another gives one line
        // naming both, and says “Lab A” stays when its stamp is higher.
        std::string line = inQuotes(pool.name.value) + ": the " + what + " was set to " +
                           valueText(lost.value, what, pool.zoneID.value) + " on " +
                           machineName(lost.stamp.machine) + " and to " +
                           valueText(kept.value, what, pool.zoneID.value) + " on " +
                           machineName(kept.stamp.machine) +
                           ", neither machine having seen the other's change; " +
                           valueText(kept.value, what, pool.zoneID.value) +
                           " stays, as the later change.";
        if (told.insert(line).second) notes.push_back(std::move(line));
      }
    };
    setting(&PoolRecord::name, "name");
    setting(&PoolRecord::capacity, "capacity");
    setting(&PoolRecord::rule, "reset rule");
    setting(&PoolRecord::zoneID, "time zone");
    setting(&PoolRecord::activated, "activation");
  }
  return notes;
}

// ---- The machine file ---------------------------------------------------------------------

namespace {

constexpr std::string_view kFormat = "quorvel-machine";
constexpr std::int64_t kMachineFileVersion = 1;

// Writes a machine file as compact JSON with members in fixed alphabetical order and map contents
// in key order, so one file always encodes to the same text.
class Encoder {
 public:
  std::string out;

  // Member order here is fixed, and the decoder takes members in any order.
  void file(const MachineFile& f) {
    out += R"({"format":)";
    appendJsonString(out, kFormat);
    out += R"(,"machine":")";
    f.machine.appendText(out);
    out += R"(","name":)";
    appendJsonString(out, f.name);
    out += R"(,"state":)";
    state(f.state);
    out += R"(,"version":)";
    appendJsonNumber(out, kMachineFileVersion);
    out += R"(,"written":)";
    instant(f.written);
    out += '}';
  }

 private:
  // Each map of the state is written as an array of objects; a map key is spread into members such
  // as pool and id, from which the decoder rebuilds the key.
  void state(const SyncState& s) {
    out += R"({"deleted":[)";
    list(s.deleted, [&](const auto& mark) {
      out += R"({"pool":")";
      mark.first.appendText(out);
      out += R"(","seen":)";
      seen(mark.second);
      out += '}';
    });
    out += R"(],"entries":[)";
    list(s.entries, [&](const auto& entry) {
      out += R"({"at":)";
      instant(entry.second.use.at);
      out += R"(,"id":")";
      entry.first.second.appendText(out);
      out += R"(","pool":")";
      entry.first.first.appendText(out);
      out += R"(","stamp":)";
      stamp(entry.second.stamp);
      out += R"(,"units":)";
      appendJsonNumber(out, entry.second.use.units);
      out += '}';
    });
    out += R"(],"pools":[)";
    list(s.pools, [&](const auto& pool) {
      const PoolRecord& p = pool.second;
      out += R"({"activated":)";
      setting(p.activated, [&](Instant at) { instant(at); });
      out += R"(,"capacity":)";
      setting(p.capacity, [&](std::int64_t capacity) { appendJsonNumber(out, capacity); });
      out += R"(,"created":)";
      stamp(p.created);
      out += R"(,"id":")";
      pool.first.appendText(out);
      out += R"(","name":)";
      setting(p.name, [&](const std::string& name) { appendJsonString(out, name); });
      out += R"(,"rule":)";
      setting(p.rule, [&](ResetRule rule) { appendJsonString(out, rawValue(rule)); });
      out += R"(,"zoneID":)";
      setting(p.zoneID, [&](const std::string& zone) { appendJsonString(out, zone); });
      out += '}';
    });
    out += R"(],"removed":[)";
    list(s.removed, [&](const auto& removal) {
      out += R"({"id":")";
      removal.first.second.appendText(out);
      out += R"(","pool":")";
      removal.first.first.appendText(out);
      out += R"(","stamp":)";
      stamp(removal.second);
      out += '}';
    });
    out += R"(],"seen":)";
    seen(s.seen);
    out += '}';
  }

  // Writes the items with a comma between each two and none after the last.
  template <typename Map, typename Each>
  void list(const Map& map, Each&& each) {
    bool first = true;
    for (const auto& item : map) {
      if (!first) out += ',';
      first = false;
      each(item);
    }
  }

  // A Seen map is written as its stamps only; each stamp carries its machine, which the decoder
  // takes as the key again.
  void seen(const Seen& s) {
    out += '[';
    list(s, [&](const auto& latest) { stamp(latest.second); });
    out += ']';
  }

  // A register is written as its replaced stamp, its stamp and its value, with value writing the
  // value in the register's own type.
  template <typename T, typename Value>
  void setting(const Register<T>& r, Value&& value) {
    out += R"({"replaced":)";
    stamp(r.replaced);
    out += R"(,"stamp":)";
    stamp(r.stamp);
    out += R"(,"value":)";
    value(r.value);
    out += '}';
  }

  // "819212345678.0.0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E": wall, counter, machine.
  void stamp(const Stamp& s) {
    out += '"';
    appendJsonNumber(out, s.wall);
    out += '.';
    appendJsonNumber(out, static_cast<std::int64_t>(s.counter));
    out += '.';
    s.machine.appendText(out);
    out += '"';
  }

  // A state made from valid libraries has only finite instants; anything else is written as
  // null, which no reader takes, rather than as a number that reads back as another.
  void instant(Instant at) {
    if (at.isFinite()) {
      appendJsonNumber(out, at.reference());
    } else {
      out += "null";
    }
  }
};

// Where the decoder stands, for messages such as "state.entries[3].units: …": a chain of
// places on the stack, put into words only when something fails.
struct Where {
  // Points to the caller's Where, which stays alive on the stack while this one is in use; nullptr
  // marks the top.
  const Where* parent = nullptr;
  std::string_view key{};
  // -1 marks a member step, and 0 or more marks an array element.
  std::ptrdiff_t index = -1;

  Where member(std::string_view k) const { return {this, k, -1}; }
  Where element(std::size_t i) const { return {this, {}, static_cast<std::ptrdiff_t>(i)}; }

  // Built from the top down: the top, then member state, member entries, element 3 and member
  // units give "state.entries[3].units". The top alone gives an empty text.
  std::string text() const {
    std::string s = parent != nullptr ? parent->text() : std::string();
    if (!key.empty()) {
      if (!s.empty()) s += '.';
      s += key;
    }
    if (index >= 0) s += "[" + std::to_string(index) + "]";
    return s;
  }
};

// Reads a machine file with the streaming reader, checking each value's kind and range. The first
// fault met is kept with its place and returned by message.
class Decoder {
 public:
  explicit Decoder(std::string_view document) : reader_(document) {}

  // A syntax fault from the reader comes before a decoding fault.
  std::string message() const { return reader_.error().empty() ? fault_ : reader_.error(); }

  // The state member may come anywhere in the object, so its position is kept and it is read last.
  // Once format and version are checked, a file of another kind or version fails on those members
  // and not on its state.
  bool file(MachineFile& f) {
    const Where top;
    std::string format;
    std::int64_t version = 0;
    // state stays null when the member is missing; allPresent then fails before moveTo is reached.
    const char* state = nullptr;
    std::uint32_t present = 0;
    const bool read = object(
        top, {"format", "version", "machine", "name", "state", "written"},
        [&](std::string_view key, const Where& at) {
          if (key == "format") return string(format, at);
          if (key == "machine") return uuid(f.machine, at);
          if (key == "name") return string(f.name, at);
          if (key == "version") return integer(version, at);
          if (key == "written") return instant(f.written, at);
          // Read once the format and version are known to be this one's.
          reader_.peek();
          state = reader_.position();
          return reader_.skipValue();
        },
        &present);
    if (!read) return false;
    if (!reader_.atEnd()) return reader_.fail("the end of the text after the top-level object");
    // A missing format leaves format empty and fails here, before the missing-member check.
    if (format != kFormat) {
      return fail(top.member("format"), "expected \"quorvel-machine\", not another kind of file");
    }
    if (version != kMachineFileVersion) {
      return fail(top.member("version"),
                  "expected 1; this file was written by a different version of Quorvel");
    }
    // present has one bit for each name in the list above, in that order.
    if (!allPresent(top, {"format", "version", "machine", "name", "state", "written"}, present))
      return false;
    reader_.moveTo(state);
    return syncState(f.state, top.member("state"));
  }

 private:
  enum class Known { yes, no };

  // Reads an object: `member(key, where)` reads the value of each key in `required` (every
  // one of which must be there, unless `present` is given: then it tells which were); any
  // other member is checked as JSON and dropped.
  template <typename Member>
  bool object(const Where& where, std::initializer_list<std::string_view> required,
              Member&& member, std::uint32_t* present = nullptr) {
    if (!enter('{', where, "an object")) return false;
    std::uint32_t found = 0;
    // Each required key owns one bit, its place in the list, so for {"a", "b"} a is 1 and b is 2.
    // found gathers the bits of the keys met, which allows up to 32 required keys. A key met twice
    // is read twice.
    const bool read = reader_.eachMember([&](std::string_view key) {
      std::uint32_t bit = 1;
      for (const std::string_view k : required) {
        if (k == key) {
          found |= bit;
          return member(k, where.member(k));
        }
        bit <<= 1;
      }
      // Members that are not required are still checked as JSON, then skipped.
      return reader_.skipValue();
    });
    if (!read) return false;
    if (present != nullptr) {
      *present = found;
      return true;
    }
    return allPresent(where, required, found);
  }

  // Reports the first required key, in list order, whose bit is not set.
  bool allPresent(const Where& where, std::initializer_list<std::string_view> required,
                  std::uint32_t found) {
    std::uint32_t bit = 1;
    for (const std::string_view k : required) {
      if (!(found & bit)) return fail(where, "missing member \"" + std::string(k) + "\"");
      bit <<= 1;
    }
    return true;
  }

  template <typename Element>
  bool array(const Where& where, Element&& element) {
    if (!enter('[', where, "an array")) return false;
    bool first = true;
    // i counts elements, so a fault names its index; element returning false stops the array at
    // once.
    for (std::size_t i = 0;; ++i) {
      const auto step = reader_.nextElement(first);
      if (step == json::Reader::Step::error) return false;
      if (step == json::Reader::Step::done) return true;
      if (!element(where.element(i))) return false;
    }
  }

  bool syncState(SyncState& s, const Where& where) {
    std::vector<std::pair<EntryKey, Where>> removals;
    // removedKeys keeps the removed keys in file order, so a clash can be reported at its index in
    // the removed array.
    std::vector<EntryKey> removedKeys;
    const bool read = object(
        where, {"deleted", "entries", "pools", "removed", "seen"},
        [&](std::string_view key, const Where& at) {
          if (key == "seen") return seen(s.seen, at);
          if (key == "deleted") {
            // A list given twice replaces the earlier one, so each list is cleared before it is
            // read.
            s.deleted.clear();
            return array(at, [&](const Where& w) { return deletion(s.deleted, w); });
          }
          if (key == "entries") {
            s.entries.clear();
            return array(at, [&](const Where& w) { return entry(s.entries, w); });
          }
          if (key == "pools") {
            s.pools.clear();
            return array(at, [&](const Where& w) { return pool(s.pools, w); });
          }
          // The one required key left is removed.
          s.removed.clear();
          removedKeys.clear();
          return array(at, [&](const Where& w) { return removal(s.removed, removedKeys, w); });
        });
    if (!read) return false;
    // Checked after the object ends, since removed may come before or after entries; a key that is
    // both live and removed is refused.
    for (std::size_t i = 0; i < removedKeys.size(); ++i) {
      if (s.entries.contains(removedKeys[i])) {
        return fail(where.member("removed").element(i),
                    "the entry is also among the live entries");
      }
    }
    return true;
  }

  // Each stamp's own machine is its key, and a second stamp from one machine is refused rather
  // than dropped.
  bool seen(Seen& s, const Where& where) {
    s.clear();
    return array(where, [&](const Where& at) {
      Stamp latest;
      if (!stamp(latest, at)) return false;
      if (!s.emplace(latest.machine, latest).second)
        return fail(at, "the machine is listed twice");
      return true;
    });
  }

  bool deletion(std::map<Uuid, Seen>& deleted, const Where& where) {
    Uuid pool;
    Seen mark;
    const bool read = object(where, {"pool", "seen"}, [&](std::string_view key, const Where& at) {
      return key == "pool" ? uuid(pool, at) : seen(mark, at);
    });
    if (!read) return false;
    if (!deleted.emplace(pool, std::move(mark)).second)
      return fail(where.member("pool"), "the pool is listed twice");
    return true;
  }

  // The entry's key is rebuilt from pool and id; a second entry with the same pair is refused.
  bool entry(std::map<EntryKey, EntryRecord>& entries, const Where& where) {
    Uuid pool;
    EntryRecord e;
    const bool read = object(where, {"at", "id", "pool", "stamp", "units"},
                             [&](std::string_view key, const Where& at) {
                               if (key == "at") return instant(e.use.at, at);
                               if (key == "id") return uuid(e.use.id, at);
                               if (key == "pool") return uuid(pool, at);
                               if (key == "stamp") return stamp(e.stamp, at);
                               return units(e.use.units, at);
                             });
    if (!read) return false;
    if (!entries.emplace(EntryKey{pool, e.use.id}, e).second)
      return fail(where, "the entry is listed twice");
    return true;
  }

  bool removal(std::map<EntryKey, Stamp>& removed, std::vector<EntryKey>& keys,
               const Where& where) {
    EntryKey key;
    Stamp when;
    const bool read =
        object(where, {"id", "pool", "stamp"}, [&](std::string_view k, const Where& at) {
          if (k == "id") return uuid(key.second, at);
          if (k == "pool") return uuid(key.first, at);
          return stamp(when, at);
        });
    if (!read) return false;
    if (!removed.emplace(key, when).second) return fail(where, "the entry is listed twice");
    keys.push_back(key);
    return true;
  }

  // Each register has its own value check. A name must not be blank and must be within
  // kMaxNameCharacters characters; capacity uses the units range; rule must be a known raw name;
  // zoneID must be a known zone.
  bool pool(std::map<Uuid, PoolRecord>& pools, const Where& where) {
    Uuid id;
    PoolRecord p;
    const bool read = object(
        where, {"activated", "capacity", "created", "id", "name", "rule", "zoneID"},
        [&](std::string_view key, const Where& at) {
          if (key == "activated") {
            return setting(p.activated, at,
                           [&](Instant& v, const Where& w) { return instant(v, w); });
          }
          if (key == "capacity") {
            return setting(p.capacity, at,
                           [&](std::int64_t& v, const Where& w) { return units(v, w); });
          }
          if (key == "created") return stamp(p.created, at);
          if (key == "id") return uuid(id, at);
          if (key == "name") {
            return setting(p.name, at, [&](std::string& v, const Where& w) {
              if (!string(v, w)) return false;
              if (trimmed(v).empty() || characterCount(v) > kMaxNameCharacters)
                return fail(w, "expected a name of 1 to 80 characters");
              return true;
            });
          }
          if (key == "rule") {
            return setting(p.rule, at, [&](ResetRule& v, const Where& w) { return rule(v, w); });
          }
          return setting(p.zoneID, at, [&](std::string& v, const Where& w) {
            if (!string(v, w)) return false;
            if (!isKnownZone(v)) return fail(w, "expected a known time zone");
            return true;
          });
        });
    if (!read) return false;
    if (!pools.emplace(id, p).second) return fail(where.member("id"), "the pool is listed twice");
    return true;
  }

  template <typename T, typename Value>
  bool setting(Register<T>& r, const Where& where, Value&& value) {
    return object(where, {"replaced", "stamp", "value"}, [&](std::string_view key, const Where& at) {
      if (key == "replaced") return stamp(r.replaced, at);
      if (key == "stamp") return stamp(r.stamp, at);
      return value(r.value, at);
    });
  }

  // ---- Values ----

  // A value of the wrong kind is a decoding fault; something that is no value at all is a
  // syntax fault.
  bool wrongType(const Where& where, std::string_view expected) {
    // If the next byte cannot start any JSON value, the fault goes to the reader as syntax;
    // otherwise a value is there but has the wrong kind.
    if (!json::Reader::opensValue(reader_.peek())) return reader_.fail("a value");
    return fail(where, "expected " + std::string(expected));
  }

  bool enter(char open, const Where& where, std::string_view expected) {
    if (reader_.peek() != open) return wrongType(where, expected);
    return reader_.enter();
  }

  bool number(json::Number& n, const Where& where, std::string_view expected) {
    const char c = reader_.peek();
    // Only a '-' or a digit can start a JSON number.
    if (c != '-' && (c < '0' || c > '9')) return wrongType(where, expected);
    return reader_.readNumber(n);
  }

  bool integer(std::int64_t& value, const Where& where) {
    json::Number n;
    if (!number(n, where, "an integer")) return false;
    // The number must be integral, fit in int64, and be read by from_chars through its whole text.
    const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (!n.integral || result.ec != std::errc() ||
        result.ptr != n.text.data() + n.text.size()) {
      return fail(where, "expected an integer that fits in 64 bits");
    }
    return true;
  }

  bool units(std::int64_t& value, const Where& where) {
    static constexpr std::string_view expected = "a whole number from 1 to 10,000,000";
    json::Number n;
    if (!number(n, where, expected)) return false;
    // The number must be integral and within 1 to kMaxUnits.
    const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (!n.integral || result.ec != std::errc() || value < 1 || value > kMaxUnits)
      return fail(where, "expected " + std::string(expected));
    return true;
  }

  bool instant(Instant& value, const Where& where) {
    json::Number n;
    if (!number(n, where, "a number")) return false;
    double seconds = 0.0;
    // Any number that fits in a double is taken as a reference time.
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
    std::string text;
    // Peeked first, so a value that is not a string is reported as the wrong kind.
    if (reader_.peek() != '"') return wrongType(where, "a UUID text");
    if (!string(text, where)) return false;
    const auto parsed = Uuid::parse(text);
    if (!parsed) return fail(where, "expected a UUID text");
    value = *parsed;
    return true;
  }

  bool stamp(Stamp& value, const Where& where) {
    static constexpr std::string_view expected = "a stamp \"WALL.COUNTER.MACHINE\"";
    std::string text;
    if (reader_.peek() != '"') return wrongType(where, expected);
    if (!string(text, where)) return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    // "5.2.<uuid>" gives wall 5 and counter 2, and the text after the second dot goes to
    // Uuid::parse; a missing dot after either number fails.
    const auto wall = std::from_chars(p, end, value.wall);
    if (wall.ec != std::errc() || wall.ptr == end || *wall.ptr != '.')
      return fail(where, "expected " + std::string(expected));
    const auto counter = std::from_chars(wall.ptr + 1, end, value.counter);
    if (counter.ec != std::errc() || counter.ptr == end || *counter.ptr != '.')
      return fail(where, "expected " + std::string(expected));
    const auto machine = Uuid::parse(std::string_view(counter.ptr + 1, end));
    if (!machine) return fail(where, "expected " + std::string(expected));
    value.machine = *machine;
    return true;
  }

  bool rule(ResetRule& value, const Where& where) {
    static constexpr std::string_view expected =
        "one of \"rolling\", \"day\", \"month\", \"subscriptionMonth\", \"anniversary\"";
    std::string text;
    if (reader_.peek() != '"') return wrongType(where, expected);
    if (!string(text, where)) return false;
    // Only the raw names resetRuleFromRaw accepts are taken; the message lists them.
    const auto parsed = resetRuleFromRaw(text);
    if (!parsed) return fail(where, "expected " + std::string(expected));
    value = *parsed;
    return true;
  }

  bool fail(const Where& where, const std::string& problem) {
    // Only the first fault is kept; faults met while the read unwinds do not replace it, and every
    // call still returns false.
    if (fault_.empty()) {
      const std::string place = where.text();
      fault_ = (place.empty() ? std::string("top level") : place) + ": " + problem;
    }
    return false;
  }

  json::Reader reader_;
  std::string fault_;
};

}  // namespace

std::string encode(const MachineFile& file) {
  Encoder encoder;
  encoder.file(file);
  return std::move(encoder.out);
}

// A fault comes back as one message: either the reader's syntax error or "place: problem", with
// "top level" as the place when there is none.
std::expected<MachineFile, std::string> decodeMachineFile(std::string_view document) {
  MachineFile file;
  Decoder decoder(document);
  if (!decoder.file(file)) return std::unexpected(decoder.message());
  return file;
}

}  // namespace quorvel
