// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvel {

// How a pool's used units come back.
enum class ResetRule {
  rolling,            // each entry returns 18,000 s after it was taken
  day,                // at the end of the calendar day in the pool's zone
  month,              // at the end of the calendar month in the pool's zone
  subscriptionMonth,  // at the next monthly anniversary of the activation
  anniversary,        // at the next yearly anniversary of the activation
};

// Every rule, in the order the pool editor offers them.
inline constexpr std::array<ResetRule, 5> allResetRules{
    ResetRule::rolling, ResetRule::day, ResetRule::month, ResetRule::subscriptionMonth,
    ResetRule::anniversary};

// "Rolling 5 hours", "Calendar day", "Calendar month", "Monthly anniversary",
// "Annual anniversary".
std::string_view title(ResetRule rule);

// True for the rules whose windows are anchored to the activation instant.
constexpr bool usesActivation(ResetRule rule) {
  return rule == ResetRule::subscriptionMonth || rule == ResetRule::anniversary;
}

// The rule's text in the library file: "rolling", "day", "month", "subscriptionMonth",
// "anniversary".
std::string_view rawValue(ResetRule rule);

// Exact, case-sensitive match with a raw value: "rolling" gives rolling, "Rolling" nothing.
std::optional<ResetRule> resetRuleFromRaw(std::string_view raw);

}  // namespace quorvel
