// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Pool.h"
#include "quorvel/core/PoolError.h"
#include "quorvel/core/ResetRule.h"

namespace quorvel {

// The pool editor's fields as typed: the capacity is still text.
struct PoolForm {
  std::string name{};
  std::string capacity{};
  ResetRule rule = ResetRule::rolling;
  std::string zoneID{};
  Instant activated{};
};

// The editor's save steps. The capacity text is read as a whole number (0 when it is not
// one, which validation then refuses: "+250" saves 250, "1,000" is refused). Without
// `existing` the pool is made with a fresh random id and no entries; with it, the pool is a
// copy of `*existing` that keeps its id and entries, with the trimmed name and the other
// fields set, then validated. Fails with `invalid` and the first field at fault.
std::expected<Pool, SettingsError> poolFromForm(const PoolForm& form, const Pool* existing);

}  // namespace quorvel
