// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What several machines share through a sync folder. Each machine writes only its own file
// there; each file holds a `SyncState`: everything that machine knows of every machine's
// changes, each stamped. The library of a machine is `project(join of all files)`.
//
// The join is a lattice join: commutative, associative and idempotent, so the files can be
// joined in any order, any number of times, and every machine that has read the same files
// ends with the same library. Its rules:
//   - an entry logged anywhere is kept unless it was removed anywhere (a removal is only
//     ever made of an entry its machine had seen, so it never hides one logged later);
//   - a pool deleted on one machine stays deleted unless a change to it exists that the
//     deleting machine had not seen (a creation, a setting, a live entry): then it is back,
//     whole. A deletion records what its machine had seen (`Seen`), not when it happened:
//     clocks of two machines cannot order a deletion against a use neither saw;
//   - each setting of a pool takes the value of its latest change (by stamp).

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/ResetRule.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

// When a change was made, by a hybrid logical clock: the machine's wall time in whole
// milliseconds since 2001-01-01T00:00:00Z, a counter that orders changes within one
// millisecond or while the wall clock stands behind a stamp already seen, and the machine.
// Ordered by wall, then counter, then machine, so no two machines' stamps are ever equal.
// The zero stamp (all zero) is before every real one and means "none".
struct Stamp {
  std::int64_t wall = 0;
  std::uint32_t counter = 0;
  Uuid machine{};

  friend auto operator<=>(const Stamp&, const Stamp&) = default;
  friend bool operator==(const Stamp&, const Stamp&) = default;

  // The next stamp of `machine`: later than `latest` (the latest stamp it knows of, from any
  // machine) and, when its clock is ahead, at `now`.
  //   latest {1000, 4, B}, now 2000.4 ms → {2000, 0, machine}
  //   latest {3000, 4, B}, now 2000 ms (clock behind) → {3000, 5, machine}
  static Stamp next(const Stamp& latest, Instant now, const Uuid& machine);
};

// For each machine, the latest of its stamps a state takes in. Every change of that machine
// up to that stamp is in the state: a machine stamps its changes in increasing order on its
// own latest state, and every file is read whole.
using Seen = std::map<Uuid, Stamp>;

// Whether the change stamped `stamp` is among those `seen` takes in: `seen` has its machine,
// at that stamp or later.
bool covers(const Seen& seen, const Stamp& stamp);

// One setting of a pool: its value, the change that set it, and the change it replaced (the
// value its machine saw then; the zero stamp for the first). A later change that had not
// seen another is concurrent with it.
template <typename T>
struct Register {
  T value{};
  Stamp stamp;
  Stamp replaced;

  friend bool operator==(const Register&, const Register&) = default;
};

// A pool's settings, each with its own stamp, and when it was first created (which orders
// the pools in the library; the earliest creation when several machines brought it).
struct PoolRecord {
  Stamp created;
  Register<std::string> name;
  Register<std::int64_t> capacity;
  Register<ResetRule> rule;
  Register<std::string> zoneID;
  Register<Instant> activated;

  friend bool operator==(const PoolRecord&, const PoolRecord&) = default;
};

// An entry of a pool, and when it was logged (which orders a pool's entries in the library).
struct EntryRecord {
  Use use;
  Stamp stamp;

  friend bool operator==(const EntryRecord&, const EntryRecord&) = default;
};

// Entries are known by their pool and their id.
using EntryKey = std::pair<Uuid, Uuid>;  // pool id, entry id

// What one machine knows. Only grows: an entry removed stays as a removal mark, a pool
// deleted keeps its record and its entries, under a deletion mark.
struct SyncState {
  Seen seen;
  std::map<Uuid, PoolRecord> pools;
  std::map<EntryKey, EntryRecord> entries;  // live entries only: never one in `removed`
  std::map<EntryKey, Stamp> removed;        // removal marks
  std::map<Uuid, Seen> deleted;             // per pool, what the deleting machines had seen

  friend bool operator==(const SyncState&, const SyncState&) = default;

  // The latest stamp this state knows of, from any machine: the zero stamp when empty.
  Stamp latest() const;
};

