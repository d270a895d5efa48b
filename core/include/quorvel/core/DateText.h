// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/Instant.h"

namespace quorvel {

// An instant as the pool manager writes it, in the given zone, pattern
// "MMM d, yyyy · h:mm a" with en_US names: 2025-03-05 15:07 reads "Mar 5, 2025 · 3:07 PM".
// The zone must be known.
std::string dateText(Instant at, std::string_view zoneID);

// The time of day of `at` as the date text writes it, in the given zone: "3:07 PM".
std::string clockText(Instant at, std::string_view zoneID);

// When something happens, seen from `now`: the time of day alone when `at` falls on the same
// calendar day as `now` in the given zone ("3:55 PM"), else the whole date text
// ("Mar 6, 2025 · 9:10 AM").
std::string whenText(Instant at, Instant now, std::string_view zoneID);

// The menu-bar countdown from `from` to `to`: minutes rounded up; "1m" at or below zero,
// "45m", "2h 5m", "1h 0m", then whole days only: "3d".
std::string menuCountdown(Instant from, Instant to);

// The pool manager's countdown: "No active usage" without a next return; else minutes
// rounded up (at least 1): "45m", "1h 00m", "23h 59m", "1d 0h", "2d 23h".
std::string countdownText(std::optional<Instant> next, Instant at);

}  // namespace quorvel
