// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/ResetRule.h"

namespace quorvel {

// Display names for each rule. Any value outside the cases gives an empty view.
std::string_view title(ResetRule rule) {
  switch (rule) {
    case ResetRule::rolling:
      return "Rolling 5 hours";
    case ResetRule::day:
      return "Calendar day";
    case ResetRule::month:
      return "Calendar month";
    case ResetRule::subscriptionMonth:
      return "Monthly anniversary";
    case ResetRule::anniversary:
      return "Annual anniversary";
  }
  return {};
}

// The text kept in stored data. resetRuleFromRaw matches against these strings, so changing one
// stops earlier saved values from being read back.
std::string_view rawValue(ResetRule rule) {
  switch (rule) {
    case ResetRule::rolling:
      return "rolling";
    case ResetRule::day:
      return "day";
    case ResetRule::month:
      return "month";
    case ResetRule::subscriptionMonth:
      return "subscriptionMonth";
    case ResetRule::anniversary:
      return "anniversary";
  }
  return {};
}

// A linear search over allResetRules; unknown or empty text gives no rule.
std::optional<ResetRule> resetRuleFromRaw(std::string_view raw) {
  for (ResetRule rule : allResetRules) {
    if (rawValue(rule) == raw) return rule;
  }
  return std::nullopt;
}

}  // namespace quorvel
