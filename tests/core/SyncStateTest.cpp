// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/core/SyncState.h"

namespace quorvel {
namespace {

// Machines, pools and entries are named by a letter or a number; each stands for the same id
// everywhere in a test.
Uuid idOf(char kind, int n) {
  // Byte 0 holds the kind. Bytes 1 and 2 hold n's low 16 bits, low byte first, and byte 15 repeats
  // the low byte. All other bytes stay zero, so ids differ whenever the kind differs or n differs
  // below 65536.
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  bytes[1] = static_cast<std::uint8_t>(n);
  bytes[2] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}
// Machines, pools and entries use different kinds, so a letter used both as a machine and as a
// pool gives two different ids.
Uuid machineID(char letter) { return idOf('M', letter); }
Uuid poolID(char letter) { return idOf('P', letter); }
Uuid entryID(int n) { return idOf('E', n); }

// Each pool has capacity 10, resets daily in UTC, and is named by its letter, which is the name
// sketchOf prints.
Pool newPool(char letter, Instant now) {
  return Pool{.id = poolID(letter),
              .name = std::string(1, letter),
              .capacity = 10,
              .rule = ResetRule::day,
              .zoneID = "UTC",
              .activated = now,
              .uses = {}};
}

// "P(10): 1 2 | Q(10)": each pool's name and capacity, then its entries' units.
std::string sketchOf(const PoolBook& book) {
  std::string text;
  // A pool without uses gets no colon, and an empty book gives empty text, which is what the
  // deletion rule expects.
  for (const Pool& p : book.pools) {
    if (!text.empty()) text += " | ";
    text += p.name + "(" + std::to_string(p.capacity) + ")";
    if (!p.uses.empty()) text += ":";
    for (const Use& u : p.uses) text += " " + std::to_string(u.units);
  }
  return text;
}

// One machine of a scripted folder: its file's state and its local library.
struct Machine {
  // state is what the machine's file holds. library is what the machine shows and edits.
  Uuid id;
  SyncState state;
  PoolBook library;
};

// Runs steps such as "A new P", "A log P 3" (entry 3, of 3 units), "A unlog P 3",
// "A cap P 20", "A delete P", "A join B" (takes in B's file), "A lose" (its file is lost, the
// library stays) and "A rejoin B" (a machine without a file joins with its library). Each
// step is a second after the last.
class Folder {
 public:
  // Each step first moves the clock on by one second. join, lose and rejoin set the state directly
  // and skip the recording at the end of the loop. Every other verb edits the library, then
  // records it into the state.
  void run(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      now_ = now_ + Seconds(1.0);
      std::istringstream words(step);
      char who = 0;
      std::string verb;
      char pool = 0;
      // The third word is read into pool; for join and rejoin it names the other machine instead.
      words >> who >> verb;
      Machine& m = machine(who);
      if (verb == "join") {
        words >> pool;
        m.state = join(m.state, machine(pool).state);
        m.library = project(m.state);
        continue;
      }
      if (verb == "lose") {
        // The state is cleared while the library stays, so the library now holds changes that no
        // state carries.
        m.state = {};
        continue;
      }
      if (verb == "rejoin") {
        words >> pool;
        // Recording::additions records the library onto the other machine's state. As the rule
        // case below shows, it adds what is missing, leaves removals and deletions in place, and
        // keeps the state's settings: P keeps capacity 30 over the library's 20, and the removed
        // entry 1 does not return.
        m.state = record(machine(pool).state, m.library, m.id, now_, Recording::additions);
        m.library = project(m.state);
        continue;
      }
      words >> pool;
      int n = 0;
      // n is the entry number and its units for log and unlog, and the new capacity for cap. It
      // stays 0 for new and delete.
      words >> n;
      if (verb == "new") {
        m.library.pools.push_back(newPool(pool, now_));
      } else if (verb == "delete") {
        m.library.removePool(poolID(pool));
      } else if (verb == "log") {
        // The entry's id and its units both come from n, so the units printed in a sketch identify
        // entries.
        m.library.find(poolID(pool))->uses.push_back(Use{entryID(n), now_, n});
      } else if (verb == "unlog") {
        m.library.find(poolID(pool))->removeUse(entryID(n));
      } else if (verb == "cap") {
        m.library.find(poolID(pool))->capacity = n;
      } else {
        ADD_FAILURE() << "unknown step " << step;
      }
      // record stamps every difference with this machine's id and now_. Projecting the new state
      // must give back the library exactly, or the recording lost or added something.
      m.state = record(m.state, m.library, m.id, now_);
      EXPECT_EQ(project(m.state), m.library) << step;
    }
  }

