// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A folder that a file-sync tool keeps equal between machines. Each machine writes only its
// own file there, and never another machine's; the library stays local, outside the folder,
// and is the join of every machine's file (see quorvel/core/SyncState.h).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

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

// The membership that applies to the library at `library`, if any.
std::optional<SyncMembership> syncMembershipFor(const std::filesystem::path& library);

// Makes this machine a member of `folder` for the library at `library` (the machine's host
// name when `name` is absent) and joins the folder at once: the library takes in every
// other machine's pools and entries, and the folder this machine's. Fails with one line.
std::expected<SyncReport, std::string> joinSyncFolder(const std::filesystem::path& library,
                                                      const std::filesystem::path& folder,
                                                      const std::optional<std::string>& name);

// Ends the membership. This machine's file stays in the folder (the others keep what it
// holds); the library stays as it is.
std::expected<void, std::string> leaveSyncFolder();

// The machines whose files are in the membership's folder, this machine first.
std::vector<SyncMachine> syncMachines(const SyncMembership& membership);

}  // namespace quorvel
