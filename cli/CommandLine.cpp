// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "InstantText.h"
#include "TerminalText.h"
#include "quorvel/core/ResetRule.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

// Options taken before or after the command; entries without a kind are flags.
const std::array<Option, 5> kGlobalOptions{{
    {.name = "library",
     .kind = ValueKind::path,
     .placeholder = "PATH",
     .help = "the library file to use instead of the default one"},
    {.name = "review-sample",
     .help = "work on the sample pool only: nothing is read from or written to disk"},
    {.name = "at",
     .kind = ValueKind::instant,
     .placeholder = "INSTANT",
     .help = "the present instant for the whole command (default: now)"},
    {.name = "help", .help = "show this help, or one command's, and exit", .shortName = 'h'},
    {.name = "version", .help = "print the version and exit"},
}};

// Each placeholder with the text that explains it in help.
const std::array<ValueForm, 13> kValueForms{{
    {"INSTANT", ""},  // the forms come from the instant reader itself
    {"POOL",
     "a pool's id (any letter case) or its exact name; use the id when several pools share "
     "a name"},
    {"NAME", "at most 80 characters; blanks and line breaks at both ends are dropped"},
    {"UNITS", "a whole number from 1 to 10,000,000"},
    {"RULE", "rolling, day, month, subscriptionMonth or anniversary"},
    {"ZONE", "a time-zone identifier such as Europe/Paris or UTC (quorvelctl zones lists them)"},
    {"USE-ID", "a usage entry's id, as log and history print it"},
    {"N", "a whole number, 0 or more"},
    {"DAYS", "a whole number of days from 1 to 3660"},
    {"LOW", "a share of the capacity such as 25% (0% to 100%), or a number of units such as 9"},
    {"FILE", "a file's path; for import, \"-\" reads standard input"},
    {"ACTION", "join (with FOLDER), leave or status; none brings this machine up to date"},
    {"FOLDER", "the path of a folder of yours that a file-sync tool keeps equal between machines"},
}};

std::string inQuotes(std::string_view text) {
  return "\"" + printable(text) + "\"";
}

// Byte by byte, through the C library's tolower.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits between two texts, where a swap of neighbours counts as one edit.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits between the first i characters of a and the first j of b; the extra
  // step lets a swap of neighbours cost one, so "lgo" against "log" gives 1 where plain insert,
  // delete and replace would give 2.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// A sentence with its leading space, or an empty text, so callers can always append it.
std::string didYouMean(std::string_view typed, std::span<const std::string_view> names) {
  if (auto name = suggestion(typed, names)) return " Did you mean \"" + std::string(*name) + "\"?";
  return "";
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Command& command : commands()) names.push_back(command.name);
  return names;
}

const Option* findOption(std::span<const Option> options, std::string_view name) {
  auto found = std::ranges::find(options, name, &Option::name);
  return found == options.end() ? nullptr : &*found;
}

