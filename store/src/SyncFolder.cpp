// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/SyncFolder.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "PrivateFiles.h"
#include "SyncFiles.h"
#include "SyncRound.h"
#include "quorvel/core/JsonText.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// A machine file's name is this prefix, the machine's id and the suffix; machineFileNames,
// idInName and machineFileName all build on these three.
constexpr std::string_view kMachinePrefix = "quorvel-machine-";
constexpr std::string_view kMachineSuffix = ".json";
// How long a wait for the settings file's lock or the library's lock may take.
constexpr std::chrono::milliseconds kLockPatience{3000};

// A path as a membership keeps it: absolute, links resolved as far as the path exists.
fs::path membershipPath(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  // When the path cannot be made absolute, it is used as given.
  if (ec) absolute = path;
  auto resolved = fs::weakly_canonical(absolute, ec);
  // When resolving fails, lexical normalization still turns "a/./b" into "a/b", so comparisons see
  // one form.
  if (ec) resolved = absolute.lexically_normal();
  // "/home/ann/Sync/" is the folder "/home/ann/Sync".
  if (resolved.filename().empty() && resolved.has_relative_path())
    resolved = resolved.parent_path();
  return resolved;
}

// This machine's id, one per state folder, shared by every library and folder.
fs::path machineIDPath(const SyncPlaces& places) {
  return places.state / "machine-id";
}

// What the last join read of the folder, in this machine's state folder.
fs::path joinedPath(const SyncPlaces& places, const fs::path& folder) {
  // Keyed by the folder's location, so joining or leaving removes just this one note.
  return places.state / "sync" / (locationKey(folder) + ".joined");
}

// The state files are a few lines each.
std::string readSmall(const fs::path& path) {
  // Larger than 1 MiB is not read.
  return readPrivately(path, std::uint64_t{1} << 20);
}

// Unlike the identity behind the library's base, this one holds the change time too: a rewrite
// that keeps the size and modification time still differs. It has no line break; keepIdentities
// adds one.
std::string identityText(const FileIdentity& file) {
  std::ostringstream line;
  line << file.device << ' ' << file.inode << ' ' << file.size << ' ' << file.modifiedSeconds << ' '
       << file.modifiedNanoseconds << ' ' << file.changedSeconds << ' ' << file.changedNanoseconds;
  return line.str();
}

using Identities = std::vector<std::pair<std::string, FileIdentity>>;

// One line a file: its name, a tab, its identity. Names come from the folder and may hold
// anything but a slash; a name with a line break is left out (it is then always "changed",
// which costs a join, never a change missed).
void keepIdentities(const fs::path& path, const Identities& files) {
  std::string text;
  for (const auto& [name, identity] : files) {
    // A tab or a line break in the name would split its line wrongly when keptIdentities reads it
    // back.
    if (name.find_first_of("\n\t") != std::string::npos) continue;
    text += name + '\t' + identityText(identity) + '\n';
  }
  writePrivately(path, text);
}

// A line with no tab is skipped, and a repeated name keeps its last identity. An empty text gives
// an empty map, so every machine file then counts as changed.
std::map<std::string, std::string, std::less<>> keptIdentities(const fs::path& path) {
  std::map<std::string, std::string, std::less<>> kept;
  std::istringstream lines(readSmall(path));
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) kept[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return kept;
}

// The names of the machine files in `folder`: "quorvel-machine-*.json", never a temporary
// file (those start with a dot). Fails when the folder cannot be listed.
std::expected<std::vector<std::string>, std::string> machineFileNames(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The length test needs at least one character between prefix and suffix, so
    // "quorvel-machine-.json" is never listed.
    if (name.size() > kMachinePrefix.size() + kMachineSuffix.size() &&
        name.starts_with(kMachinePrefix) && name.ends_with(kMachineSuffix))
      names.push_back(std::move(name));
  }
  // An error part way through fails the whole listing rather than giving a partial one.
  if (ec) return std::unexpected(ec.message());
  // Sorted, so reads, notes and the identities kept follow one order whatever order the folder
  // lists in.
  std::ranges::sort(names);
  return names;
}

