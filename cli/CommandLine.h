// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

class Session;

// What a value on the command line is. The parser checks the forms it can (instants, rules);
// the help, the man page and the shell completions describe and offer values by it.
enum class ValueKind {
  flag,
  text,
  units,
  count,
  instant,
  pool,
  rule,
  zone,
  path,
  useID,
  command,
  word,  // one of the argument's `words`
};

struct Option {
  std::string_view name{};  // without the leading "--"
  ValueKind kind = ValueKind::flag;
  std::string_view placeholder{};  // "NAME"; empty for a flag
  std::string_view help{};
  bool required = false;
  char shortName = 0;  // '-h' for "help"; no other option has one
};

struct Argument {
  std::string_view placeholder{};  // "POOL"
  ValueKind kind = ValueKind::text;
  bool optional = false;
  std::vector<std::string_view> words{};  // what a `word` may be, for the completions
  bool repeats = false;  // the last argument only: takes every argument left, after "--"
};

// A command that did not succeed: its message (without the program name) and the exit
// status, 1 when the command failed and nothing changed, 2 for wrong usage.
struct Failure {
  std::string text{};
  int status = 1;
  // What still goes to standard output first, for a reader that shows only that.
  std::string out{};
};

// What a successful command prints: `out` on standard output, `note` on standard error.
struct Printed {
  std::string out{};
  std::string note{};
};

using Outcome = std::expected<Printed, Failure>;
using Handler = Outcome (*)(Session&);

// Whether a command needs the library, and whether it changes it.
enum class Access { none, reads, changes };

// One command: everything the parser, the help, the man page and the completions know of it.
struct Command {
  std::string_view name{};
  std::string_view summary{};      // one short line for lists
  std::string_view description{};  // a paragraph for "COMMAND --help" and the man page
  std::vector<Option> options{};
  std::vector<Argument> arguments{};
  Access access = Access::reads;
  Handler handler = nullptr;
  // Not listed anywhere: for the shell completions' own use.
  bool hidden = false;
};

// Every command, in the order the help lists them (each declared beside its handler in
// commands/, assembled in commands/Registry.cpp).
std::span<const Command> commands();
// The commands no list shows.
std::span<const Command> hiddenCommands();
// Any command by name, hidden ones too.
const Command* findCommand(std::string_view name);

// The options that every command takes, before or after its name.
std::span<const Option> globalOptions();

// What a placeholder such as INSTANT or POOL stands for.
struct ValueForm {
  std::string_view placeholder;
  std::string_view text;  // may span lines, each ending in '\n' but the last
};
std::span<const ValueForm> valueForms();

// One call of quorvelctl as typed: the global options, the command, its options and its
// positional arguments. Values are kept as text; each command reads them itself.
struct Invocation {
  bool help = false;
  bool version = false;
  std::optional<std::filesystem::path> library;
  bool reviewSample = false;
  std::optional<std::string> at;
  const Command* command = nullptr;                         // absent only with help or version
  std::map<std::string, std::string, std::less<>> options;  // "--name N" → {"name", "N"}
  std::set<std::string, std::less<>> flags;                 // "--json" → "json"
  std::vector<std::string> arguments;

  std::optional<std::string_view> option(std::string_view name) const;
  bool flag(std::string_view name) const { return flags.contains(name); }
};

// Wrong usage: what is wrong, and the command it concerns when there is one.
struct UsageError {
  std::string message;
  const Command* command = nullptr;
};

// Splits the arguments (without the program name) and checks them against the table: known
// command and options (with a suggestion for a mistyped one), values present and of the
// right form, required options given, the right number of arguments. "-h" or "--help"
// anywhere asks for help. Values may follow as "--name VALUE" or "--name=VALUE"; after "--"
// everything is an argument.
std::expected<Invocation, UsageError> parseCommandLine(const std::vector<std::string>& args);

// The name a mistyped `typed` most likely meant: the closest of `names` by edits (a swap of
// neighbours counts as one) or the only one it begins, ignoring letter case; nothing when
// none is close. suggestion("stauts", {"status", "label"}) == "status".
std::optional<std::string_view> suggestion(std::string_view typed,
                                           std::span<const std::string_view> names);

// Why `value` is not a whole number, with the accepted form; nothing when it is one (its
// range is the model's to judge). `where` says what it was given for: " for --capacity".
std::optional<std::string> unitsFault(std::string_view value, std::string_view where);

// The zone identifier a mistyped zone most likely meant, letter case ignored: the same name
// in another case, the only zone of a city ("berlin" → "Europe/Berlin"), or a near name.
std::optional<std::string> zoneSuggestion(std::string_view typed);

}  // namespace quorvel::cli
