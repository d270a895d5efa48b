// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "JsonWriter.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"

namespace quorvel::cli {

// What the reading commands print, each a pure function of the book and the instant, so
// that a follow mode prints the same and can tell when it changed.

// "status": every pool for people, names shown printable, with the pace line where there is
// one.
std::string statusText(const PoolBook& book, Instant at, const Settings* settings = nullptr);

// "status --json": one compact document on one line: the label of the pool `choice` picks,
// and every pool, with a "pace" member where the pool has a pace.
std::string statusJson(const PoolBook& book, const LabelChoice& choice, Instant at);

// "label": "◷ 7 · 2h 5m" and a line break, for the pool `choice` picks.
std::string labelLine(const PoolBook& book, const LabelChoice& choice, Instant at);

// What "label" prints when the library cannot be read: short, so that a bar keeps its shape.
inline constexpr std::string_view kUnreadableLabel = "◷ !";

// "status --waybar": one JSON line with text, tooltip, percentage and class; the text, the
// percentage and the class are those of the pool `choice` picks, low by that pool's threshold
// in `settings` (see isLow), the tooltip shows every pool and its pace. Text and tooltip are
// Pango markup, escaped here: the bar reads markup, and a pool's name is not.
std::string waybarJson(const PoolBook& book, const LabelChoice& choice, const Settings& settings,
                       Instant at);
// The same line for a library that cannot be read: class "error", the reason in the tooltip.
std::string waybarError(std::string_view reason);

// Text made safe inside Pango markup: & < > ' " as entities.
//   pangoEscaped("<b>x</b> & y") == "&lt;b&gt;x&lt;/b&gt; &amp; y"
std::string pangoEscaped(std::string_view text);

// An instant in JSON: Unix seconds, exactly; null when not finite.
void writeInstant(JsonWriter& json, Instant at);

}  // namespace quorvel::cli
