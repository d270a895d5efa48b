// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "quorvel/core/Settings.h"
#include "quorvel/core/Uuid.h"

namespace quorvel {

// How a view reads and changes one pool's alert settings without knowing where they live:
// the app hands it functions over the user's settings file. `write` gives a one-line error
// when the change could not be saved; the settings are then as they were.
struct AlertSettingsAccess {
  std::function<PoolSettings(const Uuid&)> read;
  std::function<std::expected<void, std::string>(const Uuid&, const PoolSettings&)> write;
};

}  // namespace quorvel