// Checks a value of the forms the parser knows; a description of the fault otherwise.
std::optional<std::string> valueFault(const Option& option, std::string_view value) {
  const std::string where = " for --" + std::string(option.name);
  switch (option.kind) {
    case ValueKind::instant: {
      // Read against Instant{} only to check the text; the caller keeps the text, not this result.
      const auto at = parseInstant(value, Instant{});
      if (at) return std::nullopt;
      if (at.error() == InstantFault::range)
        return inQuotes(value) + " is not an instant in the years 0001 to 9999" + where + ".";
      std::string forms;
      // Every character but the last of the instant forms, with each line break followed by a
      // two-space indent, so the list lines up under the message.
      for (char c : instantForms().substr(0, instantForms().size() - 1))
        forms += c == '\n' ? std::string("\n  ") : std::string(1, c);
      return inQuotes(value) + " is not an instant" + where + ". Use one of these forms:\n  " +
             forms;
    }
    case ValueKind::rule: {
      if (resetRuleFromRaw(value)) return std::nullopt;
      std::vector<std::string_view> rules;
      for (ResetRule rule : allResetRules) rules.push_back(rawValue(rule));
      return inQuotes(value) + " is not a reset rule" + where +
             " (rolling, day, month, subscriptionMonth or anniversary)." + didYouMean(value, rules);
    }
    case ValueKind::path:
      if (value.empty()) return "option --" + std::string(option.name) + " needs a path";
      return std::nullopt;
    case ValueKind::units:
      return unitsFault(value, where);
    case ValueKind::count:
      // Anything readWholeNumber accepts that is not negative, so 0 is a valid count.
      if (auto count = readWholeNumber(value); count && *count >= 0) return std::nullopt;
      return inQuotes(value) + " is not a count" + where + " (N is a whole number, 0 or more).";
    case ValueKind::zone:
      if (isKnownZone(value)) return std::nullopt;
      {
        std::string text = inQuotes(value) + " is not a time zone" + where +
                           " (ZONE is an identifier such as Europe/Paris or UTC; \"quorvelctl "
                           "zones\" lists them).";
        if (auto zone = zoneSuggestion(value)) text += " Did you mean \"" + *zone + "\"?";
        return text;
      }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Accepts whatever readWholeNumber accepts.
std::optional<std::string> unitsFault(std::string_view value, std::string_view where) {
  if (readWholeNumber(value)) return std::nullopt;
  return inQuotes(value) + " is not a whole number" + std::string(where) +
         " (UNITS is a whole number from 1 to 10,000,000, such as 12).";
}

// An exact name in another letter case wins at once; otherwise a city part that matches exactly
// one zone; otherwise the nearest name by suggestion.
std::optional<std::string> zoneSuggestion(std::string_view typed) {
  const std::vector<std::string> zones = zoneList("UTC");
  const std::string low = lowered(typed);
  // The same name in another letter case, or the city alone: "berlin" is "Europe/Berlin".
  std::optional<std::string> city;
  for (const std::string& zone : zones) {
    if (lowered(zone) == low) return zone;
    const std::size_t slash = zone.rfind('/');
    if (slash != std::string::npos && lowered(zone.substr(slash + 1)) == low) {
      if (city) return std::nullopt;  // several places of that name: no guess
      city = zone;
    }
  }
  if (city) return city;
  const std::vector<std::string_view> names(zones.begin(), zones.end());
  if (auto near = suggestion(typed, names)) return std::string(*near);
  return std::nullopt;
}

std::span<const Option> globalOptions() {
  return kGlobalOptions;
}

std::span<const ValueForm> valueForms() {
  return kValueForms;
}

std::optional<std::string_view> Invocation::option(std::string_view name) const {
  if (auto it = options.find(name); it != options.end()) return it->second;
  return std::nullopt;
}

// Two passes. First the closest name within the edit allowance, where a tie keeps the earlier
// name; the distance must also stay below the typed length, so a one-letter "x" never becomes "z".
// Only if none qualifies, a name that the typed text, three characters or more, begins: "hist"
// gives "history" when no other name starts so.
std::optional<std::string_view> suggestion(std::string_view typed,
                                           std::span<const std::string_view> names) {
  const std::string lowTyped = lowered(typed);
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (std::string_view name : names) {
    const std::size_t distance = editDistance(lowTyped, lowered(name));
    // Short names tolerate one edit, longer ones two.
    const std::size_t allowed = name.size() >= 6 ? 2 : 1;
    if (distance <= allowed && distance < typed.size() && (!best || distance < bestDistance)) {
      best = name;
      bestDistance = distance;
    }
  }
  if (best) return best;
  std::optional<std::string_view> extended;
  for (std::string_view name : names) {
    if (typed.size() < 3 || !lowered(name).starts_with(lowTyped)) continue;
    if (extended) return std::nullopt;  // several begin so: no guess
    extended = name;
  }
  return extended;
}

// The scan runs to the end even after an error, so a help or version request anywhere on the line
// is still seen; only the first error is kept.
std::expected<Invocation, UsageError> parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  std::optional<UsageError> firstError;
  std::optional<UsageError> commandError;
  bool commandSeen = false;
  bool optionsEnded = false;
  // The error is tied to whatever command was found so far, so help for it can follow the message.
  auto fail = [&](std::string message) {
    if (!firstError) firstError = UsageError{std::move(message), invocation.command};
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a bare "--", every word is a command or an argument, even one that starts with a dash.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "-3" and "-0.5" are values (units, instants), not options.
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-' &&
                          !std::isdigit(static_cast<unsigned char>(arg[1])) && arg[1] != '.';
    // The first word that is not an option names the command; each later one is a positional
    // argument.
    if (!isOption) {
      if (commandSeen) {
        invocation.arguments.push_back(arg);
        continue;
      }
      commandSeen = true;
      invocation.command = findCommand(arg);
      if (invocation.command == nullptr) {
        // Kept apart from firstError because help must still report an unknown command.
        commandError =
            UsageError{"unknown command " + inQuotes(arg) + "." + didYouMean(arg, commandNames())};
        fail(commandError->message);
      }
      continue;
    }

    // Matched whole, before the lookup: "--help=x" falls through to the lookup and fails there as
    // a flag given a value.
    if (arg == "-h" || arg == "--help") {
      invocation.help = true;
      continue;
    }
    if (arg == "--version") {
      invocation.version = true;
      continue;
    }

    const std::size_t equals = arg.find('=');
    const std::string typed = arg.substr(0, equals);
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

    const Option* option = nullptr;
    // Global names are tried first and shadow a command's option of the same name; a command's
    // options are known only once the command word has been read, so one given before it is
    // reported as unknown.
    const bool isGlobal = typed.starts_with("--") &&
                          (option = findOption(globalOptions(), typed.substr(2))) != nullptr;
    if (!isGlobal && typed.starts_with("--") && invocation.command != nullptr)
      option = findOption(invocation.command->options, typed.substr(2));
    if (option == nullptr) {
      // Every option valid at this point, with its dashes, as candidates for the suggestion.
      std::vector<std::string> known;
      for (const Option& each : globalOptions()) known.push_back("--" + std::string(each.name));
      if (invocation.command != nullptr) {
        for (const Option& each : invocation.command->options)
          known.push_back("--" + std::string(each.name));
      }
      const std::vector<std::string_view> names(known.begin(), known.end());
      fail("unknown option " + inQuotes(typed) +
           (invocation.command != nullptr ? " for " + std::string(invocation.command->name)
                                          : std::string()) +
           "." + didYouMean(typed, names));
      continue;
    }

    const std::string name(option->name);
    // A flag may not carry an inline value; a global flag other than review-sample is only help or
    // version, which are handled above.
    if (option->kind == ValueKind::flag) {
      if (inlineValue) {
        fail("option --" + name + " takes no value");
      } else if (name == "review-sample") {
        invocation.reviewSample = true;
      } else if (!isGlobal) {
        invocation.flags.insert(name);
      }  // "--help" and "--version" were taken above
      continue;
    }

    // Without "=", the next word is taken as the value whatever it looks like: "--at --library"
    // gives "--library" to --at.
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      fail("option --" + name + " needs " + std::string(option->placeholder));
      continue;
    }
    if (auto fault = valueFault(*option, value)) {
      fail(*fault);
      continue;
    }
    // A global option given again replaces the earlier value, so that an alias can carry
    // one; a command's option given twice is a mistake.
    if (!isGlobal && invocation.options.contains(name)) {
      fail("option --" + name + " is given twice");
    } else if (!isGlobal) {
      invocation.options.emplace(name, std::move(value));
    } else if (name == "at") {
      invocation.at = std::move(value);
    } else {
      invocation.library = std::filesystem::path(value);
    }
  }

  // Help is given even when the rest is wrong, for a known command or none.
  if (invocation.help) {
    if (commandError) return std::unexpected(*commandError);
    return invocation;
  }
  if (invocation.version) return invocation;
  if (firstError) return std::unexpected(*firstError);
  // No error was recorded and no word named a command, so the line held options only.
  if (invocation.command == nullptr) return std::unexpected(UsageError{"missing command"});

  const Command& command = *invocation.command;
  const std::string commandName(command.name);
  // Required options are checked only once the whole line is read, so their order does not matter.
  for (const Option& option : command.options) {
    if (option.required && !invocation.options.contains(option.name)) {
      return std::unexpected(UsageError{commandName + " needs --" + std::string(option.name) + " " +
                                            std::string(option.placeholder),
                                        &command});
    }
  }
  // needed counts the arguments not marked optional; with two needed and one given, the message
  // names the second placeholder.
  const auto needed = std::ranges::count(command.arguments, false, &Argument::optional);
  if (std::ssize(invocation.arguments) < needed) {
    const Argument& missing = command.arguments[invocation.arguments.size()];
    return std::unexpected(
        UsageError{commandName + " needs " + std::string(missing.placeholder), &command});
  }
  // Only given arguments whose declared kind is units are checked here; words past the declared
  // list are left to the next check.
  for (std::size_t i = 0; i < invocation.arguments.size() && i < command.arguments.size(); ++i) {
    if (command.arguments[i].kind != ValueKind::units) continue;
    if (auto fault = unitsFault(invocation.arguments[i],
                                " for " + std::string(command.arguments[i].placeholder)))
      return std::unexpected(UsageError{*fault, &command});
  }
  // When the last declared argument repeats, any number of extra words is accepted; otherwise the
  // first word past the list is the one reported.
  const bool repeats = !command.arguments.empty() && command.arguments.back().repeats;
  if (!repeats && invocation.arguments.size() > command.arguments.size()) {
    return std::unexpected(UsageError{
        "unexpected argument " + inQuotes(invocation.arguments[command.arguments.size()]),
        &command});
  }
  return invocation;
}

}  // namespace quorvel::cli
