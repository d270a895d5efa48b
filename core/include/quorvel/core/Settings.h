// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's own settings: alerts per pool, and which pool the tray label follows. They live
// in a file of their own beside the library, never in it; this is their value and their
// document form.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/Instant.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/core/Source.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

// How the user writes a threshold: "25%" or "9" (units); nothing for anything else or a
// value out of range. lowThresholdText gives the same form back.
std::optional<LowThreshold> readLowThreshold(std::string_view text);
std::string lowThresholdText(const LowThreshold& low);

struct PoolSettings {
  bool alerts = true;
  LowThreshold low;

  friend bool operator==(const PoolSettings&, const PoolSettings&) = default;
};

// Which pool the tray label follows.
enum class LabelFollows {
  first,        // the first pool of the book
  pool,         // a chosen pool; the first when that pool is gone
  lowestShare,  // the pool with the smallest share of its capacity left
};

struct LabelChoice {
  LabelFollows follows = LabelFollows::first;
  Uuid pool{};  // the chosen pool, when `follows` is `pool`

  friend bool operator==(const LabelChoice&, const LabelChoice&) = default;
};

// This machine's membership of a sync folder: the folder, the library it applies to (links
// resolved) and this machine's name there. Paths are kept as UTF-8 text.
struct SyncSetting {
  std::string folder;
  std::string library;
  std::string name;

  friend bool operator==(const SyncSetting&, const SyncSetting&) = default;
};

// The settings of one user. A pool without an entry has the defaults: alerts on, low at 20 %.
struct Settings {
  std::map<Uuid, PoolSettings> pools;  // only pools whose settings differ from the defaults
  LabelChoice label;
  std::optional<SyncSetting> sync = std::nullopt;  // none: this machine is in no sync folder
  std::map<Uuid, Source> sources{};                // by pool: at most one each
  std::map<Uuid, SourceMark> sourceUses{};         // by use: the uses a source gave

  friend bool operator==(const Settings&, const Settings&) = default;

  PoolSettings of(const Uuid& poolID) const;
  // Sets a pool's settings; setting the defaults removes its entry.
  void set(const Uuid& poolID, const PoolSettings& settings);
  // Drops the settings, sources and source marks of every pool not in `poolIDs`, and a label
  // choice naming such a pool; true when anything was dropped. Give it the ids of a book just read
  // from the library, never of an empty book standing in for an unreadable one.
  bool prune(std::span<const Uuid> poolIDs);
};

// The ids of the book's pools, for `prune`.
std::vector<Uuid> poolIDs(const PoolBook& book);

// The pool the tray label follows at `now`, or null for an empty book. For the lowest share
// each pool's remaining count over its capacity is compared at `now`; on a tie the earlier
// pool in the book wins, so the label does not wander between equal pools.
const Pool* labelPool(const PoolBook& book, const LabelChoice& choice, Instant now);

// The settings document, version 1: compact, keys sorted.
//   encode(Settings{}) == R"({"label":{"follows":"first"},"pools":{},"version":1})"
//   a pool: "pools":{"<ID>":{"alerts":false,"low":{"percent":25}}} or "low":{"units":9}
//   a membership: "sync":{"folder":"/home/ann/Sync","library":"/home/ann/…/pools-v1.json",
//   "name":"laptop"}
//   a source: "sources":{"<ID>":{"command":["probe","--json"],"every":15,"member":"left",
//   "state":{"reading":9}}} or {"file":"/var/log/uses.jsonl","state":{"device":2049,
//   "imported":["a1"],"inode":131,"offset":58}}; a failing one has "failingSince" (Unix
//   seconds) and "failure" in its state
//   a use a source gave: "sourceUses":{"<USE ID>":{"pool":"<ID>","source":"probe"}}
std::string encode(const Settings& settings);

// Reads a settings document. Members this version does not know are ignored; anything else
// that is not as `encode` writes it fails with a one-line reason, for example
// "pools.0D9C….low.percent: expected a whole number from 0 to 100".
std::expected<Settings, std::string> decodeSettings(std::string_view document);

// The version `document` says it is of, when later than the one this version writes: such a
// file belongs to a newer Quorvel and is never to be replaced.
std::optional<std::int64_t> newerSettingsVersion(std::string_view document);

}  // namespace quorvel
