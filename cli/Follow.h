// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "CommandLine.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"

namespace quorvel::cli {

class Session;

enum class FollowFormat { label, waybar, json };

// Prints the output of `format` at once, then a line whenever it changes, until the reader
// goes away (then it ends quietly, status 0) or a signal ends it:
// - after every change of the library file, by any writer (through the file watch);
// - at the instants when the text changes by itself (the countdown's next minute, a return,
//   a window reset), computed from the book, waiting on the system clock so that a clock set
//   or a resume from suspend is noticed at once.
// Nothing is printed when the text is what it was. A library that cannot be read prints one
// error line (its explanation on standard error) and is watched until it reads again.
// The label follows the pool the call names, else the one the settings name; then a change
// of the settings file is followed too.
Outcome follow(Session& session, FollowFormat format);

// The first instant after `at` at which what `format` prints of `book` may change by itself,
// the label showing the pool `choice` picks; nothing when it never does. With the lowest
// share any pool's return or reset may hand the label to another pool, so the earliest over
// the pools counts. A pool with a pace (shown in the tooltip and the JSON) changes at least
// at every whole minute.
//
//   A rolling pool whose next return is at 10:00:30, at 09:58:00: the label reads "2m 30s"
//   rounded up to "3m" and next changes at 09:58:30 ("2m").
std::optional<Instant> nextChange(const PoolBook& book, const LabelChoice& choice, Instant at,
                                  FollowFormat format);

}  // namespace quorvel::cli
