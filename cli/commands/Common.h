// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "quorvel/core/PoolBook.h"

namespace quorvel::cli {

// What several commands share.

// A command that failed with status 1 and `text` as its message.
std::unexpected<Failure> failed(std::string text);

std::string numberText(std::int64_t value);

// The instant an --activated value names; the parser has checked its form.
Instant instantOption(Session& session, std::string_view text);

// The model's refusal of a pool's settings, and on a second line the setting it names and how
// to put it right.
Failure refusedSettings(const SettingsError& error, const Invocation& invocation);

// The settings an edit sets: only those given.
PoolChanges changesOf(Session& session);

// The pool's usage entries, newest first; entries taken at the same instant keep their
// recorded order.
std::vector<const Use*> newestFirst(const Pool& pool);

}  // namespace quorvel::cli