// The lattice join of two states: `seen` and deletion marks pointwise latest, the earliest
// creation of a pool, each setting's latest register, removal marks united (the latest stamp
// of each), live entries united less every removed one. Stamps that tie (only a damaged file
// has them) are settled by the values, so the result never depends on the order. The result
// keeps the invariant that no entry is both live and removed; on states that keep it, the
// join is idempotent.
SyncState join(const SyncState& a, const SyncState& b);

// The library `state` stands for: every pool not deleted (see the rules above), in order of
// creation (ties by id), each with its live entries in order of logging (ties by id).
// Version 1. A pool is deleted when its deletion mark covers its creation, the stamp of each
// setting and of each live entry. Entries of a pool the state has no record of are left out.
PoolBook project(const SyncState& state);

// How `record` treats what the state has and the library lacks.
enum class Recording {
  // The library descends from `project(state)`: an entry it lacks was removed on this
  // machine, a pool it lacks was deleted here, a setting that differs was changed here.
  changes,
  // The library does not descend from the state (a machine joining a folder, or one whose
  // own file was lost): only what it adds counts. Nothing is removed or deleted, and a pool
  // the state already has keeps the state's settings.
  additions,
};

// `state` with the differences between `project(state)` and `library` recorded as changes of
// `machine` at `now`, stamped in increasing order after `state.latest()`, and `seen[machine]`
// set to the last of them. New pools and entries keep the library's order (each pool's new
// settings, then its new entries). Nothing changes when the library equals the projection.
//   - A removal is final for that id: an entry whose id was removed is not added again (to
//     put a removed use back, give it a new id).
//   - A deleted pool that the library has again (a backup put back) gets every setting anew,
//     so it comes back, whole: with every live entry the state holds for it.
//   - A deletion mark records the state's `seen`, the new stamps included.
//   - Of two entries with the same id in one pool of the library, the first counts.
SyncState record(const SyncState& state, const PoolBook& library, const Uuid& machine, Instant now,
                 Recording how = Recording::changes);

// What the user should know of a join: one line for each setting that two machines changed
// without having seen each other's change, of which one is new to `before` (so each is told
// once), saying which value stays and why (the later change). Each value is set against the
// one that stays in the join of `before` and `others`; one that a known change replaced, and
// the settings of a pool that stays deleted, are not told. Lines are not repeated. `names`
// gives machines' names for the text; a missing one is called by the first 8 digits of its id.
//   “Team credits”: the capacity was set to 111 on laptop and to 222 on desk, neither
//   machine having seen the other's change; 222 stays, as the later change.
std::vector<std::string> joinNotes(const SyncState& before, const std::vector<SyncState>& others,
                                   const std::map<Uuid, std::string>& names);

// One machine's file in the sync folder.
struct MachineFile {
  Uuid machine;
  std::string name;  // the machine's name as its user gave it
  Instant written;   // when the machine last wrote the file
  SyncState state;

  friend bool operator==(const MachineFile&, const MachineFile&) = default;
};

// The machine file's document: compact JSON, keys sorted, with "format":"quorvel-machine"
// and "version":1, instants as the library writes them, each stamp as one string
// "WALL.COUNTER.MACHINE" ("819212345678.0.0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E"), maps as
// arrays in key order:
//   {"format":"quorvel-machine","machine":"…","name":"desk","state":{"deleted":[{"pool":…,
//    "seen":[stamp…]}],"entries":[{"at":…,"id":…,"pool":…,"stamp":…,"units":…}],"pools":[{
//    "activated":{"replaced":…,"stamp":…,"value":…},"capacity":{…},"created":stamp,"id":…,
//    "name":{…},"rule":{…},"zoneID":{…}}],"removed":[{"id":…,"pool":…,"stamp":…}],
//    "seen":[stamp…]},"version":1,"written":819212345.678}
std::string encode(const MachineFile& file);
// Reads a machine file; anything not as `encode` writes it (another format or version, a
// structural fault, a pool or entry that would not validate, an id listed twice, an entry
// both live and removed) fails with a one-line reason that names where:
//   "state.entries[3].units: expected a whole number from 1 to 10,000,000"
// Members it does not know are passed over.
std::expected<MachineFile, std::string> decodeMachineFile(std::string_view document);

}  // namespace quorvel