  Machine& machine(char letter) {
    // A machine is created on first mention, with the id derived from its letter.
    auto [it, added] = machines_.try_emplace(letter);
    if (added) it->second.id = machineID(letter);
    return it->second;
  }

  // What every machine shows once it has read every file.
  PoolBook converged() const {
    // Folding every machine's state into an empty one gives the state that any machine reaches
    // after reading every file.
    SyncState all;
    for (const auto& [letter, m] : machines_) all = join(all, m.state);
    return project(all);
  }

 private:
  std::map<char, Machine> machines_;
  Instant now_ = Instant::fromReference(800'000'000.0);
};

// ---- The lattice ------------------------------------------------------------------------

// Machines that log, unlog, edit, create and delete pools, join each other's files in a
// random order and sometimes lose their own file; their clocks disagree by seconds.
class Simulation {
 public:
  // The seed makes each run repeatable. There are 3 or 4 machines, each with a fixed clock skew
  // between -5 and +5 seconds, drawn in milliseconds.
  explicit Simulation(std::uint64_t seed) : rng_(seed) {
    const int count = pick(3, 4);
    for (int i = 0; i < count; ++i) {
      machines_.push_back(Machine{.id = machineID(static_cast<char>('A' + i)), .state = {}, .library = {}});
      skews_.push_back(Seconds(pick(-5000, 5000) / 1000.0));
    }
  }

  std::vector<SyncState> run(int steps) {
    std::vector<SyncState> states;
    for (int step = 0; step < steps; ++step) {
      // A shared clock moves on 0 to 3 seconds per step. Each machine reads it through its own
      // skew, so stamps from different machines can run out of order against real time.
      clock_ = clock_ + Seconds(pick(0, 3000) / 1000.0);
      const auto i = static_cast<std::size_t>(pick(0, static_cast<int>(machines_.size()) - 1));
      Machine& m = machines_[i];
      const Instant now = clock_ + skews_[i];
      // Actions 0 to 24 join another machine's state, possibly the machine's own. Actions 25 to 27
      // rejoin from the next machine's file. Actions 28 to 99 make a local change and record it.
      const int action = pick(0, 99);
      if (action < 25) {
        Machine& other = machines_[static_cast<std::size_t>(
            pick(0, static_cast<int>(machines_.size()) - 1))];
        m.state = join(m.state, other.state);
        m.library = project(m.state);
      } else if (action < 28) {
        // Its file lost: it joins again with its library, from another machine's file.
        const Machine& other = machines_[(i + 1) % machines_.size()];
        m.state = record(other.state, m.library, m.id, now, Recording::additions);
        m.library = project(m.state);
      } else {
        change(m.library, action, now);
        // The recording is checked against the library before it replaces the machine's state.
        const SyncState recorded = record(m.state, m.library, m.id, now);
        EXPECT_EQ(project(recorded), m.library);
        m.state = recorded;
      }
      // Every intermediate state is kept, so the lattice laws are tested on partial histories as
      // well as final ones.
      states.push_back(m.state);
    }
    return states;
  }