// The machine id a file's name gives: quorvel-machine-<ID>.json.
std::optional<Uuid> idInName(std::string_view name) {
  // Names come from machineFileNames, which has checked the prefix and suffix. A middle that does
  // not parse gives no id.
  name.remove_prefix(kMachinePrefix.size());
  name.remove_suffix(kMachineSuffix.size());
  return Uuid::parse(name);
}

// The file starts as an error with an empty message; readMachineFile sets it on every path.
struct FolderFile {
  std::string name;
  FileIdentity identity;
  std::optional<Uuid> id;
  std::expected<MachineFile, std::string> file = std::unexpected(std::string());
};

// Reads one machine file with the library's limits; a file that is not what its name says
// is refused as one that cannot be read.
FolderFile readMachineFile(const fs::path& folder, std::string name) {
  FolderFile read{.name = std::move(name), .identity = {}, .id = std::nullopt};
  const fs::path path = folder / read.name;
  // Taken first: a write in between shows up as a change at the next look.
  read.identity = FileIdentity::of(path);
  read.id = idInName(read.name);
  // Refuses links, pipes, other users' files and anything larger than a library may be.
  auto bytes = readOwnFile(path, kMaxLibraryBytes);
  if (!bytes) {
    read.file = std::unexpected(bytes.error());
    return read;
  }
  auto decoded = decodeMachineFile(*bytes);
  if (!decoded) {
    // Checked in order: the content decodes, the name holds an id, and the id inside matches the
    // name. A file copied under another machine's name is therefore refused.
    read.file = std::unexpected("it is damaged (" + decoded.error() + ")");
  } else if (!read.id) {
    read.file = std::unexpected(std::string("its name holds no machine id"));
  } else if (decoded->machine != *read.id) {
    read.file = std::unexpected("it holds the changes of another machine (" +
                                decoded->machine.text() + ")");
  } else {
    read.file = std::move(*decoded);
  }
  return read;
}

// Makes this machine's id the first time one is needed: random, 0600 in a 0700 folder.
std::expected<Uuid, std::string> ensureMachineID(const SyncPlaces& places) {
  // A readable id is returned without touching the disk.
  if (auto known = syncMachineID(places)) return *known;
  if (auto made = createPrivateFolders(places.state); !made)
    return std::unexpected(made.error().description);
  const fs::path path = machineIDPath(places);
  std::error_code ec;
  // Something unreadable at the name is no id: a new one replaces it.
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (auto saved = saveFile(path, Uuid::random().text() + "\n"); !saved)
      return std::unexpected(saved.error().description);
  } else {
    // When two processes race here, one file survives, and both read that one back below.
    createOnce(path, Uuid::random().text() + "\n");
  }
  // Read back, so the id returned is always the one on disk.
  if (auto known = syncMachineID(places)) return *known;
  return std::unexpected("Could not keep this machine's id in " + path.string());
}

// Entries that share an id within one pool get fresh ids, so that each is its own entry in
// the machine file; none is lost.
void separateRepeatedEntries(PoolBook& book) {
  // Works per pool: the first entry keeps its id and each later repeat draws random ids until one
  // is new. Example: A, A, B becomes A, a fresh id, B.
  for (Pool& pool : book.pools) {
    std::unordered_set<Uuid> seen;
    for (Use& use : pool.uses) {
      while (!seen.insert(use.id).second) use.id = Uuid::random();
    }
  }
}

// Everything of a pool but its id and its entries; count uses it to find changed pools.
bool sameSettings(const Pool& a, const Pool& b) {
  return a.name == b.name && a.capacity == b.capacity && a.rule == b.rule && a.zoneID == b.zoneID &&
         a.activated == b.activated;
}

