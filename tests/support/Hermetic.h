// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace quorvel::testing {

// Makes this process (and every process it starts) independent of the machine it runs on:
// TZ America/New_York, the C locale, and a private, empty HOME with its own XDG data,
// config, cache, state and runtime folders. The HOME is removed when the process that
// called this exits. Call it first in main, before any Qt application object exists.
void makeHermetic();

// The private HOME made by `makeHermetic`.
std::filesystem::path hermeticHome();

}  // namespace quorvel::testing