  const std::vector<Machine>& machines() const { return machines_; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

 private:
  void change(PoolBook& library, int action, Instant now) {
    // On an empty library every change creates a pool. Otherwise 28–33 creates a pool, 34–69 logs
    // 1 to 5 units, 70–81 removes an entry, 82–87 sets capacity, 88–91 renames, 92–94 changes the
    // rule and 95–99 deletes. An action of 70–81 on a pool with no uses falls through to setting
    // capacity.
    if (library.pools.empty() || action < 34) {
      Pool pool = newPool('P', now);
      // One counter serves both pools and entries, so each id made in a run is new.
      pool.id = idOf('P', ++made_);
      pool.name = "Pool " + std::to_string(made_);
      library.pools.push_back(pool);
      return;
    }
    Pool& pool = library.pools[static_cast<std::size_t>(
        pick(0, static_cast<int>(library.pools.size()) - 1))];
    if (action < 70) {
      pool.uses.push_back(Use{idOf('E', ++made_), now, pick(1, 5)});
    } else if (action < 82 && !pool.uses.empty()) {
      pool.uses.erase(pool.uses.begin() + pick(0, static_cast<int>(pool.uses.size()) - 1));
    } else if (action < 88) {
      pool.capacity = pick(1, 1000);
    } else if (action < 92) {
      pool.name = "Renamed " + std::to_string(pick(1, 9));
    } else if (action < 95) {
      // The index runs from 0 to 4 and takes one of five rules.
      pool.rule = allResetRules[static_cast<std::size_t>(pick(0, 4))];
    } else {
      library.removePool(pool.id);
    }
  }

  std::mt19937_64 rng_;
  std::vector<Machine> machines_;
  std::vector<Seconds> skews_;
  Instant clock_ = Instant::fromReference(800'000'000.0);
  int made_ = 0;
};

// States no machine writes, but a damaged or hand-made file can hold.
std::vector<SyncState> oddStates() {
  // s1 and s2 share wall and counter and differ only in machine, so any ordering between them
  // rests on the machine id alone.
  const Stamp s1{1000, 0, machineID('X')};
  const Stamp s2{1000, 0, machineID('Y')};
  const EntryKey key{poolID('P'), entryID(1)};
  const PoolRecord pool{.created = {},
                        .name = {"P", s1, {}},
                        .capacity = {5, s1, {}},
                        .rule = {ResetRule::day, s1, {}},
                        .zoneID = {"UTC", s1, {}},
                        .activated = {Instant::fromReference(0.0), s1, {}}};
  PoolRecord other = pool;
  other.capacity = {7, s1, s2};  // the same stamp, another value
  other.created = s2;

  // live holds the pool and one live entry. removed holds the same pool with a conflicting
  // capacity, removes that entry and deletes the pool with an empty map. clash gives the same key
  // another use under the same stamp, and deletes the pool with a map that names X at s1.
  SyncState live;
  live.pools[poolID('P')] = pool;
  live.entries[key] = EntryRecord{Use{entryID(1), Instant::fromReference(1.0), 1}, s1};
  SyncState removed;
  removed.pools[poolID('P')] = other;
  removed.removed[key] = s2;
  removed.deleted[poolID('P')] = {};
  SyncState clash;
  clash.entries[key] = EntryRecord{Use{entryID(1), Instant::fromReference(2.0), 3}, s1};
  clash.deleted[poolID('P')] = {{machineID('X'), s1}};
  return {live, removed, clash, SyncState{}};
}

// For each seed, random triples drawn from 80 simulated states plus the odd ones must satisfy
// these laws. Then the order in which files are merged cannot change the result. Recording a
// state's own projection, as a new machine at a far later instant, must leave the state equal, so
// nothing was stamped.
TEST(SyncStateTest, JoinIsCommutativeAssociativeAndIdempotent) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Simulation simulation(seed);
    std::vector<SyncState> states = simulation.run(80);
    for (const SyncState& odd : oddStates()) states.push_back(odd);
    const auto any = [&]() -> const SyncState& {
      return states[static_cast<std::size_t>(
          simulation.pick(0, static_cast<int>(states.size()) - 1))];
    };
    for (int i = 0; i < 300; ++i) {
      const SyncState& a = any();
      const SyncState& b = any();
      const SyncState& c = any();
      ASSERT_EQ(join(a, b), join(b, a));
      ASSERT_EQ(join(join(a, b), c), join(a, join(b, c)));
      ASSERT_EQ(join(a, a), a);
      // Recording a library that is the state's own projection records nothing.
      ASSERT_EQ(record(a, project(a), machineID('Z'), Instant::fromReference(1e9)), a);
    }

    // Every machine that has read every file, in whatever order, shows the same library.
    std::vector<SyncState> files;
    // The expected library folds every file once, in order. Each trial then starts from one file
    // and joins all files from last to first, files[first] included again, which idempotence makes
    // harmless.
    for (const Machine& m : simulation.machines()) files.push_back(m.state);
    const PoolBook expected = project(
        std::accumulate(files.begin(), files.end(), SyncState{}, [](const auto& x, const auto& y) {
          return join(x, y);
        }));
    for (std::size_t first = 0; first < files.size(); ++first) {
      SyncState state = files[first];
      for (std::size_t k = files.size(); k-- > 0;) state = join(state, files[k]);
      EXPECT_EQ(project(state), expected);
    }
  }
}

