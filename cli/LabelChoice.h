// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"

namespace quorvel::cli {

class Session;

// Which pool the label follows for this call: --pool POOL, --first or --lowest when one is
// given (more than one is wrong usage), nothing when none is.
std::expected<std::optional<LabelChoice>, Failure> givenLabelChoice(Session& session);

// The choice in force: the one given for this call, else the one saved in the settings,
// which the tray follows too.
std::expected<LabelChoice, Failure> labelChoice(Session& session);

// The choice in words: "the first pool", "\"Studio\"", "the lowest share".
std::string labelChoiceText(const LabelChoice& choice, const PoolBook& book);

// After a pool was deleted: drops the settings of pools the library no longer holds. A
// settings file that cannot be read is left as it is.
void pruneSettings(Session& session);

}  // namespace quorvel::cli
