// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/Settings.h"

namespace quorvel::cli {

namespace {

// Quoted in the usage error for a --low of the wrong form.
constexpr std::string_view kThresholdForms =
    "a share of the capacity such as 25% (0% to 100%) or a number of units such as 9";

// Whether `text` has a threshold's form (digits, then "%" for a share), whatever its range.
bool thresholdForm(std::string_view text) {
  // Strips one trailing %, so "25%" and "25" both qualify, while "%" alone leaves nothing and
  // fails, and "2%%" keeps a % and fails.
  if (text.ends_with('%')) text.remove_suffix(1);
  // The range is not checked, so the caller can tell a wrong form ("abc", status 2) from a wrong
  // range ("250%").
  return !text.empty() &&
         std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

// What a mistyped threshold most likely meant: "25 %" or "25 percent" → "25%".
std::optional<std::string> thresholdGuess(std::string_view text) {
  // Drops whitespace and lowercases: "25 Percent" becomes "25percent", then "25%" below.
  std::string squeezed;
  for (const char c : text)
    if (std::isspace(static_cast<unsigned char>(c)) == 0)
      squeezed += char(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word : {"percent", "pct"}) {
    if (squeezed.ends_with(word)) squeezed.replace(squeezed.size() - word.size(), word.size(), "%");
  }
  // "units" is tried before "unit", so "9units" loses the whole word, and "9unit" matches only the
  // second.
  for (std::string_view word : {"units", "unit"}) {
    if (squeezed.ends_with(word)) squeezed.resize(squeezed.size() - word.size());
  }
  // A guess is offered only when it differs from the input and reads as a threshold: "25 pct"
  // gives "25%", but "250 %" gives "250%", which is out of range, so nothing.
  if (squeezed != text && readLowThreshold(squeezed)) return squeezed;
  return std::nullopt;
}

// "20% of 60 units (12 or fewer left)", "9 units or fewer left".
std::string thresholdText(const LowThreshold& low, std::int64_t capacity) {
  // A threshold in units ignores the capacity.
  if (low.kind == LowThreshold::Kind::units)
    return std::to_string(low.value) + (low.value == 1 ? " unit" : " units") + " or fewer left";
  // The product is formed in 128 bits and divided with truncation: 20% of 60 gives 1200/100 = 12,
  // and 25% of 10 gives 2.
  __extension__ using Wide = __int128;
  const auto units = static_cast<std::int64_t>(Wide{low.value} * capacity / 100);
  return lowThresholdText(low) + " of " + std::to_string(capacity) + " units (" +
         std::to_string(units) + " or fewer left)";
}

std::string settingsText(const Pool& pool, const PoolSettings& settings) {
  return printable(pool.name) + "\n  Alerts: " + (settings.alerts ? "on" : "off") +
         "\n  Low at: " + thresholdText(settings.low, pool.capacity) + "\n";
}

Outcome alerts(Session& session) {
  const Invocation& invocation = session.invocation();
  // Both flags together are a usage error, status 2.
  if (invocation.flag("on") && invocation.flag("off"))
    return std::unexpected(Failure{"alerts takes --on or --off, not both", 2});
  std::optional<LowThreshold> low;
  if (auto text = invocation.option("low")) {
    low = readLowThreshold(*text);
    // Two refusals: a wrong form exits 2 with a possible guess; a right form out of range ("250%",
    // "20000000") gets the range message and Failure's default status.
    if (!low && !thresholdForm(*text)) {
      std::string why = "\"" + printable(*text) + "\" is not a low threshold for --low (LOW is " +
                        std::string(kThresholdForms) + ").";
      if (auto guess = thresholdGuess(*text)) why += " Did you mean \"" + *guess + "\"?";
      return std::unexpected(Failure{why, 2});
    }
    if (!low) {
      return std::unexpected(
          Failure{"A low threshold is a share from 0% to 100%, or from 0 to "
                  "10,000,000 units."});
    }
  }
  // --low is checked before the library is read, so a bad threshold fails without reading it.
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[0]);
  if (!id) return std::unexpected(id.error());
  const Pool& pool = *(*book)->find(*id);

  // With no option, only the settings in force are shown and nothing is changed.
  if (!low && !invocation.flag("on") && !invocation.flag("off"))
    return Printed{.out = settingsText(pool, session.settings().of(*id))};

  auto changed = session.changeSettings([&](Settings& settings) {
    // Starts from the pool's current settings, so an option not given keeps its value; the check
    // above rules out --on and --off together.
    PoolSettings mine = settings.of(*id);
    if (low) mine.low = *low;
    if (invocation.flag("on")) mine.alerts = true;
    if (invocation.flag("off")) mine.alerts = false;
    settings.set(*id, mine);
  });
  if (!changed) return std::unexpected(changed.error());
  // Shows the settings that changeSettings returns, not the local copy, so the output is what is
  // now in force.
  Printed printed{.out = settingsText(pool, changed->of(*id))};
  // With --review-sample nothing is written, so the output gets a note saying so.
  if (invocation.reviewSample)
    printed.note = "Nothing was saved: --review-sample keeps the settings in memory only.";
  return printed;
}

}  // namespace

Command alertsCommand() {
  return {.name = "alerts",
          .summary = "shows or sets a pool's alerts: on or off, and when it counts as low",
          .description =
              "Without options, shows whether the app alerts on the pool (running low, empty, "
              "units back) and the threshold at or below which it counts as low. With options, "
              "sets them and shows them as now in force. The settings are the user's own, kept "
              "beside the app's configuration and never in the library; a deleted pool loses "
              "them.",
          .options = {{.name = "low",
                       .kind = ValueKind::text,
                       .placeholder = "LOW",
                       .help = "low at this share or number of units left: 25% or 9"},
                      {.name = "off", .help = "no alerts for this pool"},
                      {.name = "on", .help = "alerts for this pool (the default)"}},
          .arguments = {{"POOL", ValueKind::pool}},
          .handler = alerts};
}

}  // namespace quorvel::cli