// ---- The rules ----------------------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::vector<std::string> steps;
  const char* library;  // as every machine shows it once it has read every file
};

class SyncRuleTest : public testing::TestWithParam<RuleCase> {};

// The script runs, then the merge of every machine's state is compared by its sketch.
TEST_P(SyncRuleTest, EveryMachineShows) {
  Folder folder;
  folder.run(GetParam().steps);
  EXPECT_EQ(sketchOf(folder.converged()), GetParam().library);
}

// Steps are one second apart. In PoolsByCreationEntriesByLogging, P, Q and R are made at seconds
// 1, 2 and 6 and entries 4, 3 and 2 are logged at 3, 5 and 7, hence "4 3 2". In
// ADeletionComesBackWholeForAnUnseenEntry, B deletes P having seen only entry 1. A then logs 2,
// which the deletion never saw, so P returns with both entries.
INSTANTIATE_TEST_SUITE_P(
    Rules, SyncRuleTest,
    testing::Values(
        RuleCase{"EntriesLoggedAnywhereAreKept",
                 {"A new P", "A log P 1", "B join A", "A log P 2", "B log P 3"},
                 "P(10): 1 2 3"},
        RuleCase{"AnEntryRemovedAnywhereIsRemoved",
                 {"A new P", "A log P 1", "B join A", "B unlog P 1", "A join B"},
                 "P(10)"},
        RuleCase{"ARemovalNeverHidesAnEntryLoggedLaterElsewhere",
                 {"A new P", "A log P 1", "B join A", "B unlog P 1", "A log P 2"},
                 "P(10): 2"},
        RuleCase{"ADeletionComesBackWholeForAnUnseenEntry",
                 {"A new P", "A log P 1", "B join A", "B delete P", "A log P 2", "B join A"},
                 "P(10): 1 2"},
        RuleCase{"ADeletionComesBackWholeForAnUnseenSetting",
                 {"A new P", "A log P 1", "B join A", "B delete P", "A cap P 20"},
                 "P(20): 1"},
        RuleCase{"ADeletionThatSawEverythingStays",
                 {"A new P", "A log P 1", "B join A", "B delete P", "A join B", "C join A"},
                 ""},
        RuleCase{"TheLatestSettingWins",
                 {"A new P", "B join A", "A cap P 20", "B cap P 30", "C new Q", "C cap Q 5",
                  "B join C", "A join B", "A cap Q 7"},
                 "P(30) | Q(7)"},
        RuleCase{"AdditionsNeitherRemoveNorDeleteAndKeepTheStatesSettings",
                 {"A new P", "A log P 1", "B join A", "A cap P 20", "A log P 2", "A lose",
                  "B cap P 30", "B unlog P 1", "B new Q", "A rejoin B"},
                 "P(30): 2 | Q(10)"},
        RuleCase{"PoolsByCreationEntriesByLogging",
                 {"A new P", "B new Q", "A log P 4", "B join A", "B log P 3", "A new R",
                  "A log P 2", "A join B"},
                 "P(10): 4 3 2 | Q(10) | R(10)"}),
    [](const testing::TestParamInfo<RuleCase>& row) { return row.param.name; });

// Stamp::next takes walls in milliseconds. When the clock is past the last wall, it takes the
// clock's wall with counter 0: 2.0004 s gives 2000, beating 1000. Otherwise it keeps the last wall
// and adds one to the counter. A counter at 0xFFFFFFFF carries into wall + 1 with counter 0, and a
// NaN clock counts as behind. The new stamp always carries the calling machine.
TEST(SyncStateTest, StampsFollowTheClockUnlessItStandsBehind) {
  const Uuid a = machineID('A');
  const Uuid b = machineID('B');
  EXPECT_EQ(Stamp::next({1000, 4, b}, Instant::fromReference(2.0004), a), (Stamp{2000, 0, a}));
  EXPECT_EQ(Stamp::next({3000, 4, b}, Instant::fromReference(2.0), a), (Stamp{3000, 5, a}));
  EXPECT_EQ(Stamp::next({3000, 0xFFFFFFFF, b}, Instant::fromReference(2.0), a),
            (Stamp{3001, 0, a}));
  EXPECT_EQ(Stamp::next({3000, 1, b}, Instant::fromReference(std::nan("")), a),
            (Stamp{3000, 2, a}));
}

