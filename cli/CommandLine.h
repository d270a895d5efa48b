#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// One call of quorvelctl, as typed: the global options, the command, its options and its
// positional arguments. Values are kept as text; each command reads them itself.
struct Invocation {
  bool help = false;
  std::optional<std::filesystem::path> library;
  bool reviewSample = false;
  std::optional<std::string> at;
  std::string command;
  std::map<std::string, std::string, std::less<>> options;  // "--name N" → {"name", "N"}
  std::set<std::string, std::less<>> flags;                 // "--json" → "json"
  std::vector<std::string> arguments;

  std::optional<std::string_view> option(std::string_view name) const;
  bool flag(std::string_view name) const { return flags.contains(name); }
};

// Splits the arguments (without the program name) and checks them against the commands'
// shapes: known command, known options, values present, required options given, the right
// number of arguments. "--help" anywhere asks for the help text. Option values may be
// given as "--name VALUE" or "--name=VALUE". A failure is a one-line description of the
// wrong usage.
std::expected<Invocation, std::string> parseCommandLine(const std::vector<std::string>& args);

// The help text: every command, option and form of argument.
std::string_view helpText();

// The short reminder printed after wrong usage.
std::string_view usageText();

}  // namespace quorvel::cli