// Entries are keyed by pool and entry id, so an entry moved to another pool counts as one removed
// and one added. Example: before {p:a, p:b}, after {p:b, q:c}: one added, one removed. A pool
// counts as changed only when it is in both books.
void count(SyncReport& report, const PoolBook& before, const PoolBook& after) {
  std::set<EntryKey> had;
  std::set<EntryKey> has;
  for (const Pool& pool : before.pools)
    for (const Use& use : pool.uses) had.insert({pool.id, use.id});
  for (const Pool& pool : after.pools)
    for (const Use& use : pool.uses) has.insert({pool.id, use.id});
  for (const auto& key : has) report.entriesAdded += had.contains(key) ? 0 : 1;
  for (const auto& key : had) report.entriesRemoved += has.contains(key) ? 0 : 1;
  for (const Pool& pool : after.pools) {
    const Pool* old = before.find(pool.id);
    if (old == nullptr) {
      ++report.poolsAdded;
    } else if (!sameSettings(*old, pool)) {
      ++report.poolsChanged;
    }
  }
  for (const Pool& pool : before.pools) report.poolsRemoved += after.find(pool.id) ? 0 : 1;
}

// Example: 1 gives "1 entry", 0 and 2 give "0 entries" and "2 entries".
std::string countText(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Counts the projection, so entries recorded as removed are not counted.
std::size_t liveEntries(const SyncState& state) {
  std::size_t entries = 0;
  for (const Pool& pool : project(state).pools) entries += pool.uses.size();
  return entries;
}

// A machine's name as the user gives it, held to the rules of a pool's name: blanks and line
// breaks at both ends dropped, at most 80 characters, one printable line.
std::expected<std::string, std::string> machineName(std::string name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  while (!name.empty() && blank(name.front())) name.erase(name.begin());
  if (name.empty()) return std::unexpected(std::string("The machine's name is empty."));
  std::string ignored;
  // Used only as a UTF-8 check; the text it builds is thrown away.
  if (!appendJsonString(ignored, name))
    return std::unexpected(std::string("The machine's name is not valid UTF-8."));
  // Counts the bytes that are not UTF-8 continuation bytes, that is code points: "Café" is five
  // bytes but four counted.
  if (std::ranges::count_if(name, [](unsigned char c) { return (c & 0xC0) != 0x80; }) > 80)
    return std::unexpected(std::string("The machine's name is longer than 80 characters."));
  // Checked byte by byte: below 0x20 and 0x7F are refused, and bytes from 0x80 up pass.
  if (std::ranges::any_of(name,
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::unexpected(std::string("The machine's name holds a control character."));
  return name;
}

}  // namespace

SyncPlaces SyncPlaces::standard() {
  return {.settings = defaultSettingsLocation(), .state = userStateFolder()};
}

// The inverse of idInName.
std::string machineFileName(const Uuid& machine) {
  return std::string(kMachinePrefix) + machine.text() + std::string(kMachineSuffix);
}

// The trailing line break that ensureMachineID writes is trimmed before parsing.
std::optional<Uuid> syncMachineID(const SyncPlaces& places) {
  std::string text = readSmall(machineIDPath(places));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return Uuid::parse(text);
}

std::optional<SyncMembership> syncMembershipFor(const fs::path& library) {
  return syncMembershipFor(library, SyncPlaces::standard());
}

std::optional<SyncMembership> syncMembershipFor(const fs::path& library, const SyncPlaces& places) {
  const auto settings = SettingsFile(places.settings).read().settings;
  if (!settings.sync) return std::nullopt;
  // Another library is never synced, whatever path leads to it.
  if (membershipPath(library) != fs::path(settings.sync->library)) return std::nullopt;
  return SyncMembership{.folder = settings.sync->folder,
                        .library = settings.sync->library,
                        .name = settings.sync->name};
}

std::expected<SyncReport, std::string> joinSyncFolder(const fs::path& library,
                                                      const fs::path& folder,
                                                      const std::optional<std::string>& name) {
  return joinSyncFolder(library, folder, name, SyncPlaces::standard());
}

std::expected<SyncReport, std::string> joinSyncFolder(const fs::path& library,
                                                      const fs::path& folder,
                                                      const std::optional<std::string>& name,
                                                      const SyncPlaces& places,
                                                      std::shared_ptr<const Clock> clock) {
  const fs::path where = membershipPath(folder);
  const fs::path libraryPath = membershipPath(library);
  const auto refused = [&](const std::string& why) {
    return std::unexpected("Cannot join " + folder.string() + ": " + why + ".");
  };
  if (auto own = ownFolder(where); !own) return refused(own.error());
  // The library stays local: a sync tool must never carry it.
  const auto [end, ignored] = std::ranges::mismatch(where, libraryPath.parent_path());
  if (end == where.end())
    return refused("it holds the library itself, which stays outside the sync folder");
  std::string text;
  // The settings file holds both paths as JSON strings.
  if (!appendJsonString(text, where.string()) || !appendJsonString(text, libraryPath.string()))
    return refused("its path or the library's is not valid UTF-8");
  auto given = machineName(name.value_or(hostName()));
  if (!given) return std::unexpected(given.error());
  // The id is made before the settings change, so a failure here leaves the membership as it was.
  if (auto id = ensureMachineID(places); !id) return std::unexpected(id.error());

  SettingsFile settings(places.settings, kLockPatience);
  std::optional<SyncSetting> previous;
  // The previous membership is kept so that a failed first save can put it back.
  auto changed = settings.change([&](Settings& now) {
    previous = now.sync;
    now.sync =
        SyncSetting{.folder = where.string(), .library = libraryPath.string(), .name = *given};
  });
  if (!changed) return std::unexpected(changed.error());
  // A first join: the library counts as additions only.
  std::error_code ec;
  // Without the joined note, begin treats this as a first join.
  fs::remove(joinedPath(places, where), ec);

  DiskBook disk(library, kLockPatience, std::move(clock), places);
  // An edit that does nothing: the change then does only its sync work, if any.
  auto outcome =
      disk.change(PoolBook{}, [](PoolBook&) -> std::expected<void, PoolError> { return {}; });
  if (!outcome.saved) {
    (void)settings.change([&](Settings& now) { now.sync = previous; });
    const auto& failure = outcome.saved.error();
    std::string why =
        failure.unreadable ? pausedMessage(failure.readError.description) : failure.message;
    return std::unexpected("Could not join " + folder.string() + ": " + why);
  }
  // A change that gives no report yields an empty one.
  return outcome.sync.value_or(SyncReport{});
}

std::expected<void, std::string> leaveSyncFolder() {
  return leaveSyncFolder(SyncPlaces::standard());
}

std::expected<void, std::string> leaveSyncFolder(const SyncPlaces& places) {
  std::optional<SyncSetting> left;
  auto changed = SettingsFile(places.settings, kLockPatience).change([&](Settings& settings) {
    left = settings.sync;
    settings.sync.reset();
  });
  if (!changed) return std::unexpected(changed.error());
  std::error_code ec;
  // Without the joined note, a later join of the same folder is a first join again.
  if (left) fs::remove(joinedPath(places, left->folder), ec);
  return {};
}

std::vector<SyncMachine> syncMachines(const SyncMembership& membership) {
  return syncMachines(membership, SyncPlaces::standard());
}

std::vector<SyncMachine> syncMachines(const SyncMembership& membership, const SyncPlaces& places) {
  const auto me = syncMachineID(places);
  std::vector<SyncMachine> machines;
  const auto names = machineFileNames(membership.folder);
  // A folder that cannot be listed gives no machines.
  if (!names) return machines;
  for (const std::string& name : *names) {
    auto read = readMachineFile(membership.folder, name);
    SyncMachine machine;
    // A file whose name holds no id is shown with the empty id.
    machine.id = read.id.value_or(Uuid{});
    // True only when both ids are known and equal.
    machine.thisMachine = read.id && read.id == me;
    if (read.file) {
      machine.name = read.file->name;
      machine.written = read.file->written;
      machine.entries = liveEntries(read.file->state);
    } else {
      // An unreadable file is shown by its file name, with the reason.
      machine.name = name;
      machine.problem = read.file.error();
    }
    machines.push_back(std::move(machine));
  }
  // This machine first, then by name; the sort is stable, so equal names keep file-name order.
  std::ranges::stable_sort(machines, [](const SyncMachine& a, const SyncMachine& b) {
    if (a.thisMachine != b.thisMachine) return a.thisMachine;
    return a.name < b.name;
  });
  return machines;
}

bool syncChangesWaiting(const SyncMembership& membership) {
  return syncChangesWaiting(membership, SyncPlaces::standard());
}

// True when any machine file now listed is missing from the kept identities or differs from its
// kept identity. A file that vanished does not count. A folder that cannot be listed gives false.
bool syncChangesWaiting(const SyncMembership& membership, const SyncPlaces& places) {
  const auto names = machineFileNames(membership.folder);
  if (!names) return false;
  const auto kept = keptIdentities(joinedPath(places, membership.folder));
  return std::ranges::any_of(*names, [&](const std::string& name) {
    const auto found = kept.find(name);
    return found == kept.end() ||
           found->second != identityText(FileIdentity::of(membership.folder / name));
  });
}

std::string changesText(const SyncReport& report) {
  std::vector<std::string> parts;
  if (report.entriesAdded > 0)
    parts.push_back(countText(report.entriesAdded, "entry", "entries") + " added");
  if (report.entriesRemoved > 0)
    parts.push_back(countText(report.entriesRemoved, "entry", "entries") + " removed");
  if (report.poolsAdded > 0)
    parts.push_back(countText(report.poolsAdded, "pool", "pools") + " added");
  if (report.poolsRemoved > 0)
    parts.push_back(countText(report.poolsRemoved, "pool", "pools") + " removed");
  if (report.poolsChanged > 0)
    parts.push_back(countText(report.poolsChanged, "pool", "pools") + " changed");
  if (parts.empty()) return "nothing changed";
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::expected<SyncRound, std::string> SyncRound::begin(const fs::path& library,
                                                       const SyncPlaces& places, Instant now,
                                                       const PoolBook* onDisk) {
  SyncRound round;
  auto membership = syncMembershipFor(library, places);
  // Without a membership the round is neither a member nor active, and report() gives nothing.
  if (!membership) return round;
  round.member_ = true;
  round.membership_ = std::move(*membership);
  round.places_ = places;
  round.now_ = now;
  const fs::path& folder = round.membership_.folder;
  SyncReport& report = round.report_;

  auto machine = ensureMachineID(places);
  const auto names = machineFileNames(folder);
  // A member but not active: the edit runs on the library alone, and the report carries the note.
  if (!machine || !names) {
    // The folder may be on a disk that is not there now: local use goes on.
    report.notes.push_back("The sync folder " + folder.string() + " could not be read (" +
                           (machine ? names.error() : machine.error()) +
                           "); this change is shared at a later one.");
    return round;
  }
  round.machine_ = *machine;
  const std::string ownName = machineFileName(round.machine_);
  std::error_code ec;
  // Missing when the folder was never joined or has just been joined anew.
  const bool firstJoin = !fs::exists(joinedPath(places, folder), ec);

  std::optional<MachineFile> own;
  std::vector<MachineFile> others;
  for (const std::string& name : *names) {
    auto read = readMachineFile(folder, name);
    // Every file is kept with its identity, the unreadable ones too, so syncChangesWaiting reports
    // them again only after they change.
    round.read_.emplace_back(name, read.identity);
    if (name == ownName) {
      if (read.file) {
        own = std::move(*read.file);
      } else {
        // With no usable own file, own stays empty and finish rewrites the file whole.
        report.notes.push_back("This machine's file " + (folder / name).string() +
                               " could not be read (" + read.file.error() +
                               "); it is made again from the library and the other machines' "
                               "files.");
      }
    } else if (read.file) {
      others.push_back(std::move(*read.file));
    } else {
      report.notes.push_back("Skipped " + (folder / name).string() + ": " + read.file.error() +
                             ".");
    }
  }

  std::optional<PoolBook> onFile;
  if (onDisk) {
    onFile = *onDisk;
    separateRepeatedEntries(*onFile);
  }
  // What this machine knows, with what changed in the library since its file was written
  // (another program may have edited the library).
  SyncState mine;
  // Own file and an earlier join: the library is compared with own state, so entries removed from
  // the library count as removals. Otherwise the library's differences from the union of all files
  // count only as additions.
  if (own && !firstJoin) {
    mine =
        onFile ? record(own->state, *onFile, round.machine_, now, Recording::changes) : own->state;
  } else {
    // No file to compare with, or a library that does not descend from it: only what the
    // library adds counts, so nothing the others hold is removed.
    SyncState base = own ? own->state : SyncState{};
    for (const MachineFile& other : others) base = join(base, other.state);
    mine = onFile ? record(base, *onFile, round.machine_, now, Recording::additions) : base;
  }
  // Each other machine's state is joined in; names go by machine id for the notes.
  SyncState joined = mine;
  std::vector<SyncState> states;
  std::map<Uuid, std::string> machineNames;
  machineNames[round.machine_] = round.membership_.name;
  for (const MachineFile& other : others) {
    joined = join(joined, other.state);
    states.push_back(other.state);
    machineNames[other.machine] = other.name;
  }
  const MachineFile whole{
      .machine = round.machine_, .name = round.membership_.name, .written = now, .state = joined};
  // Checked before anything is written, so a refusal leaves library and folder untouched.
  if (encode(whole).size() > kMaxLibraryBytes) {
    return std::unexpected("Joining the sync folder " + folder.string() +
                           " would make the library larger than it may be; nothing changed.");
  }
  std::ranges::move(joinNotes(mine, states, machineNames), std::back_inserter(report.notes));

  // The edit then runs on this projection.
  round.book_ = project(joined);
  round.joined_ = std::move(joined);
  round.active_ = true;
  round.rewriteOwn_ = !own || firstJoin;
  if (own) round.ownOnDisk_ = std::move(own->state);
  round.onDisk_ = std::move(onFile);
  report.machines = others.size();
  // Counted against the library file when there is one, else against own file's projection, else
  // an empty book: with neither, every entry is an addition.
  count(report, round.onDisk_ ? *round.onDisk_ : project(round.ownOnDisk_.value_or(SyncState{})),
        round.book_);
  return round;
}

void SyncRound::renewRestored(PoolBook& edited) const {
  // A key in the joined removals gets a random id whatever pool it is in.
  if (!active_ || joined_.removed.empty()) return;
  for (Pool& pool : edited.pools) {
    for (Use& use : pool.uses) {
      if (joined_.removed.contains(EntryKey{pool.id, use.id})) use.id = Uuid::random();
    }
  }
}

bool SyncRound::needsSave(const PoolBook& edited) const {
  // Without an active round, every edit is saved.
  if (!active_) return true;
  // No library yet: one is made when there is something to hold.
  if (!onDisk_) return edited != PoolBook{};
  return edited != *onDisk_;
}

void SyncRound::finish(const PoolBook& edited) {
  if (!active_) return;
  const fs::path& folder = membership_.folder;
  const std::string ownName = machineFileName(machine_);
  // The edit's differences from the joined state go into this machine's state.
  const SyncState recorded = record(joined_, edited, machine_, now_, Recording::changes);
  Identities files;
  // Other files keep the identities taken before they were read in begin; own is taken afresh
  // after writing.
  for (const auto& file : read_)
    if (file.first != ownName) files.push_back(file);
  // Written when a rewrite was due or the recorded state differs from own file as read.
  if (rewriteOwn_ || recorded != ownOnDisk_) {
    // Temporary names start with a dot: every sync tool leaves such files alone by default.
    const std::string prefix = "." + ownName + ".tmp-";
    std::error_code ec;
    // Leftover temporaries of this machine's file are removed; an error ends the sweep quietly.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), ec);
    }
    const MachineFile file{
        .machine = machine_, .name = membership_.name, .written = now_, .state = recorded};
    // A random suffix gives each attempt a new name in the folder.
    const fs::path temporary = folder / (prefix + Uuid::random().text().substr(0, 8));
    if (auto written = replaceFile(folder / ownName, temporary, encode(file)); !written) {
      // The library holds the change: the next change records it.
      report_.notes.push_back("Could not write this machine's file in " + folder.string() + " (" +
                              written.error() + "); the next change shares it.");
      // Returning here leaves the joined note as it was.
      return;
    }
  }
  // Taken after the write, so this machine's own write never counts as a change waiting.
  files.emplace_back(ownName, FileIdentity::of(folder / ownName));
  keepIdentities(joinedPath(places_, folder), files);
}

std::optional<SyncReport> SyncRound::report() const {
  // A member gets a report even when the folder could not be read.
  if (!member_) return std::nullopt;
  return report_;
}

}  // namespace quorvel