// ---- Notes --------------------------------------------------------------------------------

TEST(SyncStateTest, ConcurrentSettingsAreToldOnceWithTheValueThatStays) {
  // A and B each set P's capacity without having seen the other's change, so the two changes are
  // concurrent.
  Folder folder;
  folder.run({"A new P", "B join A", "A cap P 111", "B cap P 222"});
  const SyncState& a = folder.machine('A').state;
  const SyncState& b = folder.machine('B').state;
  const std::map<Uuid, std::string> names{{machineID('A'), "laptop"}, {machineID('B'), "desk"}};
  const std::string line =
      "\u201CP\u201D: the capacity was set to 111 on laptop and to 222 on desk, neither machine "
      "having seen the other's change; 222 stays, as the later change.";

  EXPECT_THAT(joinNotes(a, {b, b}, names), testing::ElementsAre(line));
  EXPECT_THAT(joinNotes(b, {a}, names), testing::ElementsAre(line));
  // joinNotes only tells what the given states bring that the first one lacks. The joined state
  // already holds both values, so nothing is told, and passing b twice above still gave one line.
  EXPECT_THAT(joinNotes(join(a, b), {b}, names), testing::IsEmpty());
  // A machine without a name is called by the start of its id.
  EXPECT_THAT(joinNotes(a, {b}, {}),
              testing::ElementsAre(testing::HasSubstr("111 on 4D410000 and to 222 on 4D420000")));
}

// B joined A after A's change, so B's later change saw it and there is no conflict to tell.
TEST(SyncStateTest, NoNoteWhenTheLaterChangeSawTheEarlier) {
  Folder folder;
  folder.run({"A new P", "B join A", "A cap P 111", "B join A", "B cap P 222"});
  EXPECT_THAT(joinNotes(folder.machine('A').state, {folder.machine('B').state}, {}),
              testing::IsEmpty());
}

// ---- The machine file ---------------------------------------------------------------------

TEST(SyncStateTest, MachineFileReadsBackAsWritten) {
  // The name mixes quotes, a backslash, control characters and characters beyond the basic plane,
  // so that escaping must round-trip.
  Simulation simulation(7);
  simulation.run(60);
  MachineFile file{.machine = machineID('A'),
                   .name = "Desk \"\u03B2\" \\ \n\t\U0001F600",
                   .written = Instant::fromReference(819212345.678),
                   .state = simulation.machines()[0].state};
  for (const Machine& m : simulation.machines()) file.state = join(file.state, m.state);
  // The merged state must hold removals, so that their encoding is exercised.
  ASSERT_FALSE(file.state.removed.empty());
  // Instants before 2001 and within a second, and the stamps they give.
  file.state = record(file.state,
                      [&] {
                        PoolBook book = project(file.state);
                        Pool pool = newPool('Z', Instant::fromReference(-86400.5));
                        pool.uses.push_back(
                            Use{entryID(9999), Instant::fromReference(0.1 + 0.2), 3});
                        book.pools.push_back(pool);
                        return book;
                      }(),
                      machineID('A'), Instant::fromReference(-1.25));

  // Members come out in key order, starting with format and machine and ending with version and
  // written. Decoding must return an equal file, so fractional and negative instants such as 0.1 +
  // 0.2 and -1.25 have to round-trip exactly.
  const std::string document = encode(file);
  EXPECT_TRUE(document.starts_with(R"({"format":"quorvel-machine","machine":"4D410000-)"));
  EXPECT_THAT(document, testing::HasSubstr(R"(,"version":1,"written":819212345.678})"));
  EXPECT_EQ(decodeMachineFile(document), file);
}

struct RefusedCase {
  const char* name;
  const char* from;  // replaced in a valid document
  const char* to;
  const char* reason;
};

class RefusedMachineFileTest : public testing::TestWithParam<RefusedCase> {};

// A machine file with one pool, one entry and one removal.
std::string validDocument() {
  // One stamp serves every record, so its wall text appears in the document where the Stamp row
  // can find it.
  const Stamp s{819212345678, 0, machineID('A')};
  MachineFile file{.machine = machineID('A'), .name = "desk", .written = {}, .state = {}};
  file.state.seen[machineID('A')] = s;
  file.state.pools[poolID('P')] = PoolRecord{.created = s,
                                            .name = {"P", s, {}},
                                            .capacity = {10, s, {}},
                                            .rule = {ResetRule::day, s, {}},
                                            .zoneID = {"Europe/Berlin", s, {}},
                                            .activated = {Instant::fromReference(5.5), s, {}}};
  file.state.entries[{poolID('P'), entryID(1)}] = {Use{entryID(1), Instant::fromReference(6), 4},
                                                   s};
  file.state.removed[{poolID('P'), entryID(2)}] = s;
  return encode(file);
}

// The document is checked valid first, so a failure comes only from the edit. The first match of
// from is then replaced by to. The error must be the single expected line, which gives the JSON
// path with array indices, then what was expected.
TEST_P(RefusedMachineFileTest, FailsWithOneLineNamingWhere) {
  std::string document = validDocument();
  ASSERT_TRUE(decodeMachineFile(document).has_value());
  const auto at = document.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << document;
  document.replace(at, std::string_view(GetParam().from).size(), GetParam().to);
  const auto decoded = decodeMachineFile(document);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), GetParam().reason);
}

