// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A folder that a file-sync tool keeps equal between machines. Each machine writes only its
// own file there, and never another machine's; the library stays local, outside the folder,
// and is the join of every machine's file (see quorvel/core/SyncState.h).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

class Clock;

// One machine whose file is in the folder.
struct SyncMachine {
  Uuid id;
  std::string name;
  std::optional<Instant> written;  // when it last wrote its file
  std::size_t entries = 0;         // live entries its file holds
  bool thisMachine = false;
  // Why its file is skipped (damaged, too large, another user's), when it is.
  std::optional<std::string> problem;
};

// What a join of the folder changed in the library, for the user.
struct SyncReport {
  std::size_t machines = 0;  // the other machines whose files were joined
  std::size_t entriesAdded = 0;
  std::size_t entriesRemoved = 0;
  std::size_t poolsAdded = 0;
  std::size_t poolsRemoved = 0;
  std::size_t poolsChanged = 0;  // a setting took another machine's value
  // One line each: a setting two machines changed at once, a file skipped.
  std::vector<std::string> notes;
};

// This machine's membership, from the user's settings: the folder, and the library it
// applies to (links resolved). A membership applies to that library only.
struct SyncMembership {
  std::filesystem::path folder;
  std::filesystem::path library;
  std::string name;  // this machine's name in the folder
};

// Where this machine keeps what a membership needs: the settings file that holds it, and the
// state folder with the machine's id and the identities of the machine files the last join
// read. Never in the sync folder: both belong to this machine alone.
struct SyncPlaces {
  std::filesystem::path settings;
  std::filesystem::path state;

  // The user's own: defaultSettingsLocation() and userStateFolder().
  static SyncPlaces standard();
};

// The membership that applies to the library at `library`, if any.
std::optional<SyncMembership> syncMembershipFor(const std::filesystem::path& library);
std::optional<SyncMembership> syncMembershipFor(const std::filesystem::path& library,
                                                const SyncPlaces& places);

// Makes this machine a member of `folder` for the library at `library` (the machine's host
// name when `name` is absent) and joins the folder at once: the library takes in every
// other machine's pools and entries, and the folder this machine's. Fails with one line, the
// membership then as it was: when `folder` is no folder of this user's, when it holds the
// library, or when the library cannot be read. The stamps take their time from `clock` (the
// system's when none is given).
std::expected<SyncReport, std::string> joinSyncFolder(const std::filesystem::path& library,
                                                      const std::filesystem::path& folder,
                                                      const std::optional<std::string>& name);
std::expected<SyncReport, std::string> joinSyncFolder(const std::filesystem::path& library,
                                                      const std::filesystem::path& folder,
                                                      const std::optional<std::string>& name,
                                                      const SyncPlaces& places,
                                                      std::shared_ptr<const Clock> clock = nullptr);

// Ends the membership. This machine's file stays in the folder (the others keep what it
// holds); the library stays as it is.
std::expected<void, std::string> leaveSyncFolder();
std::expected<void, std::string> leaveSyncFolder(const SyncPlaces& places);

// The machines whose files are in the membership's folder, this machine first.
std::vector<SyncMachine> syncMachines(const SyncMembership& membership);
std::vector<SyncMachine> syncMachines(const SyncMembership& membership, const SyncPlaces& places);

// Whether the folder holds machine files that changed since this machine last joined them.
// Cheap enough for a status bar that asks every few seconds: it lists the folder and looks
// at each machine file's identity, never at its contents.
bool syncChangesWaiting(const SyncMembership& membership);
bool syncChangesWaiting(const SyncMembership& membership, const SyncPlaces& places);

// This machine's id in sync folders, once a join made one.
std::optional<Uuid> syncMachineID(const SyncPlaces& places = SyncPlaces::standard());

// The file a machine writes in the folder: "quorvel-machine-<ID>.json".
std::string machineFileName(const Uuid& machine);

// What a join changed, for a line: "4 entries added, 1 entry removed, 1 pool changed", or
// "nothing changed".
std::string changesText(const SyncReport& report);

}  // namespace quorvel
