#include "CommandLine.h"

#include <algorithm>
#include <array>

namespace quorvel::cli {

namespace {

struct CommandShape {
  std::string_view name;
  std::vector<std::string_view> valueOptions;
  std::vector<std::string_view> required;
  std::vector<std::string_view> flags;
  std::size_t arguments = 0;
  std::string_view argumentNames;
};

const std::vector<CommandShape>& shapes() {
  static const std::vector<CommandShape> kShapes{
      {"status", {}, {}, {"json", "waybar"}, 0, ""},
      {"label", {}, {}, {}, 0, ""},
      {"history", {}, {}, {"json"}, 1, "POOL"},
      {"add",
       {"name", "capacity", "rule", "zone", "activated"},
       {"name", "capacity", "rule", "zone"},
       {},
       0,
       ""},
      {"edit", {"name", "capacity", "rule", "zone", "activated"}, {}, {}, 1, "POOL"},
      {"delete", {}, {}, {}, 1, "POOL"},
      {"log", {"pool"}, {}, {}, 1, "UNITS"},
      {"unlog", {}, {}, {}, 2, "POOL and USE-ID"},
      {"zones", {}, {}, {}, 0, ""},
  };
  return kShapes;
}

bool contains(const std::vector<std::string_view>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

std::string inQuotes(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace

std::optional<std::string_view> Invocation::option(std::string_view name) const {
  if (auto it = options.find(name); it != options.end()) return it->second;
  return std::nullopt;
}

std::expected<Invocation, std::string> parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  if (std::ranges::find(args, "--help") != args.end()) {
    invocation.help = true;
    return invocation;
  }

  const CommandShape* shape = nullptr;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isOption = !optionsEnded && arg.size() > 2 && arg.starts_with("--");
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }

    if (!isOption) {
      if (shape == nullptr) {
        auto found = std::ranges::find(shapes(), arg, &CommandShape::name);
        if (found == shapes().end()) return std::unexpected("unknown command " + inQuotes(arg));
        shape = &*found;
        invocation.command = arg;
      } else {
        invocation.arguments.push_back(arg);
      }
      continue;
    }

    const std::size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

    auto takeValue = [&]() -> std::expected<std::string, std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) return std::unexpected("option --" + name + " needs a value");
      return args[++i];
    };

    if (shape == nullptr) {
      // Global options come before the command.
      if (name == "review-sample" && !inlineValue) {
        invocation.reviewSample = true;
      } else if (name == "library" || name == "at") {
        auto value = takeValue();
        if (!value) return std::unexpected(value.error());
        if (name == "library") {
          if (value->empty()) return std::unexpected("option --library needs a path");
          invocation.library = std::filesystem::path(*value);
        } else {
          invocation.at = *value;
        }
      } else {
        return std::unexpected("unknown option " + inQuotes("--" + name));
      }
      continue;
    }

    if (contains(shape->flags, name) && !inlineValue) {
      invocation.flags.insert(name);
    } else if (contains(shape->valueOptions, name)) {
      if (invocation.options.contains(name))
        return std::unexpected("option --" + name + " is given twice");
      auto value = takeValue();
      if (!value) return std::unexpected(value.error());
      invocation.options.emplace(name, *value);
    } else {
      return std::unexpected("unknown option " + inQuotes("--" + name) + " for " +
                             std::string(shape->name));
    }
  }

  if (shape == nullptr) return std::unexpected("missing command");
  for (std::string_view required : shape->required) {
    if (!invocation.options.contains(required))
      return std::unexpected(std::string(shape->name) + " needs --" + std::string(required));
  }
  if (invocation.arguments.size() < shape->arguments)
    return std::unexpected(std::string(shape->name) + " needs " +
                           std::string(shape->argumentNames));
  if (invocation.arguments.size() > shape->arguments)
    return std::unexpected("unexpected argument " +
                           inQuotes(invocation.arguments[shape->arguments]));
  if (invocation.flag("json") && invocation.flag("waybar"))
    return std::unexpected("status takes --json or --waybar, not both");
  return invocation;
}

std::string_view usageText() {
  return R"(Usage: quorvelctl [--library PATH] [--review-sample] [--at INSTANT] COMMAND [ARGS]
Commands: status [--json | --waybar], label, history POOL [--json],
  add --name N --capacity C --rule R --zone Z [--activated INSTANT],
  edit POOL [--name N] [--capacity C] [--rule R] [--zone Z] [--activated INSTANT],
  delete POOL, log UNITS [--pool POOL], unlog POOL USE-ID, zones
Run "quorvelctl --help" for details.
)";
}

std::string_view helpText() {
  return R"(Usage: quorvelctl [--library PATH] [--review-sample] [--at INSTANT] COMMAND [ARGS]

Reads and changes the Quorvel pool library from the command line.

Commands:
  status [--json | --waybar]   every pool at INSTANT: available units, countdown to the
                               next return, pending returns
  label                        the menu-bar title at INSTANT, for example "◷ 7 · 2h 5m"
  history POOL [--json]        the pool's usage entries, newest first
  add --name N --capacity C --rule R --zone Z [--activated INSTANT]
                               adds a pool and prints its id; activated defaults to INSTANT
  edit POOL [--name N] [--capacity C] [--rule R] [--zone Z] [--activated INSTANT]
                               changes the given settings of a pool, keeping its entries
  delete POOL                  deletes a pool and its entries
  log UNITS [--pool POOL]      records UNITS taken at INSTANT (default pool: the first)
  unlog POOL USE-ID            removes a usage entry
  zones                        the time-zone identifiers accepted by --zone, one per line

Global options:
  --library PATH    the library file to use instead of the default one
  --review-sample   work on the sample pool only; nothing is read from or written to disk
  --at INSTANT      the present instant for the whole command (default: now)
  --help            this text

Arguments:
  INSTANT   YYYY-MM-DDTHH:MM:SS[.fraction] followed by Z or +HH:MM / -HH:MM, or a
            number of seconds since 2001-01-01T00:00:00Z (negative and fractional allowed)
  POOL      a pool's id (any letter case) or its exact name; use the id when several
            pools share a name
  C, UNITS  whole numbers from 1 to 10,000,000
  R         rolling, day, month, subscriptionMonth or anniversary
  Z         a time-zone identifier such as Europe/Paris or UTC

Output:
  Plain text for people; --json prints one compact JSON document with sorted keys, its
  instants in seconds since 2001-01-01T00:00:00Z. status --waybar prints one line of JSON
  with text, tooltip, percentage and class (ok, low at 20 % or less remaining, empty).
  add prints the new pool's id; other changes print nothing.

Exit status:
  0 success, 1 the command failed (its message is printed on standard error and
  nothing changed), 2 wrong usage.
)";
}

}  // namespace quorvel::cli