// Each row edits one spot. The reason names that spot, such as state.pools[0].capacity.value, and
// states the accepted range or form.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusedMachineFileTest,
    testing::Values(
        RefusedCase{"NotJson", R"("state":)", R"("state":})",
                    "Not valid JSON at line 1, column 100: expected a value"},
        RefusedCase{"AnotherFormat", "quorvel-machine", "quorvel-library",
                    "format: expected \"quorvel-machine\", not another kind of file"},
        RefusedCase{"AnotherVersion", R"("version":1)", R"("version":2)",
                    "version: expected 1; this file was written by a different version of "
                    "Quorvel"},
        RefusedCase{"MissingMember", R"(,"seen":)", R"(,"sight":)",
                    "state: missing member \"seen\""},
        RefusedCase{"EntryUnits", R"("units":4)", R"("units":0)",
                    "state.entries[0].units: expected a whole number from 1 to 10,000,000"},
        RefusedCase{"Capacity", R"("value":10})", R"("value":10000001})",
                    "state.pools[0].capacity.value: expected a whole number from 1 to "
                    "10,000,000"},
        RefusedCase{"EmptyName", R"("value":"P")", R"("value":" ")",
                    "state.pools[0].name.value: expected a name of 1 to 80 characters"},
        RefusedCase{"UnknownZone", "Europe/Berlin", "Europe/Nowhere",
                    "state.pools[0].zoneID.value: expected a known time zone"},
        RefusedCase{"HugeActivation", R"("value":5.5)", R"("value":1e400)",
                    "state.pools[0].activated.value: expected a number that fits in a double"},
        RefusedCase{"RuleNotKnown", R"("value":"day")", R"("value":"Day")",
                    "state.pools[0].rule.value: expected one of \"rolling\", \"day\", "
                    "\"month\", \"subscriptionMonth\", \"anniversary\""},
        RefusedCase{"Stamp", R"("stamp":"819212345678.0.)", R"("stamp":"819212345678.-1.)",
                    "state.entries[0].stamp: expected a stamp \"WALL.COUNTER.MACHINE\""},
        RefusedCase{"RemovedAndLive", "45020000-0000-0000-0000-000000000002",
                    "45010000-0000-0000-0000-000000000001",
                    "state.removed[0]: the entry is also among the live entries"}),
    [](const testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });

// An unknown member at the top level and one inside an entry are both accepted and dropped on
// reading, so re-encoding gives the plain valid document back.
TEST(SyncStateTest, UnknownMembersAreIgnored) {
  std::string document = validDocument();
  document.insert(1, R"("later":{"x":[1,2]},)");
  document.insert(document.find(R"("units")"), R"("note":"kept aside",)");
  const auto decoded = decodeMachineFile(document);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(encode(*decoded), validDocument());
}

}  // namespace
}  // namespace quorvel
